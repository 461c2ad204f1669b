/*
 * Reduces a link to one word, lets that word pick a branch, and carries the branch out through the
 * page's Navigator. An invite code takes the longest path, through a loading dialog and a
 * confirmation page, and meets the channel path once the person has joined. From there a uuid is
 * looked up in ConnectionStateUI and opened by column count. The methods keep no state of their
 * own: what they change lives in AppState and on the route stack. The context travels as a
 * QPointer because its page can be destroyed during any wait.
 */
#include "tessamir/channelz/deep_link_handler.h"

#include <QWidget>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/channelz/channel_ui_results.h"
#include "tessamir/channelz/invite_confirmation_page.h"
#include "tessamir/channelz/invite_loading_dialog.h"
#include "tessamir/mixins/alert_capable_mixin.h"
#include "tessamir/theme/chat_columns.h"
#include "tessamir/ui_utilz/media_query.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/ui_utilz/page_context.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

LoggerPtr log() { return Zlog::log(); }

QString orNull(const std::optional<QString>& text) {
  return text ? *text : QStringLiteral("null");
}

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Turns a missing navigator into an exception, so callers can chain on the result and leave the
// failure to their own catch block.
Navigator* navigatorOf(QWidget* context) {
  Navigator* navigator = Navigator::of(context);
  if (!navigator) throw std::runtime_error("no navigator holds the context");
  return navigator;
}

}  // namespace

QCoro::Task<> DeepLinkHandler::handle(DeepLinkArgsData data, QPointer<QWidget> context) {
  log()->info(QStringLiteral("[DLH] Handling deep link: page=") + orNull(data.page) +
              QStringLiteral(", channelId=") + channelIdForLog(data.channelId) +
              QStringLiteral(", relayId=") + orNull(data.relayId) +
              QStringLiteral(", inviteCode=") + inviteCodeForLog(data.inviteCode));
  // Checked before any work, since the page may have gone between the link's arrival and this
  // call.
  if (!isMounted(context)) {
    log()->warning(QStringLiteral("[DLH] BuildContext no longer mounted, skipping navigation"));
    co_return;
  }
  // A null string stands for "no failure"; text set in the catch block is what triggers the log
  // after it.
  QString error;
  try {
    co_await _navigateToPage(std::move(data), context);
  } catch (...) {
    error = errorText(std::current_exception());
  }
  // C++ exceptions carry no stack trace: the line after the error stays empty.
  if (!error.isNull()) {
    log()->error(QStringLiteral("[DLH] Error handling deep link: ") + error +
                 QStringLiteral("\n"));
  }
}

// A code outranks the page: page "settings" with a code gives "invite". Just an absent page falls
// back to "channel"; a page that is present but empty stays empty and ends in the unknown branch.
QString DeepLinkHandler::targetWord(const DeepLinkArgsData& data) {
  if (data.inviteCode) return QStringLiteral("invite");
  return data.page.value_or(QStringLiteral("channel"));
}

// Arguments are taken by value because a coroutine outlives its caller's expressions; references
// could dangle after the first suspension.
QCoro::Task<> DeepLinkHandler::_navigateToPage(DeepLinkArgsData data, QPointer<QWidget> context) {
  const QString word = targetWord(data);
  log()->info(QStringLiteral("[DLH] Navigating to: ") + word + QStringLiteral(" (channelId=") +
              channelIdForLog(data.channelId) + QStringLiteral(", inviteCode=") +
              inviteCodeForLog(data.inviteCode) + QLatin1Char(')'));
  QString error;
  try {
    // Matching ignores case, so "Settings" and "settings" take the same branch, while the log
    // keeps the spelling received.
    const QString lower = word.toLower();
    if (lower == QLatin1String("invite")) {
      // Reached when the page itself is "invite" but the link carries no code.
      if (!data.inviteCode) {
        log()->warning(QStringLiteral("[DLH] Invite page but no code provided"));
      } else {
        // Nobody awaits this task, so an exception from it could reach no one here; the method
        // catches and reports its own. It owns its copy of the code, which lets it outlive this
        // frame.
        _handleInviteCode(*data.inviteCode, context);  // runs on after the link is handled
      }
    } else if (lower == QLatin1String("channel")) {
      if (!data.channelId) {
        log()->warning(QStringLiteral("[DLH] No channelId provided, navigating to channel list"));
      } else {
        co_await _navigateToChannel(*data.channelId, context);
      }
    } else if (lower == QLatin1String("relay")) {
      _navigateToRelayList(context);
    } else if (lower == QLatin1String("settings")) {
      _navigateToSettings(context);
    } else {
      log()->warning(QStringLiteral("[DLH] Unknown page: ") + word +
                     QStringLiteral(", defaulting to channel list"));
    }
  } catch (...) {
    error = errorText(std::current_exception());
  }
  if (!error.isNull()) log()->error(QStringLiteral("[DLH] Navigation error: ") + error);
}

