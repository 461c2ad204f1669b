/*
 * Wraps a child in a rounded card whose shadow is painted in the frame's own margin. boxWidth()
 * sets the card's width from the window; heightForWidth() and sizeHint() add the shadow's room
 * around the child, and box() takes it off again from the actual size. The child's geometry and
 * the painted card both come from box(), so they stay in step.
 */
#include "tessamir/widget_chatz/chat_column_popup_frame.h"

#include <QPainter>
#include <QPainterPath>

#include "tessamir/ui_utilz/media_query.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

namespace {

constexpr int kMargin = ChatColumnPopupFrame::kShadowBlur;

}  // namespace

ChatColumnPopupFrame::ChatColumnPopupFrame(QWidget* child, double widthShare, QWidget* parent,
                                           int maxWidth)
    : QWidget(parent), _child(child), _widthShare(widthShare), _maxWidth(maxWidth) {
  setAttribute(Qt::WA_TranslucentBackground);
  if (_child) _child->setParent(this);
}

void ChatColumnPopupFrame::setChild(QWidget* child) {
  _child = child;
  if (_child) {
    _child->setParent(this);
    _child->setGeometry(box());
    // setParent() hides a widget, so one added to a visible frame needs its own show().
    _child->show();
  }
  updateGeometry();
}

int ChatColumnPopupFrame::boxWidth() const {
  const std::optional<MediaQueryData> media = MediaQuery::of(this);
  // Without window data the maximum stands in for the window's width, and the share still applies
  // to it.
  const int window = media ? media->size.width() : _maxWidth;
  return std::min(static_cast<int>(_widthShare * window), _maxWidth);
}

int ChatColumnPopupFrame::heightForWidth(int width) const {
  // The child is measured at the width box() will give it, or wrapped content would get the wrong
  // height.
  const int inner = std::max(0, std::min(width - 2 * kMargin, boxWidth()));
  int childHeight = 0;
  if (_child) {
    childHeight =
        _child->hasHeightForWidth() ? _child->heightForWidth(inner) : _child->sizeHint().height();
  }
  return childHeight + 2 * kMargin + kShadowDy;
}

QSize ChatColumnPopupFrame::sizeHint() const {
  const int width = boxWidth() + 2 * kMargin;
  return {width, heightForWidth(width)};
}

QRect ChatColumnPopupFrame::box() const {
  const int width = std::max(0, std::min(this->width() - 2 * kMargin, boxWidth()));
  // Centred when the frame is wider than the card needs; the offset shadow's extra room is kept at
  // the bottom.
  return {(this->width() - width) / 2, kMargin, width,
          std::max(0, height() - 2 * kMargin - kShadowDy)};
}

void ChatColumnPopupFrame::resizeEvent(QResizeEvent*) {
  if (_child) _child->setGeometry(box());
}

void ChatColumnPopupFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF b = box();
  // The blur as rings fading outwards, their sum black at 30 %.
  painter.setPen(Qt::NoPen);
  constexpr int kRings = 10;
  for (int ring = kRings; ring >= 1; --ring) {
    // 7.65 is cut to an alpha of 7 per ring; the rings overlap, so the shade builds up towards the
    // card.
    painter.setBrush(QColor(0, 0, 0, static_cast<int>(0.3 * 255 / kRings)));
    const qreal grow = ring * (kShadowBlur / 2.0) / kRings;
    painter.drawRoundedRect(b.translated(0, kShadowDy).adjusted(-grow, -grow, grow, grow),
                            kRadius + grow, kRadius + grow);
  }
  painter.setBrush(KitTheme::color(ColorRole::surface));
  painter.drawRoundedRect(b, kRadius, kRadius);
}

}  // namespace tzm
