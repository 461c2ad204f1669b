// The chat-space list inside a column of the multi-column page: the sectioned list, and the
// chat-space menu with every view it leads to drawn inside the column itself, on the chat
// column's overlay layer (barrier, 250 ms run, placed menu, centre popup, bottom sheet). One
// overlay at a time; showing one while the previous one is still closing takes its place.
#pragma once

#include <QPoint>
#include <optional>

#include "tessamir/channelz/channel_spaces_view.h"
#include "tessamir/widget_chatz/chat_overlay_type.h"

namespace tzm {

class ChatColumnOverlayLayer;
struct ChatOverlayState;

// What the column shows over its list.
enum class ColumnOverlayType {
  none,
  channelMenu,
  channelDetails,
  editChannel,
  shareChannel,
  tagsSelector,
  messages,
  deleteConfirm,
  relayPoolDetails,
};

class ChannelSpacesColumnW final : public ChannelSpacesView {
  Q_OBJECT

 public:
  static inline const QString kScrollKey = QStringLiteral("DesktopChannelSpacesListColumn");
  static constexpr auto kStarAlert = std::chrono::seconds(2);

  explicit ChannelSpacesColumnW(std::function<void(ChannelPtr)> onChannelPressed,
                                QWidget* parent = nullptr);

  void openMenu(const ChannelPtr& channel, QPoint global) override;

  // `tapPosition` is global.
  void _showOverlay(ColumnOverlayType type, ChannelPtr channel = nullptr,
                    std::optional<QPoint> tapPosition = std::nullopt);
  void _hideOverlay();

  ColumnOverlayType overlayType() const { return _overlayType; }
  const ChannelPtr& overlayChannel() const { return _overlayChannel; }
  std::optional<QPoint> tapPosition() const { return _tapPosition; }
  ChatColumnOverlayLayer* overlays() const { return _overlays; }

  static ChatOverlayType layerKind(ColumnOverlayType type);

 private:
  QWidget* _buildOverlayContent(const ChatOverlayState& state);
  QWidget* _buildMenuPopup();
  QWidget* _buildTagsSelectorContent();
  void _toggleStar(const ChannelPtr& channel);

  ChatColumnOverlayLayer* _overlays;
  ColumnOverlayType _overlayType = ColumnOverlayType::none;
  ChannelPtr _overlayChannel;
  std::optional<QPoint> _tapPosition;
};

}  // namespace tzm
