/*
 * Paints a card with curved top corners and a handle, and hosts the mood selector in a scroll area
 * below the handle band. The constructor checks the labels first; when they are refused, the child
 * pointers stay null and the other methods work without them. sheetHeight() answers how high the
 * sheet wants to be, and resizeEvent() gives the scroll area what is left under the band.
 */
#include "tessamir/widget_chatz/chat_column_overlay_mood.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <stdexcept>

#include "tessamir/widgetz/kit_theme.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

ChatColumnOverlayMood::ChatColumnOverlayMood(const QStringList& labels,
                                             MoodSelectorWidget::Chosen onChosen,
                                             std::function<void()> onClose, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("chat-overlay-mood"));
  setMaximumWidth(kMaxWidth);
  setAttribute(Qt::WA_TranslucentBackground);
  try {
    // Converted before any child is made, so a throw here leaves both pointers null and the sheet
    // wants only its handle band.
    const MoodLabelStrings moods = MoodLabelStrings::fromStringList(labels);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The selector is resized with the viewport. With both bars off, the wheel still scrolls to
    // what a short sheet cuts off.
    _scroll->setWidgetResizable(true);
    _scroll->viewport()->setAutoFillBackground(false);
    _selector = new MoodSelectorWidget(moods, std::move(onChosen), std::move(onClose));
    _scroll->setWidget(_selector);
  } catch (const std::invalid_argument& e) {
    Zlog::log()->error(QStringLiteral("[ChatColumnOverlayMood] ") + QString::fromUtf8(e.what()));
  }
}

int ChatColumnOverlayMood::sheetHeight(int width, int available) const {
  // With 520 available the limit is 0.6 * 500 = 300; with 20 or less it is 0, and so is the sheet.
  const int limit = static_cast<int>(kMaxHeightShare * std::max(0, available - 20));
  const int wanted = kHandleBand + (_selector ? _selector->heightForWidth(width) : 0);
  return std::min(wanted, limit);
}

void ChatColumnOverlayMood::resizeEvent(QResizeEvent*) {
  if (_scroll) _scroll->setGeometry(0, kHandleBand, width(), std::max(0, height() - kHandleBand));
}

void ChatColumnOverlayMood::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  QPainterPath path;
  path.moveTo(box.bottomLeft());
  path.lineTo(box.left(), box.top() + kRadius);
  // Qt counts angles anticlockwise from three o'clock, so 180 with a sweep of -90 runs clockwise
  // from the left edge to the top.
  path.arcTo(QRectF(box.left(), box.top(), 2 * kRadius, 2 * kRadius), 180, -90);
  path.lineTo(box.right() - kRadius, box.top());
  path.arcTo(QRectF(box.right() - 2 * kRadius, box.top(), 2 * kRadius, 2 * kRadius), 90, -90);
  path.lineTo(box.bottomRight());
  path.closeSubpath();
  // A soft shadow upwards: thin rings above the top edge.
  for (int ring = 1; ring <= 4; ++ring) {
    QColor shade(0, 0, 0, 10);
    painter.fillPath(path.translated(0, -ring), shade);
  }
  painter.fillPath(path, KitTheme::color(ColorRole::surface));
  QColor handle = KitTheme::color(ColorRole::onSurfaceVariant);
  handle.setAlphaF(0.4f);
  painter.setPen(Qt::NoPen);
  painter.setBrush(handle);
  painter.drawRoundedRect(QRectF((width() - 40) / 2.0, kHandleTop, 40, 4), 2, 2);
}

}  // namespace tzm
