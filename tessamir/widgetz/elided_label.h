// Plain text on one line (or wrapped on up to maxLines) that ends in an ellipsis when it does not
// fit; the full text is then its tooltip, and fullText() keeps it.
#pragma once

#include <QLabel>

namespace tzm {

class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(QString text = {}, QWidget* parent = nullptr);

  void setFullText(QString text);
  const QString& fullText() const { return _full; }
  // Wraps at word boundaries on up to `lines` lines, the last one elided.
  void setMaxLines(int lines);
  bool isElided() const { return _elided; }
  // `text` on one line, broken at word boundaries (or anywhere in a word wider than `width`) on
  // up to `maxLines` lines, the last one ending in "…" when more follows; `elided` says whether.
  // For views that paint their text themselves.
  static QStringList elidedLines(QString text, const QFont& font, int width, int maxLines,
                                 bool* elided = nullptr);
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return _maxLines > 1; }
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refit();
  // The lines `width` shows, the last one elided when more text follows.
  QStringList linesFor(int width, bool* elided) const;

  QString _full;
  int _maxLines = 1;
  bool _elided = false;
};

}  // namespace tzm
