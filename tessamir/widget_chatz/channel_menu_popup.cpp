#include "tessamir/widget_chatz/channel_menu_popup.h"

#include "tessamir/widget_chatz/chat_column_icons.h"
#include "tessamir_core/bloc/channel_state_ui.h"

namespace tzm {

QList<StyledMenuItem> ChannelMenuPopup::buildMenuItems(
    const std::shared_ptr<ChannelStateUI>& channel, QWidget* context,
    ChannelMenuCallbacks callbacks, const QList<std::shared_ptr<ChannelStateUI>>& allChannels) {
  (void)context;
  (void)allChannels;
  auto run = [](std::function<void()> callback) {
    return [callback = std::move(callback)] {
      if (callback) callback();
    };
  };
  const bool starred = channel && channel->isStarred();
  QList<StyledMenuItem> items = {
      {chatColumnIcon(ChatColumnGlyph::infoOutline), QStringLiteral("Details"),
       run(callbacks.onDetails)},
      {chatColumnIcon(ChatColumnGlyph::settings), QStringLiteral("Settings"),
       run(callbacks.onSettings)},
      {chatColumnIcon(ChatColumnGlyph::share), QStringLiteral("Share"), run(callbacks.onShare)},
      {chatColumnIcon(ChatColumnGlyph::label), QStringLiteral("Tags"), run(callbacks.onTags)},
      {chatColumnIcon(ChatColumnGlyph::dns), QStringLiteral("Relay Pool"),
       run(callbacks.onShowRelayPool)},
      {chatColumnIcon(ChatColumnGlyph::message), QStringLiteral("Messages"),
       run(callbacks.onMessages)},
      {chatColumnIcon(starred ? ChatColumnGlyph::star : ChatColumnGlyph::starBorder),
       starred ? QStringLiteral("Unstar") : QStringLiteral("Star"), run(callbacks.onToggleStar)},
  };
  if (callbacks.onShowAllDetails) {
    items.append({chatColumnIcon(ChatColumnGlyph::visibility), QStringLiteral("Show All"),
                  run(callbacks.onShowAllDetails)});
  }
  items.append({chatColumnIcon(ChatColumnGlyph::deleteForever), QStringLiteral("Delete"),
                run(callbacks.onDelete), true});
  return items;
}

}  // namespace tzm
