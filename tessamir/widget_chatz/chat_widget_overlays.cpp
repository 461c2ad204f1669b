// The column's overlays: what each open kind shows, the menu's entries, the alias and reaction
// openers, the edit and tags hand-over, the star toggle and the delete's leave.
#include <qcoro/qcorotask.h>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/notify/dynamic_messages_notify.h"
#include "tessamir/notify/row_options.h"
#include "tessamir/theme/chat_columns.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/ui_utilz/page_context.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir/widget_chatz/channel_tags_selector_w.h"
#include "tessamir/widget_chatz/chat_column_channel_views.h"
#include "tessamir/widget_chatz/chat_column_overlay_alias.h"
#include "tessamir/widget_chatz/chat_column_overlay_delete.h"
#include "tessamir/widget_chatz/chat_column_overlay_layer.h"
#include "tessamir/widget_chatz/chat_column_overlay_menu.h"
#include "tessamir/widget_chatz/chat_column_overlay_mood.h"
#include "tessamir/widget_chatz/chat_column_overlay_reaction.h"
#include "tessamir/widget_chatz/chat_column_overlay_reaction_details.h"
#include "tessamir/widget_chatz/chat_composer.h"
#include "tessamir/widget_chatz/chat_widget.h"
#include "tessamir/widget_chatz/messages_sheet_w.h"
#include "tessamir/widgetz/dynamic_list_widget.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir/widgetz/styled_sheet_container.h"
#include "tessamir_core/bloc/channel_state_ui.h"

