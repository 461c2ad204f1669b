// The home page's chat-space list: the sectioned list with an empty space after the last row;
// a row's menu button opens the chat-space menu over the window with every default action.
#pragma once

#include "tessamir/channelz/channel_spaces_view.h"

namespace tzm {

class ChannelSpacesListW final : public ChannelSpacesView {
  Q_OBJECT

 public:
  static inline const QString kScrollKey = QStringLiteral("ChannelListPage");
  static constexpr int kTrailingSpace = 88;

  explicit ChannelSpacesListW(std::function<void(ChannelPtr)> onChannelPressed,
                              QWidget* parent = nullptr);

  void openMenu(const ChannelPtr& channel, QPoint global) override;
};

}  // namespace tzm
