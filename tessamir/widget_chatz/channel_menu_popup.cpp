/*
 * Builds the entries of a chat-space menu and carries out the action behind each one. show hands
 * the list from buildMenuItems to the popup, and an entry holds either the caller's callback or a
 * lambda that calls a static handler here. The handlers check the channel and the page, then open
 * a view from the installed view table, a sheet of their own or an app action. Nothing is stored
 * between calls: the lambdas keep the channel alive through its shared pointer and watch the
 * context through a guarded one, because they run some time after the menu was built.
 */
#include "tessamir/widget_chatz/channel_menu_popup.h"

#include <QPointer>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/ui_utilz/page_context.h"
#include "tessamir/widget_chatz/channel_tags_selector_w.h"
#include "tessamir/widget_chatz/chat_column_channel_views.h"
#include "tessamir/widget_chatz/messages_sheet_w.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/styled_popup_menu.h"
#include "tessamir/widgetz/styled_sheet_container.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

const QString kTag = QStringLiteral("[ChannelMenuPopupW] ");

// A null channel gives an empty name, which lets the handlers log before they test the channel.
QString nameOf(const ChannelMenuPopup::ChannelPtr& channel) {
  return channel ? peerTextForLog(channel->name()) : QString();
}

void logAction(const QString& what, const ChannelMenuPopup::ChannelPtr& channel) {
  Zlog::log()->info(kTag + what + nameOf(channel) + QStringLiteral(" (UI)"));
}

// The defaults run after the menu's route has closed: the page they open over may have gone
// (popped, or covered by another page) in between.
bool pageShown(const QWidget* context) {
  // The null test has to come first: a guarded context whose widget was destroyed arrives here as
  // nullptr. A context that still exists on a hidden page counts as gone too.
  if (!context || !isMounted(context)) return false;
  const QWidget* page = pageOf(context);
  return page && page->isVisible();
}

// The entries of this table can be unset, so each handler tests the one it needs before calling
// it.
const ChatColumnChannelViews& views() { return ChatColumnChannelViews::installed(); }

}  // namespace

RouteResult ChannelMenuPopup::show(const ChannelList& allChannels, const ChannelPtr& channel,
                                   QWidget* context, QPointF tapPosition) {
  // The empty callbacks select the default for each entry and also leave out "Show All". Passing
  // the list on is what lets the Tags default open its sheet.
  return StyledPopupMenu::show(context, buildMenuItems(channel, context, {}, allChannels),
                               tapPosition);
}

