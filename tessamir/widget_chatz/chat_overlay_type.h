// The kinds of overlay a chat column opens inside itself, one at a time, and the frame each sits
// in. The kinds live only in memory.
#pragma once

#include <cstdint>

namespace tzm {

enum class ChatOverlayType : std::uint8_t {
  none,
  channelDetails,
  moodSelector,
  editChannel,
  shareChannel,
  tagsSelector,
  channelMenu,
  deleteConfirm,
  aliasSelector,
  attachmentPicker,
  attachmentProgress,
  attachmentExport,
  reactionMenu,
  reactionDetails,
  attachmentBulkExport,
  relayPoolDetails,
  messages,
};

inline constexpr int kChatOverlayTypeCount = static_cast<int>(ChatOverlayType::messages) + 1;

// How an open overlay is drawn: a sheet sliding up from the bottom, a popup fading in the middle,
// or a box that places itself (menu, reaction popup).
enum class ChatOverlayFrame : std::uint8_t { none, bottomSheet, centredPopup, placedBox };

constexpr ChatOverlayFrame chatOverlayFrameOf(ChatOverlayType kind) {
  switch (kind) {
    case ChatOverlayType::none:
      return ChatOverlayFrame::none;
    case ChatOverlayType::moodSelector:
    case ChatOverlayType::editChannel:
    case ChatOverlayType::shareChannel:
    case ChatOverlayType::tagsSelector:
    case ChatOverlayType::attachmentPicker:
    case ChatOverlayType::attachmentProgress:
    case ChatOverlayType::attachmentBulkExport:
    case ChatOverlayType::messages:
      return ChatOverlayFrame::bottomSheet;
    case ChatOverlayType::channelMenu:
    case ChatOverlayType::reactionMenu:
      return ChatOverlayFrame::placedBox;
    case ChatOverlayType::channelDetails:
    case ChatOverlayType::deleteConfirm:
    case ChatOverlayType::aliasSelector:
    case ChatOverlayType::attachmentExport:
    case ChatOverlayType::reactionDetails:
    case ChatOverlayType::relayPoolDetails:
      return ChatOverlayFrame::centredPopup;
  }
  return ChatOverlayFrame::none;
}

}  // namespace tzm