QCoro::Task<> DeepLinkHandler::_handleInviteCode(QString code, QPointer<QWidget> context) {
  log()->info(QStringLiteral("[DLH] Processing invite code: ") + inviteCodeForLog(code));
  QString error;
  try {
    // A slot shared with the loader: it is handed over empty before the dialog opens, and the
    // channel is read from it after the dialog reports success.
    auto offered = std::make_shared<std::shared_ptr<ChannelStateUI>>();
    const std::optional<InviteLoadingData> loaded =
        co_await showInviteLoadingDialog(context, sharedChannelLoader(code, offered));
    // Both a dialog closed without a result and a result other than success end the flow here.
    if (!loaded || loaded->result != InviteLoadingResult::success) {
      // The dialog has shown why.
      log()->error(QStringLiteral("[DLH] This should already be handled, Error handling: ") +
                   inviteLoadingText(loaded));
      co_return;
    }
    std::shared_ptr<ChannelStateUI> channel = *offered;
    // The wait for the dialog may have outlasted the page, so the context is tested again before
    // it is used for a push.
    if (!channel || !isMounted(context)) co_return;
    // The page builder captures the shared pointer by value, which keeps the channel alive for as
    // long as the builder exists.
    RouteResult route = navigatorOf(context)->push(std::make_unique<PageRoute>(
        QString(), QVariant(), [channel] { return new InviteConfirmationPage(channel, false); }));
    const QVariant answer = co_await route;
    // Validity must be tested apart from the value: an invalid QVariant converts to 0, which would
    // otherwise pass for whichever choice has that number.
    const bool answered = answer.isValid();
    const auto choice = static_cast<InviteConfirmationResult>(answer.toInt());
    log()->info(QStringLiteral("[DLH] InviteConfirmationPage result: ") +
                (answered ? QString::fromLatin1(toString(choice)) : QStringLiteral("null")));
    if (answered && choice == InviteConfirmationResult::joined) {
      // Goes back through the uuid lookup, so the chat opens on the instance the connection store
      // holds. Failures in there are caught there and don't raise the joining alert below.
      co_await _navigateToChannel(QString(channel->uuid), context);
    }
  } catch (...) {
    error = errorText(std::current_exception());
  }
  if (!error.isNull()) {
    log()->error(QStringLiteral("[DLH] Error handling invite code: ") + error);
    GlobalUIAlert::showError(kErrorJoining + error, kErrorAlertDuration);
  }
}

QCoro::Task<> DeepLinkHandler::_navigateToChannel(QString uuid, QPointer<QWidget> context) {
  QString error;
  try {
    std::shared_ptr<ChannelStateUI> channel = ConnectionStateUI::instance().getChannelByUuid(uuid);
    if (!channel) {
      log()->warning(QStringLiteral("[DLH] Channel not found by UUID: ") + channelIdForLog(uuid));
      GlobalUIAlert::showError(kChannelNotFound, kNotFoundAlertDuration);
    } else {
      co_await _navigateToChannelState(channel, context);
    }
  } catch (...) {
    error = errorText(std::current_exception());
  }
  if (!error.isNull()) log()->error(QStringLiteral("[DLH] Error navigating to channel: ") + error);
}

