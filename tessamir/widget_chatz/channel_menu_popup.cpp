#include "tessamir/widget_chatz/channel_menu_popup.h"

#include "tessamir/widgetz/kit_icons.h"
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
      {KitIcons::glyph(MaterialGlyph::infoOutline), QStringLiteral("Details"),
       run(callbacks.onDetails)},
      {KitIcons::glyph(MaterialGlyph::settings), QStringLiteral("Settings"),
       run(callbacks.onSettings)},
      {KitIcons::glyph(MaterialGlyph::share), QStringLiteral("Share"), run(callbacks.onShare)},
      {KitIcons::glyph(MaterialGlyph::label), QStringLiteral("Tags"), run(callbacks.onTags)},
      {KitIcons::glyph(MaterialGlyph::dns), QStringLiteral("Relay Pool"),
       run(callbacks.onShowRelayPool)},
      {KitIcons::glyph(MaterialGlyph::message), QStringLiteral("Messages"),
       run(callbacks.onMessages)},
      {KitIcons::glyph(starred ? MaterialGlyph::star : MaterialGlyph::starBorder),
       starred ? QStringLiteral("Unstar") : QStringLiteral("Star"), run(callbacks.onToggleStar)},
  };
  if (callbacks.onShowAllDetails) {
    items.append({KitIcons::glyph(MaterialGlyph::visibility), QStringLiteral("Show All"),
                  run(callbacks.onShowAllDetails)});
  }
  items.append({KitIcons::glyph(MaterialGlyph::deleteForever), QStringLiteral("Delete"),
                run(callbacks.onDelete), true});
  return items;
}

}  // namespace tzm
