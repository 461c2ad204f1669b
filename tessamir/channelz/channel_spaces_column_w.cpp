#include "tessamir/channelz/channel_spaces_column_w.h"

#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/channelz/smart_channel_sorter.h"

namespace tzm {

ChannelSpacesColumnW::ChannelSpacesColumnW(std::function<void(ChannelPtr)> onChannelPressed,
                                           QWidget* parent)
    : QListWidget(parent), _onChannelPressed(std::move(onChannelPressed)) {
  setObjectName(QStringLiteral("channelSpacesColumn"));
  // Rows on the page's own background, as the other lists of the pages.
  setStyleSheet(QStringLiteral("#channelSpacesColumn { background: transparent; }"));
  setFrameShape(QFrame::NoFrame);
  refill();
  connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const int index = row(item);
    if (index >= 0 && index < _channels.size()) press(_channels.at(index));
  });
  if (AppState::exists()) {
    connect(AppState::instance().appStateNotify.get(), &ChangeNotifier::changed, this,
            &ChannelSpacesColumnW::refill);
  }
}

void ChannelSpacesColumnW::refill() {
  clear();
  _channels = SmartChannelSorter::getSortedChannels(ConnectionStateUI::instance().channelStates);
  for (const ChannelPtr& channel : _channels) {
    auto* item = new QListWidgetItem(channel->name(), this);
    item->setSizeHint(QSize(0, 48));
  }
}

void ChannelSpacesColumnW::press(const ChannelPtr& channel) {
  if (_onChannelPressed) _onChannelPressed(channel);
}

}  // namespace tzm
