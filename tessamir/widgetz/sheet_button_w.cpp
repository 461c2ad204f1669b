/*
 * Paints a tappable box and, inside it, either an icon with a label or a child widget, `_content`,
 * in their place. When `_content` is set, sizeHint measures it, resizeEvent centres it and
 * paintEvent stops after the box. The options are fixed at construction, so a button that starts
 * or stops processing has to be built anew. The action runs on release, after a press taken while
 * not processing.
 */
#include "tessamir/widgetz/sheet_button_w.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "tessamir/theme/color_scheme.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

namespace {
constexpr int kIconSize = 22;
constexpr int kGap = 8;
constexpr int kShrinkPadding = 16;
}  // namespace

// The processing view is adopted only when `processing` is set; otherwise it is hidden and keeps
// its parent. With `processing` set but no view, the icon and label are still painted.
SheetButtonW::SheetButtonW(QIcon icon, QString label, std::function<void()> action, Options options,
                           QWidget* parent)
    : QWidget(parent),
      _icon(std::move(icon)),
      _label(std::move(label)),
      _action(std::move(action)),
      _options(options),
      _content(options.processing ? options.processingView : nullptr) {
  setAttribute(Qt::WA_TranslucentBackground);
  if (_content) _content->setParent(this);
  if (_options.processingView && !_options.processing) _options.processingView->hide();
  setSizePolicy(_options.shrinkWrap ? QSizePolicy::Fixed : QSizePolicy::Expanding,
                QSizePolicy::Fixed);
}

SheetButtonW::SheetButtonW(QColor color, std::function<void()> action, QWidget* content,
                           QWidget* parent)
    : QWidget(parent), _action(std::move(action)), _content(content) {
  setAttribute(Qt::WA_TranslucentBackground);
  _options.backgroundColor = std::move(color);
  if (_content) _content->setParent(this);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QColor SheetButtonW::foregroundColor() const {
  return _options.foregroundColor.value_or(KitTheme::color(ColorRole::onSurface));
}

QFont SheetButtonW::labelFont() const {
  QFont f = KitTheme::current().font();
  f.setPixelSize(16);
  f.setWeight(QFont::Bold);
  return f;
}

// A 60 px label gives 22 + 8 + 60 = 90, and 90 + 32 = 122 when shrink-wrapped. Shrink-wrapped and
// processing, a 40 px view gives 40 + 32 + 32 = 104.
QSize SheetButtonW::sizeHint() const {
  int width = 0;
  if (_content) {
    width = _content->sizeHint().width();
  } else {
    width = kIconSize + kGap + QFontMetrics(labelFont()).horizontalAdvance(_label);
  }
  if (_options.shrinkWrap) width += 2 * kShrinkPadding;
  if (_options.shrinkWrap && _options.processing) width += 2 * kShrinkPadding;
  return QSize(width, kHeight);
}

void SheetButtonW::resizeEvent(QResizeEvent*) {
  if (!_content) return;
  // Content larger than the button is cut to its size, so the centring offsets can't go negative.
  const QSize size = _content->sizeHint().boundedTo(this->size());
  _content->setGeometry(
      QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

void SheetButtonW::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (_options.backgroundColor) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(*_options.backgroundColor);
  } else {
    painter.setPen(QPen(withOpacity(KitTheme::color(ColorRole::outline), 0.3), 1));
    painter.setBrush(Qt::NoBrush);
  }
  painter.drawRoundedRect(box, kRadius, kRadius);
  if (_content) return;  // a flat button's row, or the processing view, draws itself

  const QColor fg = foregroundColor();
  const QFont font = labelFont();
  const int textWidth = QFontMetrics(font).horizontalAdvance(_label);
  // In a 200 px button a 60 px label makes a 90 px row starting at 55. At 80 px wide the row is
  // capped at 80, starts at 0, and the label is elided to the remaining 50.
  const int rowWidth = std::min(width(), kIconSize + kGap + textWidth);
  int x = (width() - rowWidth) / 2;
  KitIcons::paintTinted(painter, _icon, QRect(x, (height() - kIconSize) / 2, kIconSize, kIconSize),
                        fg);
  x += kIconSize + kGap;
  painter.setFont(font);
  painter.setPen(fg);
  painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(font).elidedText(_label, Qt::ElideRight, width() - x));
}

void SheetButtonW::mousePressEvent(QMouseEvent* event) {
  _pressed = !_options.processing;
  event->accept();
}

void SheetButtonW::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // The exchange comes first so that a release outside the button clears the press too.
  const bool tap = std::exchange(_pressed, false) && rect().contains(event->position().toPoint());
  if (tap && !_options.processing && _action) _action();
}

}  // namespace tzm
