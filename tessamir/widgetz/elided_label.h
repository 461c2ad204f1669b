// One line of plain text that ends in an ellipsis when it does not fit; the full text stays
// readable through text().
#pragma once

#include <QLabel>

namespace tzm {

class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(QString text = {}, QWidget* parent = nullptr);

  void setFullText(QString text);
  const QString& fullText() const { return _full; }
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refit();

  QString _full;
};

}  // namespace tzm
