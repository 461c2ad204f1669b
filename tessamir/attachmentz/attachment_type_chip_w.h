// A small label chip naming an attachment's type or size ("PDF", "1.5 KB"): rounded, tinted with
// the theme's primary colour, its one line in bold 10 px primary text with a little letter
// spacing. With scale-down set it shrinks to fit a narrower space instead of being cut.
#pragma once

#include <QWidget>

namespace tzm {

class AttachmentTypeChipW : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kFontPixels = 10;
  static constexpr double kLetterSpacing = 0.3;
  static constexpr int kPadX = 6;
  static constexpr int kPadY = 2;
  static constexpr int kRadius = 6;
  static constexpr double kTintAlpha = 0.12;

  AttachmentTypeChipW(QString label, bool scaleDown = false, QWidget* parent = nullptr);

  const QString& label() const { return _label; }
  bool scalesDown() const { return _scaleDown; }
  // The share of its natural size it is drawn at (below 1 only when scaled down).
  double drawnScale() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont labelFont() const;

  QString _label;
  bool _scaleDown;
};

}  // namespace tzm
