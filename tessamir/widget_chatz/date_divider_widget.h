// The day label between two wavy lines, 30 above and below, drawn above a day's oldest message.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QWidget>

namespace tzm {

// The wavy line: from the left edge on the middle, for x = 0, 16, 32, ... below the width one
// arc up to (x + 8) and one down to (x + 16), so the path may end past the width.
class _WavyLinePainter {
 public:
  static constexpr int kHeight = 16;
  explicit _WavyLinePainter(QColor color) : _color(std::move(color)) {}
  static QPainterPath path(double width, double height = kHeight);
  void paint(QPainter& painter, const QRectF& rect) const;
  bool shouldRepaint(const _WavyLinePainter& old) const { return old._color != _color; }

 private:
  QColor _color;
};

class DateDividerWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kVertical = 30;
  static constexpr int kBefore = 30;
  static constexpr int kAfter = 26;

  explicit DateDividerWidget(QString label, QWidget* parent = nullptr);
  const QString& label() const { return _label; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont labelFont() const;
  QString _label;
};

}  // namespace tzm
