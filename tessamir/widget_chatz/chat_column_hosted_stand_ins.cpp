/*
 * Draws simple framed panels that show a title and keep the values they were built with, so a host
 * can open, inspect and close them. The shared base paints the frame and holds the close callback.
 * The edit form adds a name field and a button that passes its current values to a callback, and
 * can be built from such values again.
 */
#include "tessamir/widget_chatz/chat_column_hosted_stand_ins.h"

#include <QPainter>
#include <QPushButton>

#include "tessamir/widgetz/kit_theme.h"
#include "tessamir_core/bloc/channel_state_ui.h"

namespace tzm {

ChatHostedStandIn::ChatHostedStandIn(QString title, std::function<void()> close, QWidget* parent)
    : QWidget(parent), _title(std::move(title)), _close(std::move(close)) {
  setMaximumWidth(400);
}

void ChatHostedStandIn::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(KitTheme::color(ColorRole::outline), 1, Qt::DashLine));
  painter.setBrush(KitTheme::color(ColorRole::surface));
  // The half-pixel inset centres the 1-wide pen on whole pixels, which keeps the dashed border
  // inside the widget.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  painter.setPen(KitTheme::color(ColorRole::onSurfaceVariant));
  painter.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignTop | Qt::AlignHCenter, _title);
}

namespace {

// A null chat space gives an empty name, so the titles can be built without one.
QString nameOf(const std::shared_ptr<ChannelStateUI>& channel) {
  return channel ? channel->name() : QString();
}

}  // namespace

// The base is initialised before the members, so `nameOf` reads `channel_` before it is moved into
// `channel`. The other panels rely on the same order.
ChannelDetailsPopupContent::ChannelDetailsPopupContent(std::shared_ptr<ChannelStateUI> channel_,
                                                       bool somebodyFirst_, bool somebodyExpanded_,
                                                       bool detailsExpanded_, bool inColumn_,
                                                       std::function<void()> close, QWidget* parent)
    : ChatHostedStandIn(QStringLiteral("ChannelDetailsPopupContent ") + nameOf(channel_),
                        std::move(close), parent),
      channel(std::move(channel_)),
      somebodyFirst(somebodyFirst_),
      somebodyExpanded(somebodyExpanded_),
      detailsExpanded(detailsExpanded_),
      inColumn(inColumn_) {}

ChannelEditW::ChannelEditW(std::shared_ptr<ChannelStateUI> channel_, std::function<void()> close,
                           OpenTags openTags_, std::optional<QVariantMap> initialValues_,
                           QWidget* parent)
    : ChatHostedStandIn(QStringLiteral("ChannelEditW ") + nameOf(channel_), std::move(close),
                        parent),
      channel(std::move(channel_)),
      openTags(std::move(openTags_)),
      initialValues(std::move(initialValues_)),
      _name(new QLineEdit(this)) {
  // Reads the members, since the parameters have been moved from by now. Given values win even
  // without a "name" entry: the field is then empty and does not fall back to the chat space's
  // name.
  _name->setText(initialValues ? initialValues->value(QStringLiteral("name")).toString()
                               : nameOf(channel));
  _name->setGeometry(20, 60, 320, 36);
  auto* tags = new QPushButton(QStringLiteral("Tags"), this);
  tags->setGeometry(20, 110, 120, 36);
  connect(tags, &QPushButton::clicked, this, [this] { tagsPressed(); });
}

// The result has the shape the constructor takes as `initialValues`, so a typed name survives a
// trip to the tags view and back.
QVariantMap ChannelEditW::formValues() const {
  return {{QStringLiteral("name"), _name->text()}};
}

void ChannelEditW::tagsPressed() {
  if (openTags) {
    // If the callback deletes this form, the member `openTags` goes with it; the local copy keeps
    // the running function alive.
    auto open = openTags;  // may replace this sheet
    // The values are collected before the callback starts, so nothing here touches the form after
    // the call.
    open(formValues());
  }
}

ChannelTagsSelectorW::ChannelTagsSelectorW(std::shared_ptr<ChannelStateUI> channel_,
                                           QList<std::shared_ptr<ChannelStateUI>> allChannels_,
                                           std::function<void()> close, QWidget* parent)
    : ChatHostedStandIn(QStringLiteral("ChannelTagsSelectorW ") + nameOf(channel_),
                        std::move(close), parent),
      channel(std::move(channel_)),
      allChannels(std::move(allChannels_)) {}

ChannelShareW::ChannelShareW(std::shared_ptr<ChannelStateUI> channel_, std::function<void()> close,
                             QWidget* parent)
    : ChatHostedStandIn(QStringLiteral("ChannelShareW ") + nameOf(channel_), std::move(close),
                        parent),
      channel(std::move(channel_)) {}

}  // namespace tzm
