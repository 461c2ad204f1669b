#include "tessamir/channelz/channel_selector_dropdown_w.h"

#include <QAbstractItemView>

#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/channelz/smart_channel_sorter.h"

namespace tzm {

ChannelSelectorDropdownW::ChannelSelectorDropdownW(ChannelPtr selected,
                                                   std::function<void(ChannelPtr)> onSelected,
                                                   QString hint, std::optional<QString> label,
                                                   std::function<void()> onShowList,
                                                   QWidget* parent)
    : QComboBox(parent),
      _selected(std::move(selected)),
      _onSelected(std::move(onSelected)),
      _label(std::move(label)),
      _onShowList(std::move(onShowList)) {
  setPlaceholderText(hint);
  setSizeAdjustPolicy(QComboBox::AdjustToContents);
  setMinimumContentsLength(12);
  refill();
  connect(this, &QComboBox::activated, this, [this](int index) {
    if (index >= 0 && index < _channels.size()) {
      choose(_channels.at(index));
    } else if (index == _channels.size() && _onShowList) {
      chooseList();
    }
  });
  if (AppState::exists()) {
    connect(AppState::instance().appStateNotify.get(), &ChangeNotifier::changed, this, [this] {
      if (!view()->isVisible()) refill();
    });
  }
}

void ChannelSelectorDropdownW::refill() {
  const QSignalBlocker block(this);
  clear();
  _channels = SmartChannelSorter::getSortedChannels(ConnectionStateUI::instance().channelStates);
  int current = -1;
  for (int i = 0; i < _channels.size(); ++i) {
    addItem(_channels.at(i)->name());
    if (_selected && _channels.at(i)->uuid == _selected->uuid) current = i;
  }
  if (_onShowList) addItem(kListEntry);
  if (_label) {
    // The label stands in for the selected chat space's name.
    current = -1;
    setPlaceholderText(*_label);
  }
  setCurrentIndex(current);
}

void ChannelSelectorDropdownW::choose(const ChannelPtr& channel) {
  if (_onSelected) _onSelected(channel);
}

void ChannelSelectorDropdownW::chooseList() {
  if (_onShowList) _onShowList();
}

}  // namespace tzm
