// The chat-space menu's entries, the same wherever a chat space's menu opens: "Details",
// "Settings", "Share", "Tags", "Relay Pool", "Messages", "Star" or "Unstar", "Show All" (only
// with its callback) and "Delete" in the destructive look. A given callback replaces its entry's
// default; the defaults open their view for the page of the context once the menu has closed,
// and only while that page is still shown.
//
//   ChannelMenuPopup::show(allChannels, channel, rowButton, pressPosition);  // home list
//   auto items = ChannelMenuPopup::buildMenuItems(channel, column, {.onDetails = ...});
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QPointF>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "tessamir/ui_utilz/route.h"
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
  using ChannelPtr = std::shared_ptr<ChannelStateUI>;
  using ChannelList = QList<ChannelPtr>;

  static constexpr auto kStarAlert = std::chrono::seconds(4);

  // The menu with every default at `tapPosition` (window coordinates); completes when it closes.
  static RouteResult show(const ChannelList& allChannels, const ChannelPtr& channel,
                          QWidget* context, QPointF tapPosition);

  // `allChannels` feeds the tags sheet; without it the Tags default only warns.
  static QList<StyledMenuItem> buildMenuItems(const ChannelPtr& channel, QWidget* context,
                                              ChannelMenuCallbacks callbacks = {},
                                              std::optional<ChannelList> allChannels = {});

  // The Relay Pool default: the pool's details, or a warning for a chat space without a pool.
  static void showRelayPoolDetails(const ChannelPtr& channel, QWidget* context);

  // ---- the defaults
  static void _handleDetailsAction(const ChannelPtr& channel, QWidget* context);
  static void _handleEditAction(const ChannelPtr& channel, QWidget* context);
  static void _handleShareAction(const ChannelPtr& channel, QWidget* context);
  static void _handleTagsAction(const ChannelPtr& channel, QWidget* context,
                                const std::optional<ChannelList>& allChannels);
  static void _handleMessagesAction(const ChannelPtr& channel, QWidget* context);
  static QCoro::Task<> _handleStarAction(ChannelPtr channel);
  static QCoro::Task<> _handleDeleteAction(ChannelPtr channel, QPointer<QWidget> context);

 private:
  static void _showEditChannelBottomSheet(const ChannelPtr& channel, QWidget* context);
  static void _showShareChannelBottomSheet(const ChannelPtr& channel, QWidget* context);
  static QCoro::Task<> _showTagsChannelBottomSheet(ChannelPtr channel, QPointer<QWidget> context,
                                                   ChannelList allChannels);
  static void _showMessagesBottomSheet(const ChannelPtr& channel, QWidget* context);
};

}  // namespace tzm