QList<StyledMenuItem> ChannelMenuPopup::buildMenuItems(const ChannelPtr& channel, QWidget* context,
                                                       ChannelMenuCallbacks callbacks,
                                                       std::optional<ChannelList> allChannels) {
  // The lambdas below copy this guarded pointer and turn it into a plain one only when they run.
  // If the widget is destroyed while the menu is open, the handler receives nullptr and pageShown
  // stops it, where a captured raw pointer would dangle.
  const QPointer<QWidget> ctx(context);
  // A given action, else the default with the context if it still exists.
  auto pick = [](std::function<void()> given, std::function<void()> fallback) {
    return given ? std::move(given) : std::move(fallback);
  };
  // Read once while building, so the icon and label show the state at opening time and don't
  // follow a later change. A null channel gets the "Star" form.
  const bool starred = channel && channel->isStarred();
  // Each lambda holds its own copy of the channel pointer, and the Tags one also a copy of the
  // list. The Task objects from the star and delete handlers are dropped here: QCoro tasks start
  // at once and run on without them.
  QList<StyledMenuItem> items = {
      {KitIcons::glyph(MaterialGlyph::infoOutline), QStringLiteral("Details"),
       pick(callbacks.onDetails, [channel, ctx] { _handleDetailsAction(channel, ctx); })},
      {KitIcons::glyph(MaterialGlyph::settings), QStringLiteral("Settings"),
       pick(callbacks.onSettings, [channel, ctx] { _handleEditAction(channel, ctx); })},
      {KitIcons::glyph(MaterialGlyph::share), QStringLiteral("Share"),
       pick(callbacks.onShare, [channel, ctx] { _handleShareAction(channel, ctx); })},
      {KitIcons::glyph(MaterialGlyph::labelOutline), QStringLiteral("Tags"),
       pick(callbacks.onTags,
            [channel, ctx, allChannels] { _handleTagsAction(channel, ctx, allChannels); })},
      {KitIcons::glyph(MaterialGlyph::cloud), QStringLiteral("Relay Pool"),
       pick(callbacks.onShowRelayPool, [channel, ctx] { showRelayPoolDetails(channel, ctx); })},
      {KitIcons::glyph(MaterialGlyph::autoDelete), QStringLiteral("Messages"),
       pick(callbacks.onMessages, [channel, ctx] { _handleMessagesAction(channel, ctx); })},
      {KitIcons::glyph(starred ? MaterialGlyph::star : MaterialGlyph::starBorder),
       starred ? QStringLiteral("Unstar") : QStringLiteral("Star"),
       pick(callbacks.onToggleStar, [channel] { _handleStarAction(channel); })},
  };
  // This action has no default to fall back on, so an entry without a callback would do nothing
  // when tapped.
  if (callbacks.onShowAllDetails) {
    items.append({KitIcons::glyph(MaterialGlyph::visibility), QStringLiteral("Show All"),
                  callbacks.onShowAllDetails});
  }
  // Added after the optional entry so that Delete stays last in both cases. The closing true gives
  // it the destructive look.
  items.append({KitIcons::glyph(MaterialGlyph::deleteOutline), QStringLiteral("Delete"),
                pick(callbacks.onDelete, [channel, ctx] { _handleDeleteAction(channel, ctx); }),
                true});
  return items;
}

void ChannelMenuPopup::showRelayPoolDetails(const ChannelPtr& channel, QWidget* context) {
  // Tested before the page, so the warning appears even when the page has gone meanwhile. The
  // reference taken from relayPoolUI further down relies on this test.
  if (!channel || !channel->relayPoolUI) {
    GlobalUIAlert::showWarning(QStringLiteral("Relay pool unavailable"));
    return;
  }
  if (!pageShown(context) || !views().showRelayPool) return;
  views().showRelayPool(context, *channel->relayPoolUI);
}

void ChannelMenuPopup::_handleDetailsAction(const ChannelPtr& channel, QWidget* context) {
  if (!channel || !pageShown(context) || !views().showDetails) return;
  views().showDetails(channel, context);
}

void ChannelMenuPopup::_handleEditAction(const ChannelPtr& channel, QWidget* context) {
  // Logged ahead of the checks in the next method, so the tap leaves a trace even when no sheet
  // opens.
  logAction(QStringLiteral("Edit channel: "), channel);
  _showEditChannelBottomSheet(channel, context);
}

void ChannelMenuPopup::_showEditChannelBottomSheet(const ChannelPtr& channel, QWidget* context) {
  if (!channel || !pageShown(context) || !views().edit) return;
  // The view is created only once the checks have passed. Nothing waits for this sheet to close,
  // unlike the tags sheet, which has work to do afterwards.
  StyledSheetContainer::show(context, views().edit(channel, {}, {}, std::nullopt));
}

void ChannelMenuPopup::_handleShareAction(const ChannelPtr& channel, QWidget* context) {
  logAction(QStringLiteral("Share channel: "), channel);
  _showShareChannelBottomSheet(channel, context);
}

void ChannelMenuPopup::_showShareChannelBottomSheet(const ChannelPtr& channel, QWidget* context) {
  if (!channel || !pageShown(context) || !views().share) return;
  StyledSheetContainer::show(context, views().share(channel, {}));
}

