// The chat-space menu's entries, the same wherever a chat space's menu opens: "Details",
// "Settings", "Share", "Tags", "Relay Pool", "Messages", "Star" or "Unstar", "Show All" (only
// with its callback) and "Delete" in the destructive look. An entry runs its callback; without
// one, the menu's own default (none yet: the channel screens bring them).
#pragma once

#include <QList>
#include <functional>
#include <memory>

#include "tessamir/widgetz/styled_popup_menu_content.h"

class QWidget;

namespace tzm {

class ChannelStateUI;

struct ChannelMenuCallbacks {
  std::function<void()> onDetails;
  std::function<void()> onSettings;
  std::function<void()> onShare;
  std::function<void()> onTags;
  std::function<void()> onShowRelayPool;
  std::function<void()> onMessages;
  std::function<void()> onToggleStar;
  std::function<void()> onShowAllDetails;
  std::function<void()> onDelete;
};

class ChannelMenuPopup {
 public:
  static QList<StyledMenuItem> buildMenuItems(
      const std::shared_ptr<ChannelStateUI>& channel, QWidget* context,
      ChannelMenuCallbacks callbacks,
      const QList<std::shared_ptr<ChannelStateUI>>& allChannels = {});
};

}  // namespace tzm
