// The details in a card with a header (the chat space's name and a close button), and the
// dialog that shows it.
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "tessamir/channelz/channel_details_content.h"
#include "tessamir/ui_utilz/media_query.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/widgetz/card_shadow_effect.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/popup_header.h"
#include "tessamir_core/bloc/channel_state_ui.h"

namespace tzm {

namespace {
// Builds the popup as a fixed header above a scroll area, so long details scroll while the name
// and close button stay in view. Height comes from the header plus the full content, bounded by a
// share of the media size. The widget paints its own rounded background, and its children leave
// theirs clear so it shows through. Closing runs a callback supplied by whoever creates the popup;
// the dialog function passes one that closes the modal it pushed.
constexpr int kHeaderHeight = 56;
constexpr int kInsetX = 24;
constexpr int kInsetY = 16;
}  // namespace

ChannelDetailsPopupContent::ChannelDetailsPopupContent(
    std::shared_ptr<ChannelStateUI> channelStateUI, bool somebodyFirst, bool somebodyExpanded,
    bool detailsExpanded, std::function<void()> onClose, bool /*inColumn*/, QWidget* parent)
    : QWidget(parent),
      _channel(std::move(channelStateUI)),
      _config{.showTitle = false,
              .detailsExpanded = detailsExpanded,
              .membersExpanded = somebodyExpanded,
              .membersFirst = somebodyFirst},
      _onClose(std::move(onClose)) {
  setObjectName(QStringLiteral("channel-details-popup"));
  setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  _buildHeader();
  layout->addWidget(_header);

  _scroll = new QScrollArea(this);
  _scroll->setObjectName(QStringLiteral("scroll"));
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setWidgetResizable(true);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The object name in the selector keeps this rule on the scroll area itself, so widgets inside
  // it don't inherit the transparent background.
  _scroll->setStyleSheet(QStringLiteral("QScrollArea#scroll { background: transparent; }"));
  _scroll->viewport()->setAutoFillBackground(false);
  auto* padded = new QWidget();
  padded->setAutoFillBackground(false);
  auto* pad = new QVBoxLayout(padded);
  pad->setContentsMargins(12, 12, 12, 12);
  // Uses the members, since the constructor's channel argument has already been moved from.
  _content = new ChannelDetailsContent(_channel, _config, padded);
  pad->addWidget(_content);
  _scroll->setWidget(padded);
  layout->addWidget(_scroll, 1);

  setGraphicsEffect(new CardShadowEffect(24, QPointF(0, 4), QColor(0, 0, 0, 70), kRadius, this));
}

void ChannelDetailsPopupContent::_buildHeader() {
  const PopupHeader header = PopupHeader::build(
      _channel ? _channel->name() : QString(), kHeaderHeight, [this] { closePopup(); }, this);
  _header = header.bar;
  _name = header.name;
}

QString ChannelDetailsPopupContent::headerName() const {
  return _name->fullText();
}

QSize ChannelDetailsPopupContent::maxSize() const {
  const std::optional<MediaQueryData> media = MediaQuery::of(this);
  if (!media) return {kMaxWidth, QWIDGETSIZE_MAX};
  // With a media size of 1000 x 800 the bound is 400 x 680; at a width of 360 the share wins over
  // the cap and gives 342.
  return {std::min(kMaxWidth, static_cast<int>(media->size.width() * kMaxWidthShare)),
          static_cast<int>(media->size.height() * kMaxHeightShare)};
}

QSize ChannelDetailsPopupContent::sizeHint() const {
  const QSize bound = maxSize();
  // Measures the widget inside the scroll area, because a QScrollArea caps its own size hint and
  // would make the popup scroll before it reaches its bound.
  const int contentHeight = std::max(_header->minimumHeight(), _header->sizeHint().height()) +
                            _scroll->widget()->sizeHint().height() + 2 * _scroll->frameWidth();
  return {bound.width(), std::min(bound.height(), contentHeight)};
}

void ChannelDetailsPopupContent::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  setMaximumSize(maxSize());
}

void ChannelDetailsPopupContent::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()), kRadius, kRadius);
  // The clip rounds the header strip's top corners along with the card, while its lower edge stays
  // straight.
  painter.setClipPath(card);
  painter.fillRect(rect(), KitTheme::color(ColorRole::surfaceContainerHigh));
  painter.fillRect(QRect(0, 0, width(), _header->height()),
                   KitTheme::color(ColorRole::primaryContainer));
}

void showChannelDetailsPopup(std::shared_ptr<ChannelStateUI> channelStateUI, QWidget* context) {
  // The close callback is needed before the popup exists, so it captures a shared slot that is
  // filled after construction. The QPointer turns null when the popup is destroyed, so a later
  // call does nothing.
  auto holder = std::make_shared<QPointer<QWidget>>();
  auto* popup =
      new ChannelDetailsPopupContent(std::move(channelStateUI), false, true, true, [holder] {
        if (*holder) closeModalOf(*holder);
      });
  *holder = popup;
  pushModalFor(context, popup,
               {.kind = RouteKind::dialog, .placement = [](const QRect& area, QWidget* content) {
                  // Keeps the margins free and centres the popup in the rest: an area of 448 x 832
                  // at the origin leaves 400 x 800, and a 400 x 680 popup lands at (24, 76).
                  const QRect inner = area.adjusted(kInsetX, kInsetY, -kInsetX, -kInsetY);
                  const QSize size = content->sizeHint().boundedTo(inner.size());
                  return QRect(inner.x() + (inner.width() - size.width()) / 2,
                               inner.y() + (inner.height() - size.height()) / 2, size.width(),
                               size.height());
                }});
}

}  // namespace tzm
