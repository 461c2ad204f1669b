/*
 * Supplies the home page's scroll key and trailing space to the shared view, and opens a row's
 * menu at the point pressed, translated from global to local coordinates.
 */
#include "tessamir/channelz/channel_spaces_list_w.h"

#include "tessamir/ui_utilz/overlay_host.h"
#include "tessamir/ui_utilz/page_context.h"
#include "tessamir/widget_chatz/channel_menu_popup.h"

namespace tzm {

ChannelSpacesListW::ChannelSpacesListW(std::function<void(ChannelPtr)> onChannelPressed,
                                       QWidget* parent)
    : ChannelSpacesView(ChannelListView::list, kScrollKey, kTrailingSpace,
                        std::move(onChannelPressed), parent) {
  setObjectName(QStringLiteral("channel-spaces-list"));
}

void ChannelSpacesListW::openMenu(const ChannelPtr& channel, QPoint global) {
  // The menu places itself in the window's overlay area.
  OverlayHost* overlays = overlayOf(this);
  // With no overlay host the top-level window stands in, so there is still a widget to map into.
  const QWidget* area = overlays ? overlays->area() : window();
  ChannelMenuPopup::show(sortedChannelStates(), channel, this, area->mapFromGlobal(global));
}

}  // namespace tzm