void ChannelMenuPopup::_handleTagsAction(const ChannelPtr& channel, QWidget* context,
                                         const std::optional<ChannelList>& allChannels) {
  logAction(QStringLiteral("Edit tags for channel: "), channel);
  // Only a missing list stops here. An empty list still opens the sheet, just without tags
  // gathered from other channels.
  if (!allChannels) {
    Zlog::log()->warning(kTag + QStringLiteral("No channel list provided for tags dialog"));
    GlobalUIAlert::showWarning(QStringLiteral("Unable to show tags"));
    return;
  }
  _showTagsChannelBottomSheet(channel, context, *allChannels);
}

// The parameters are taken by value because the coroutine outlives the menu lambda that started
// it: references would dangle after the first co_await.
QCoro::Task<> ChannelMenuPopup::_showTagsChannelBottomSheet(ChannelPtr channel,
                                                            QPointer<QWidget> context,
                                                            ChannelList allChannels) {
  if (!channel || !pageShown(context)) co_return;
  // Must be read before the sheet opens, since Save writes to this same channel object. Absent
  // tags and an empty text both become "", so moving between those two is no change. Removing the
  // only tag from "Work" gives "" afterwards, which differs and is stored.
  const QString before = channel->tags.value_or(QString());
  co_await StyledSheetContainer::show(context, new ChannelTagsSelectorW(channel, allChannels));
  // The sheet set the view model's tags on Save; only a changed text is stored.
  const QString after = channel->tags.value_or(QString());
  if (after == before) co_return;
  // _handleTagsAction drops the Task, so no caller would receive an exception from the save; it is
  // caught and logged here.
  try {
    co_await AppActionsUI::saveChannelTags(channel, after);
    Zlog::log()->info(kTag + QStringLiteral("Tags saved for channel: ") + nameOf(channel));
  } catch (const std::exception& e) {
    Zlog::log()->error(kTag + QStringLiteral("Error saving tags: ") + QString::fromUtf8(e.what()));
  }
}

void ChannelMenuPopup::_handleMessagesAction(const ChannelPtr& channel, QWidget* context) {
  logAction(QStringLiteral("Messages: "), channel);
  _showMessagesBottomSheet(channel, context);
}

void ChannelMenuPopup::_showMessagesBottomSheet(const ChannelPtr& channel, QWidget* context) {
  if (!channel || !pageShown(context)) return;
  MessagesSheetW::showAsSheet(context, channel);
}

// By value, so the channel stays alive across the co_await even after the menu and its lambdas are
// gone.
QCoro::Task<> ChannelMenuPopup::_handleStarAction(ChannelPtr channel) {
  if (!channel) co_return;
  logAction(QStringLiteral("Star channel: "), channel);
  bool starred = false;
  try {
    // The result is the state after the toggle: true leads to "Channel starred", false to "Channel
    // unstarred". A failure leaves through the catch, so neither message follows it.
    starred = co_await AppActionsUI::toggleStarredTag(channel);
  } catch (const std::exception& e) {
    // The toggle has shown its own alert.
    Zlog::log()->error(kTag + QStringLiteral("Error toggling starred tag: ") +
                       QString::fromUtf8(e.what()));
    co_return;
  }
  GlobalUIAlert::showInfo(
      starred ? QStringLiteral("Channel starred") : QStringLiteral("Channel unstarred"),
      kStarAlert);
  Zlog::log()->info(kTag + QStringLiteral("Starred tag toggled for channel: ") + nameOf(channel) +
                    QStringLiteral(", isStarred: ") +
                    (starred ? QStringLiteral("true") : QStringLiteral("false")));
}

QCoro::Task<> ChannelMenuPopup::_handleDeleteAction(ChannelPtr channel, QPointer<QWidget> context) {
  if (!channel) co_return;
  logAction(QStringLiteral("Delete channel: "), channel);
  if (!pageShown(context) || !views().showDelete) co_return;
  // Awaiting keeps this coroutine's copy of the channel pointer, and with it the channel, alive
  // until the delete view has finished.
  co_await views().showDelete(channel, context);
}

}  // namespace tzm