QCoro::Task<> DeepLinkHandler::_navigateToChannelState(std::shared_ptr<ChannelStateUI> channel,
                                                       QPointer<QWidget> context) {
  // Must come first: the width, the route and the navigator are all looked up from the context.
  if (!isMounted(context)) co_return;
  QString error;
  try {
    AppState& state = AppState::instance();
    // The media query's size wins; the width of the top-level window is the fallback when there is
    // none.
    const std::optional<MediaQueryData> media = MediaQuery::of(context);
    const int width = media ? media->size.width() : context->window()->width();
    const int columns = calculateChatColumns(width);
    const bool multi = columns > 1;
    Route* route = routeOf(context);
    const QString currentRoute = route && !route->name().isEmpty() ? route->name()
                                                                   : QStringLiteral("null");
    log()->info(QStringLiteral("[DLH] _navigateToChannelState: width=") + QString::number(width) +
                QStringLiteral("px, columns=") + QString::number(columns) +
                QStringLiteral(", isMultiColumn=") + flag(multi) +
                QStringLiteral(", currentRoute=") + currentRoute);
    // Columns count from zero, so with three columns the channel goes to index 2 and the first two
    // keep their place.
    const int last = columns - 1;
    Navigator* navigator = navigatorOf(context);
    if (multi && currentRoute == AlertCapableMixin::kResponsiveRoute) {
      log()->info(QStringLiteral("[DLH] Already on ChatResponsivePage, updating last column (") +
                  QString::number(last) + QLatin1Char(')'));
      // The page is already showing, so the column is swapped in place and the route stack is left
      // alone. Notifying comes last, after the messages have loaded, so listeners don't redraw too
      // early. The context isn't touched after the wait, hence no second mounted check.
      state.setColumnChannel(last, channel);
      co_await AppActionsUI::ensureChannelMessagesLoaded(channel);
      AppActionsUI::syncActiveViewingChannels();
      state.appStateNotify->notify();
    } else if (multi) {
      log()->info(
          QStringLiteral("[DLH] Navigating to ChatResponsivePage, setting channel in last column (") +
          QString::number(last) + QLatin1Char(')'));
      // The columns are set up before the last one is filled, and both happen before the push, so
      // the new page finds its state ready. The predicate accepts no route, so none of the earlier
      // ones is kept.
      state.initChatColumns(columns);
      state.setColumnChannel(last, channel);
      navigator->pushNamedAndRemoveUntil(AlertCapableMixin::kResponsiveRoute,
                                         [](const Route*) { return false; });
    } else {
      log()->info(QStringLiteral("[DLH] Single-column mode, navigating to ChatPage"));
      // With this channel already current and its notifier present, a reload is enough; pushing
      // would replace the page the person is reading.
      if (state.currentChannel && state.currentChannel->dbid == channel->dbid &&
          state.messagesNotify) {
        log()->info(QStringLiteral("[DLH] Already viewing channel ") +
                    QString::number(channel->dbid) + QStringLiteral("; refreshing messages only"));
        co_await AppActionsUI::ensureChannelMessagesLoaded(channel);
        AppActionsUI::notifyUI(channel);
      } else {
        // Tested before any state changes, so a missing builder leaves the current channel as it
        // was.
        const auto& build = LayoutSwitchPages::instance().chatPage;
        if (!build) throw std::runtime_error("no chat page to show");
        // The notifier gets the channel's messages before the push, so the page is built with a
        // filled list.
        std::shared_ptr<DynamicMessagesNotify> notify = state.newDynamicMessagesNotify();
        AppActionsUI::viewChannel(channel);
        notify->setList(channel->messages());
        // Keeps the bottom route and drops those between: a stack of home and settings becomes
        // home and chat. With an empty stack the pointer is null and matches no route.
        const QList<Route*> routes = navigator->routes();
        Route* first = routes.isEmpty() ? nullptr : routes.first();
        navigator->pushAndRemoveUntil(
            std::make_unique<PageRoute>(QString(), QVariant(),
                                        [build, notify, channel] { return build(notify, channel); }),
            [first](const Route* r) { return r == first; });
      }
    }
  } catch (...) {
    error = errorText(std::current_exception());
  }
  if (!error.isNull()) {
    log()->error(QStringLiteral("[DLH] Error navigating to channel state: ") + error +
                 QStringLiteral("\n"));
  }
}

// Runs without a wait since the mounted check in handle, so the context needs no new test.
void DeepLinkHandler::_navigateToRelayList(QWidget* context) {
  try {
    navigatorOf(context)->pushNamed(QStringLiteral("/RelayListPage"));
  } catch (...) {
    log()->error(QStringLiteral("[DLH] Error navigating to relay list: ") +
                 errorText(std::current_exception()));
  }
}

void DeepLinkHandler::_navigateToSettings(QWidget* context) {
  try {
    navigatorOf(context)->pushNamed(QStringLiteral("/settings"));
  } catch (...) {
    log()->error(QStringLiteral("[DLH] Error navigating to settings: ") +
                 errorText(std::current_exception()));
  }
}

}  // namespace tzm