namespace tzm {

// Shorthand for callers that set only the somebody and the options flag; cannotClose keeps the
// default of AliasSetup.
void ChatWidgetState::showAliasSetupOverlay(const std::shared_ptr<ChannelStateUI>& channel,
                                            const std::shared_ptr<SomebodyStateUI>& somebody,
                                            bool showAliasOptions) {
  showAliasSetupOverlay(channel,
                        AliasSetup{.showAliasOptions = showAliasOptions, .somebody = somebody});
}

// The openers write their arguments into the shared overlay state first and show the kind last,
// because _buildOverlay reads them back from that state. All four alias fields are written here,
// so none is left from an earlier opening. The channel may be null: _buildOverlay then takes the
// column's own.
void ChatWidgetState::showAliasSetupOverlay(const std::shared_ptr<ChannelStateUI>& channel,
                                            AliasSetup setup) {
  ChatOverlayState& s = _overlays->state();
  s.aliasChannel = channel;
  s.aliasSomebody = std::move(setup.somebody);
  s.aliasCannotClose = setup.cannotClose;
  s.aliasShowOptions = setup.showAliasOptions;
  _overlays->_showOverlay(ChatOverlayType::aliasSelector);
}

// Position and message are both needed: _buildOverlay returns no widget for the reaction menu when
// either is missing.
void ChatWidgetState::showReactionOverlay(const std::shared_ptr<ChannelStateUI>& channel,
                                          QPoint tapPosition,
                                          const std::shared_ptr<MsgDataUI>& message) {
  ChatOverlayState& s = _overlays->state();
  s.reactionChannel = channel;
  s.reactionPosition = tapPosition;
  s.reactionMessage = message;
  _overlays->_showOverlay(ChatOverlayType::reactionMenu);
}

void ChatWidgetState::_showReactionDetailsOverlay(const QString& emoji,
                                                  const QStringList& members) {
  ChatOverlayState& s = _overlays->state();
  s.reactionEmoji = emoji;
  s.reactionMembers = members;
  _overlays->_showOverlay(ChatOverlayType::reactionDetails);
}

// Leaves the edit sheet for the tags selector. The form values typed so far are kept in the state,
// and returnAfterTags tells the selector's close handler to come back to the edit sheet instead of
// saving the tags and hiding the overlay.
void ChatWidgetState::_onEditChannelOpenTags(const OrderedVariantMap& formValues) {
  ChatOverlayState& s = _overlays->state();
  s.editFormValues = formValues;
  s.returnAfterTags = true;
  _overlays->_showOverlay(ChatOverlayType::tagsSelector);
}

void ChatWidgetState::_onTagsSelectorReturnToEdit() {
  // Cleared before the switch, so that a selector opened on its own later saves and hides on close
  // instead of landing in the edit sheet.
  _overlays->state().returnAfterTags = false;
  _overlays->_showOverlay(ChatOverlayType::editChannel);
  // The edit sheet was built from the kept values; they go after this frame.
  uiSingleShot(std::chrono::milliseconds(0), this,
               [this] { _overlays->state().editFormValues.reset(); });
}

// Flips the option from its present value, then notifies the rows; a column without dynNotify only
// stores the option.
void ChatWidgetState::_toggleShowDetails() {
  const bool shown = rowoptions::showDetails(_rowOptions);
  putRowOption(rowoptions::kShowDetails, !shown);
  if (_widget.dynNotify) _widget.dynNotify->notify();
}

void ChatWidgetState::_toggleStar() {
  // The channel is a parameter and not a capture: parameters are copied into the coroutine's
  // frame, while captures live in the lambda object, a temporary that is gone once the first
  // suspension returns here. The copied pointer also keeps the channel alive until the toggle
  // ends.
  [](std::shared_ptr<ChannelStateUI> channel) -> QCoro::Task<> {
    bool starred = false;
    try {
      starred = co_await AppActionsUI::toggleStarredTag(channel);
    } catch (const std::exception&) {
      co_return;  // reported by the toggle itself
    }
    // Only the alert follows: it needs nothing of the column.
    GlobalUIAlert::showInfo(starred ? QStringLiteral("Channel starred")
                                    : QStringLiteral("Channel unstarred"),
                            kStarAlert);
  }(_widget.channelStateUI);
}

void ChatWidgetState::_onChannelDeleted() {
  _overlays->_hideOverlay();
  Navigator* navigator = Navigator::of(this);
  // Pops only while this column's own route is the current one, since pop() would otherwise close
  // another page lying on top. Where nothing can be popped, only the overlay goes away.
  if (navigator && navigator->currentRoute() == routeOf(this) && navigator->canPop()) {
    navigator->pop();
  }
}

// Builds the widget for the open kind, or returns null when the kind is none, its data is missing
// from the state or its view is not installed. Callbacks that reach back to the column go through
// a QPointer, because a child widget or a late event may call them after the column is gone.
QWidget* ChatWidgetState::_buildOverlay(const ChatOverlayState& s) {
  const std::shared_ptr<ChannelStateUI>& channel = _widget.channelStateUI;
  auto close = [p = QPointer(this)] {
    if (p) p->_overlays->_hideOverlay();
  };
  auto sheet = [](QWidget* child) { return new StyledSheetContainer(child); };
  const ChatColumnChannelViews& views = ChatColumnChannelViews::installed();
  // Another overlay took the single export card's place: its bubble hears cancel.
  if (s.kind != ChatOverlayType::attachmentExport) _completeExportWithCancel();
  // The export check above stands before the switch, so it also runs for none and for kinds that
  // end up without a widget.
  switch (s.kind) {
    case ChatOverlayType::none:
      return nullptr;
    case ChatOverlayType::channelDetails:
      if (!views.details) return nullptr;
      return views.details(channel, s.somebodyFirst, s.somebodyExpanded, s.detailsExpanded, close);
    case ChatOverlayType::moodSelector:
      return new ChatColumnOverlayMood(
          channel ? channel->channelStyle.styleData.moodLabels : QStringList(),
          [p = QPointer(this)](const QString& label, const QString& emoji) {
            if (!p) return;
            ChatComposerField* field = p->composerField();
            // Moving the cursor to the end first drops any selection, which insertPlainText would
            // otherwise replace, and makes the mood land after the text already typed. Label and
            // emoji are joined without a space.
            field->moveCursor(QTextCursor::End);
            field->insertPlainText(label + emoji);
            field->moveCursor(QTextCursor::End);
            field->clearFocus();
          },
          close);
    case ChatOverlayType::editChannel: {
      if (!views.edit) return nullptr;
      ChatColumnChannelViews::OpenTags openTags;
      // Measured on the whole window, not on this column. Below two columns openTags stays an
      // empty function, and that is what the edit view receives.
      if (calculateChatColumns(window()->width()) >= 2) {
        openTags = [p = QPointer(this)](const OrderedVariantMap& values) {
          if (p) p->_onEditChannelOpenTags(values);
        };
      }
      // editFormValues is set when the user comes back from the tags selector, so the sheet starts
      // from what was typed before.
      return sheet(views.edit(channel, close, openTags, s.editFormValues));
    }
    case ChatOverlayType::shareChannel:
      if (!views.share) return nullptr;
      return sheet(views.share(channel, close));
    case ChatOverlayType::tagsSelector: {
      if (!channel) return nullptr;
      // Opened on its own (not from the edit sheet) a changed tags text is stored on close, as
      // the chat-space column does: a view model change alone would be lost at the next start.
      const QString before = channel->tags.value_or(QString());
      return sheet(new ChannelTagsSelectorW(
          channel, ConnectionStateUI::instance().channelStates, std::nullopt,
          [p = QPointer(this), channel, before] {
            if (!p) return;
            // On the way back to the edit sheet nothing is saved here; the changed tags stay on
            // the channel object.
            if (p->_overlays->state().returnAfterTags) {
              p->_onTagsSelectorReturnToEdit();
              return;
            }
            const QString after = channel->tags.value_or(QString());
            // Missing tags and empty tags both read as an empty string, so going from unset to
            // empty stores nothing.
            if (after != before) {
              // Channel and text are passed as parameters so that they live in the coroutine's
              // frame after this handler has returned.
              [](std::shared_ptr<ChannelStateUI> c, QString tags) -> QCoro::Task<> {
                try {
                  co_await AppActionsUI::saveChannelTags(c, tags);
                } catch (const std::exception&) {
                  // reported by the save itself
                }
              }(channel, after);
            }
            // Runs without waiting for a save that is still under way.
            p->_overlays->_hideOverlay();
          }));
    }
    case ChatOverlayType::channelMenu: {
      if (!s.menuPosition) return nullptr;
      ChannelMenuCallbacks callbacks;
      // Makes a menu callback that replaces the menu with another overlay kind. The arguments are
      // captured by value because the callback runs long after this function has returned.
      auto switchTo = [p = QPointer(this)](ChatOverlayType kind, bool somebodyFirst = false,
                                            bool somebodyExpanded = true,
                                            bool detailsExpanded = false) {
        return [p, kind, somebodyFirst, somebodyExpanded, detailsExpanded] {
          if (p) p->_overlays->_switchOverlay(kind, somebodyFirst, somebodyExpanded,
                                              detailsExpanded);
        };
      };
      // The one entry that overrides the defaults: somebodyFirst false, somebodyExpanded false,
      // detailsExpanded true.
      callbacks.onDetails = switchTo(ChatOverlayType::channelDetails, false, false, true);
      callbacks.onSettings = switchTo(ChatOverlayType::editChannel);
      callbacks.onShare = switchTo(ChatOverlayType::shareChannel);
      callbacks.onTags = switchTo(ChatOverlayType::tagsSelector);
      callbacks.onShowRelayPool = switchTo(ChatOverlayType::relayPoolDetails);
      callbacks.onMessages = switchTo(ChatOverlayType::messages);
      // The star and the details entry act on the channel and the rows and switch to no other
      // overlay.
      callbacks.onToggleStar = [p = QPointer(this)] {
        if (p) p->_toggleStar();
      };
      callbacks.onShowAllDetails = [p = QPointer(this)] {
        if (p) p->_toggleShowDetails();
      };
      callbacks.onDelete = switchTo(ChatOverlayType::deleteConfirm);
      return new ChatColumnOverlayMenu(s.menuPosition, channel, this, close, callbacks);
    }
    case ChatOverlayType::deleteConfirm:
      return new ChatColumnOverlayDelete(channel, close, [p = QPointer(this)] {
        if (p) p->_onChannelDeleted();
      });
    case ChatOverlayType::aliasSelector: {
      // A copy of the pointer, not a reference into the state, whose aliasChannel the last
      // callback below resets.
      const std::shared_ptr<ChannelStateUI> aliasChannel = s.aliasChannel ? s.aliasChannel
                                                                          : channel;
      if (!aliasChannel) return nullptr;
      return new ChatColumnOverlayAlias(aliasChannel, s.aliasSomebody, s.aliasCannotClose,
                                        s.aliasShowOptions, close, [p = QPointer(this)] {
                                          if (!p) return;
                                          // With the channel dropped, a later alias overlay that
                                          // names none falls back to the column's channel.
                                          p->_overlays->state().aliasChannel.reset();
                                          p->_overlays->state().aliasSomebody.reset();
                                        });
    }
    case ChatOverlayType::reactionDetails:
      // Tests only that both were set; the contents are not looked at.
      if (!s.reactionEmoji || !s.reactionMembers) return nullptr;
      return new ChatColumnOverlayReactionDetails(*s.reactionEmoji, *s.reactionMembers, close);
    case ChatOverlayType::relayPoolDetails:
      // All three are needed: a channel, its relay pool, which is dereferenced below, and an
      // installed view.
      if (!channel || !channel->relayPoolUI || !views.relayPool) return nullptr;
      return views.relayPool(*channel->relayPoolUI, close);
    case ChatOverlayType::messages:
      return sheet(new MessagesSheetW(channel, close));
    case ChatOverlayType::reactionMenu: {
      if (!s.reactionPosition || !s.reactionMessage) return nullptr;
      ChatColumnOverlayReaction::Callbacks callbacks;
      callbacks.expandedChanged = [p = QPointer(this)](bool expanded) {
        if (!p) return;
        // Kept in the state as well as in the live widget, so that a rebuilt reaction menu starts
        // with the same expansion. The cast guards against another overlay having become the
        // content by then.
        p->_overlays->state().reactionExpanded = expanded;
        if (auto* r = qobject_cast<ChatColumnOverlayReaction*>(p->_overlays->content())) {
          r->setExpanded(expanded);
        }
      };
      callbacks.close = close;
      // Message and chat are captured by value: the state may hold another message, or none, when
      // share is tapped.
      callbacks.share = [p = QPointer(this), message = s.reactionMessage,
                         chat = s.reactionChannel] {
        if (p) p->_openBulkExportSheetForMsg(message, chat);
      };
      return new ChatColumnOverlayReaction(*s.reactionPosition, s.reactionMessage,
                                           s.reactionChannel, s.reactionExpanded,
                                           _overlays->animation(), std::move(callbacks), this);
    }
    case ChatOverlayType::attachmentPicker:
    case ChatOverlayType::attachmentProgress:
    case ChatOverlayType::attachmentExport:
    case ChatOverlayType::attachmentBulkExport:
      return _buildAttachmentOverlay(s);
  }
  // Each case above returns, so only a kind without a case of its own gets here.
  return nullptr;
}

}  // namespace tzm
