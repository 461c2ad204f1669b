// The pool details as a popup card, and the dialog that shows it.
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "tessamir/relayz/relay_pool_details.h"
#include "tessamir/relayz/relay_pool_details_parts.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/media_query.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/popup_header.h"

namespace tzm {

using namespace pooldetails;

namespace {
// The insets are taken off on both sides: an area 1000 wide leaves 952 for the card.
constexpr int kInsetX = 24;
constexpr int kInsetY = 16;
constexpr int kHeaderHeight = 56;
}  // namespace

RelayPoolDetailsPopupContent::RelayPoolDetailsPopupContent(RelayPoolUI pool,
                                                           std::function<void()> close,
                                                           QWidget* parent)
    : QWidget(parent), _pool(std::move(pool)), _close(std::move(close)) {
  setObjectName(QStringLiteral("relayPoolPopup"));
  // paintEvent leaves the corners outside the rounded card unpainted; this attribute lets what
  // lies behind show there.
  setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // sizeHint and paintEvent look up a child named "header" and use it without a null check, so
  // whatever bar stands here has to provide that name.
  QWidget* header = PopupHeader::build(
                        _pool.relayPoolData->name, kHeaderHeight, [this] { closePopup(); }, this)
                        .bar;
  layout->addWidget(header);

  _scroll = new QScrollArea(this);
  _scroll->setObjectName(QStringLiteral("scroll"));
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setWidgetResizable(true);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->setStyleSheet(QStringLiteral("QScrollArea#scroll { background: transparent; }"));
  _scroll->viewport()->setAutoFillBackground(false);
  // Has no parent until setWidget below hands it to the scroll area.
  auto* padded = new QWidget();
  auto* pad = new QVBoxLayout(padded);
  pad->setContentsMargins(16, 16, 16, 16);
  _content = new RelayPoolDetailsContent(_pool, padded);
  pad->addWidget(_content);
  _scroll->setWidget(padded);
  // Has to follow setWidget, which switches filling on; without it the body would cover the card
  // colour painted beneath.
  padded->setAutoFillBackground(false);
  // The stretch gives the body all height the header does not need, so a card held below its
  // content's height scrolls there and the header stays in view.
  layout->addWidget(_scroll, 1);

  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(24);
  shadow->setOffset(0, 4);
  shadow->setColor(QColor(0, 0, 0, 70));
  setGraphicsEffect(shadow);
}

// The smaller of the fixed width and the window's share wins: a 1000 x 800 window gives 400 x 680,
// one 360 wide gives 342. Without window data the width is 400 and the height is unbounded.
QSize RelayPoolDetailsPopupContent::maxSize() const {
  const std::optional<MediaQueryData> media = MediaQuery::of(this);
  if (!media) return {kMaxWidth, QWIDGETSIZE_MAX};
  return {std::min(kMaxWidth, static_cast<int>(media->size.width() * kMaxWidthShare)),
          static_cast<int>(media->size.height() * kMaxHeightShare)};
}

// The width is the bound's whatever the content is, and the height follows the content up to the
// bound. With a header of 56 and a body of 300 the hint is 356; a body of 900 in a window 800 high
// stops at 680.
QSize RelayPoolDetailsPopupContent::sizeHint() const {
  const QSize bound = maxSize();
  const QWidget* header = findChild<QWidget*>(QStringLiteral("header"));
  const int contentHeight = std::max(header->minimumHeight(), header->sizeHint().height()) +
                            _scroll->widget()->sizeHint().height() + 2 * _scroll->frameWidth();
  return {bound.width(), std::min(bound.height(), contentHeight)};
}

void RelayPoolDetailsPopupContent::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  const QSize bound = maxSize();
  // The bound depends on the window the card is in, so it is set again on each show.
  setMaximumSize(bound);
}

void RelayPoolDetailsPopupContent::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()), kRadius, kRadius);
  // With the clip set, plain rectangles are enough: the first fill colours the whole card, the
  // second lays the header band over it, and both come out with rounded corners.
  painter.setClipPath(card);
  painter.fillRect(rect(), KitTheme::color(ColorRole::surfaceContainerHigh));
  painter.fillRect(QRect(0, 0, width(), findChild<QWidget*>(QStringLiteral("header"))->height()),
                   KitTheme::color(ColorRole::primaryContainer));
}

void showRelayPoolDetailsPopup(QWidget* context, RelayPoolUI pool) {
  // The close callback has to exist before the popup it closes, so it shares this holder, which is
  // filled right after construction. The QPointer turns null when the popup is deleted, and a late
  // close then does nothing.
  auto holder = std::make_shared<QPointer<QWidget>>();
  auto* popup = new RelayPoolDetailsPopupContent(std::move(pool), [holder] {
    if (*holder) closeModalOf(*holder);
  });
  *holder = popup;
  pushModalFor(context, popup,
               {.kind = RouteKind::dialog, .placement = [](const QRect& area, QWidget* content) {
                  const QRect inner = area.adjusted(kInsetX, kInsetY, -kInsetX, -kInsetY);
                  // On a small window the hint can exceed the room inside the insets: at 360 wide
                  // the hint is 342 but only 312 remain, so the card gets 312.
                  QSize size = content->sizeHint().boundedTo(inner.size());
                  // Centres the card in the inset area. In 1000 x 800 starting at 0,0, a 400 x 600
                  // card lands at x = 24 + 276 = 300 and y = 16 + 84 = 100.
                  return QRect(inner.x() + (inner.width() - size.width()) / 2,
                               inner.y() + (inner.height() - size.height()) / 2, size.width(),
                               size.height());
                }});
}

}  // namespace tzm
