/*
 * Runs one chat column: the message list fills it, with the header, the composer footer and any
 * open overlay stacked above. Scrolling updates position flags in the ChatWidgetController, and
 * rebuild() carries those flags and the chat's read-only state into the header and footer, then
 * places the parts by hand. Rows reach back to the column through the row options, a map of the
 * channel and callbacks that a new list receives. setWidget() takes new inputs and replaces the
 * list only when the rows or the controller differ.
 */
#include "tessamir/widget_chatz/chat_widget.h"

#include <QApplication>
#include <QEvent>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/chat_widget_controller.h"
#include "tessamir/notify/dynamic_messages_notify.h"
#include "tessamir/notify/row_options.h"
#include "tessamir/ui_utilz/ui_clock.h"
#include "tessamir/ui_utilz/ui_runtime.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir/widget_chatz/chat_circle_button.h"
#include "tessamir/widget_chatz/chat_column_header.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widget_chatz/chat_column_overlay_layer.h"
#include "tessamir/widget_chatz/chat_composer.h"
#include "tessamir/widget_chatz/chat_composer_footer.h"
#include "tessamir/widget_chatz/chat_widget_emoji.h"
#include "tessamir/widgetz/dynamic_list_widget.h"
#include "tessamir/widgetz/list_scroll_controller.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

// The order matters: the row options are filled before makeList() copies them into the list, and
// the header, footer and overlay layer exist before rebuild() uses them. A missing controller or
// scroll controller is replaced by one made here, the scroll controller being a child of this
// widget.
ChatWidgetState::ChatWidgetState(ChatWidget widget, QWidget* parent)
    : QWidget(parent), _widget(std::move(widget)) {
  setObjectName(QStringLiteral("chat-column"));
  if (!_widget.controller) _widget.controller = std::make_shared<ChatWidgetController>();
  if (!_widget.controller->scrollController) {
    _ownScroll = new ListScrollController(this);
    _widget.controller->scrollController = _ownScroll;
  }

  putRowOption(rowoptions::kChannelStateUI, QVariant::fromValue(_widget.channelStateUI));
  // A row may hold this callback after the column is destroyed; the QPointer is null by then and
  // the call does nothing.
  putRowOption(rowoptions::kShowAttachmentProgress,
               QVariant::fromValue(rowoptions::ShowAttachmentProgress(
                   [p = QPointer(this)](std::shared_ptr<MsgDataAttachments> attachments,
                                        std::optional<QString> transferKey,
                                        std::shared_ptr<MsgDataUI> message) {
                     if (p) {
                       p->_showAttachmentProgressOverlay(std::move(attachments),
                                                         std::move(transferKey),
                                                         std::move(message));
                     }
                   })));
  putRowOption(rowoptions::kShowAttachmentExport,
               QVariant::fromValue(rowoptions::ShowAttachmentExport(
                   [p = QPointer(this)](std::shared_ptr<AttachmentMeta> attachment) {
                     // A column gone answers at once.
                     if (!p) return OneShot<AttachmentExportResult>::ready({});
                     return p->_showAttachmentExportOverlay(std::move(attachment));
                   })));
  putRowOption(rowoptions::kShowReactionDetails,
               QVariant::fromValue(rowoptions::ShowReactionDetails(
                   [p = QPointer(this)](const QString& emoji, const QStringList& names) {
                     if (p) p->_showReactionDetailsOverlay(emoji, names);
                   })));

  makeList();

  _header = new ChatColumnHeader(this);
  _header->personButton()->setOnTap([this](QPoint) {
    _overlays->_showOverlay(ChatOverlayType::channelDetails, std::nullopt, true);
  });
  _header->menuButton()->setOnTap(
      [this](QPoint global) { _overlays->_showOverlay(ChatOverlayType::channelMenu, global); });
  _header->menuButton()->setOnLongPress([this] { _toggleShowDetails(); });

  _footer = new ChatComposerFooter(this);
  ChatComposerField* field = composerField();
  field->onSubmit = [this] {
    sendMsgPressed();
    // sendMsgPressed() returns early on an empty field, so this call makes a submit scroll to the
    // newest row even then.
    if (controller()) controller()->scrollToBottom();
  };
  field->onFocusChanged = [this](bool focused) {
    if (focused) {
      onTextFieldFocused();
    } else {
      onTextFieldUnfocused();
    }
  };
  _footer->expanded()->onSend = [this] { sendMsgPressed(); };

  _overlays = new ChatColumnOverlayLayer(
      this, [this](const ChatOverlayState& state) { return _buildOverlay(state); });
  _overlays->onReset = [this] {
    // Whatever closed the single export card, the bubble waiting on it hears cancel.
    _completeExportWithCancel();
    rebuild();
  };

  // Relay and pool changes reach every view through the app state's notifier.
  if (AppState::exists() && AppState::instance().appStateNotify) {
    connect(AppState::instance().appStateNotify.get(), &ChangeNotifier::changed, this,
            [this] { _refreshOffline(); });
  }

  rebuild();
  layoutParts();
  _scheduleAliasCheck();
}

ChatWidgetState::~ChatWidgetState() {
  // A bubble waiting for the single export's answer gets one.
  _completeExportWithCancel();
  // The scroll controller is the host's and lives on.
  if (_listening) disconnect(_listening, nullptr, this, nullptr);
}

// Walks from the widget itself up through its parents and returns the nearest column, or null when
// there is none or `widget` is null.
ChatWidgetState* ChatWidgetState::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* state = qobject_cast<const ChatWidgetState*>(w)) {
      return const_cast<ChatWidgetState*>(state);
    }
  }
  return nullptr;
}

ChatComposerField* ChatWidgetState::composerField() const {
  return _footer->expanded()->field();
}

void ChatWidgetState::putRowOption(const char* key, const QVariant& value) {
  _rowOptions.insert(QString::fromLatin1(key), value);
  if (_list) _list->setRowOptions(_rowOptions);
}

void ChatWidgetState::makeList() {
  // A controller handed to setWidget() may come without a scroll controller; the first one has
  // been given its own in the constructor.
  if (!_widget.controller->scrollController) {
    _ownScroll = new ListScrollController(this);
    _widget.controller->scrollController = _ownScroll;
  }
  DynamicListWidget::Options options;
  options.controller = _widget.controller->scrollController;
  // Reversed: the list's bottom inset lies below the newest row, its top one above the oldest.
  options.listPadding = QMargins(0, _scrollPaddingTop, 0, _scrollPaddingBottom);
  options.reverse = true;
  options.options = _rowOptions;
  auto* list = new DynamicListWidget(_widget.dynNotify.get(), options, this);
  list->setObjectName(QStringLiteral("chat-list"));
  // Reading by keyboard: a click or Tab gives the list the keys that scroll it.
  list->setFocusPolicy(Qt::StrongFocus);
  // A scroll the person starts takes the focus away (an empty composer then collapses), but for
  // the list's own, which its keys need.
  connect(list, &DynamicListWidget::scrollStarted, this, [this, list] {
    QWidget* focused = QApplication::focusWidget();
    if (focused && focused != list && isAncestorOf(focused)) focused->clearFocus();
  });
  if (_list) {
    list->stackUnder(_list);
    _list->hide();
    // deleteLater() keeps the old list alive until control is back in the event loop, in case one
    // of its own signals led here.
    _list->deleteLater();
  }
  _list = list;
  _list->lower();
  // A child added to a parent already on screen stays hidden until show(). Its geometry comes from
  // layoutParts(), which both callers reach through rebuild().
  _list->show();
  listenTo(_widget.controller->scrollController);
}

// Keeps a single connection, since a second one to the same controller would run the handler twice
// for each offset change. A null `scroll` only ends the listening.
void ChatWidgetState::listenTo(ListScrollController* scroll) {
  if (_listening == scroll) return;
  if (_listening) disconnect(_listening, nullptr, this, nullptr);
  _listening = scroll;
  if (scroll) {
    connect(scroll, &ListScrollController::offsetChanged, this,
            [this] { _handleScrollStateChange(); });
  }
}

void ChatWidgetState::setWidget(ChatWidget widget) {
  if (!widget.controller) widget.controller = _widget.controller;
  // Two channel objects stand for the same chat when their dbid matches. If either is null the
  // pointers are compared, which gives a change only when the other is not null.
  const bool newChannel =
      widget.channelStateUI && _widget.channelStateUI
          ? widget.channelStateUI->dbid != _widget.channelStateUI->dbid
          : widget.channelStateUI != _widget.channelStateUI;
  const bool newRows = widget.dynNotify != _widget.dynNotify;
  const bool newController = widget.controller != _widget.controller;
  // A new object of the same chat space changes nothing here.
  if (!newChannel) widget.channelStateUI = _widget.channelStateUI;
  _widget = std::move(widget);
  if (newChannel) {
    // The channel goes into the map before makeList(), so a replacement list starts with the new
    // one.
    putRowOption(rowoptions::kChannelStateUI, QVariant::fromValue(_widget.channelStateUI));
  }
  if (newRows || newController) {
    makeList();
  } else {
    listenTo(_widget.controller->scrollController);
  }
  rebuild();
  if (newChannel) _scheduleAliasCheck();
}

// ---- layout

void ChatWidgetState::rebuild() {
  ++_rebuilds;
  const ChatWidgetController& flags = *_widget.controller;
  _header->setArrowLook(flags, [this] { _handleUpArrowPressed(); });

  const bool readOnly = _widget.channelStateUI && _widget.channelStateUI->isReadOnly;
  ChatComposerCollapsed* collapsed = _footer->collapsed();
  if (readOnly) {
    collapsed->setOnExpand({});
  } else {
    collapsed->setOnExpand([this] { _expandComposer(); });
  }
  ChatCircleButton* attachOrDown = collapsed->attachOrDown();
  attachOrDown->setIcon(KitIcons::glyph(flags.isAtBottom ? MaterialGlyph::attachFile
                                                        : MaterialGlyph::arrowDownward));
  // The button attaches a file at the newest row and scrolls back down elsewhere, so its handler
  // has to change together with its icon. A read-only chat gets no handler.
  if (readOnly) {
    attachOrDown->setOnTap({});
  } else if (flags.isAtBottom) {
    attachOrDown->setOnTap(
        [this](QPoint) { _overlays->_showOverlay(ChatOverlayType::attachmentPicker); });
  } else {
    attachOrDown->setOnTap([this](QPoint) {
      if (controller()) controller()->scrollToBottom();
    });
  }
  _footer->expanded()->setChatReadOnly(readOnly);
  _footer->setExpanded(_composerExpanded);
  _refreshOffline();
  layoutParts();
}

void ChatWidgetState::_refreshOffline() {
  const std::shared_ptr<ChannelStateUI>& channel = _widget.channelStateUI;
  // A missing channel or relay pool does not count as offline; only a known pool without a
  // connection does. When the mark stays as it was, the return below saves a new layout.
  const bool offline = channel && channel->relayPoolUI && !channel->relayPoolUI->isConnected;
  if (offline == _header->isOfflineShown()) return;
  _header->setOffline(offline);
  layoutParts();
}

void ChatWidgetState::layoutParts() {
  if (!_list) return;
  const QRect area = rect();
  _list->setGeometry(area);
  _header->setGeometry(ChatColumnHeader::kSide, ChatColumnHeader::kTop,
                       std::max(0, area.width() - 2 * ChatColumnHeader::kSide),
                       _header->sizeHint().height());
  // The footer hangs from the bottom edge: when its height hint grows from 50 to 90, its top moves
  // up by 40. The list keeps its full size behind it.
  const int footerHeight = _footer->sizeHint().height();
  _footer->setGeometry(_footerMarginHorizontal,
                       area.height() - _footerMarginVertical - footerHeight,
                       std::max(0, area.width() - 2 * _footerMarginHorizontal), footerHeight);
  // The order of the raise() calls sets the stacking: the footer over the header, and an open
  // overlay over both.
  _header->raise();
  _footer->raise();
  if (_overlays->isOpen()) _overlays->raise();
}

void ChatWidgetState::resizeEvent(QResizeEvent*) {
  layoutParts();
}

bool ChatWidgetState::event(QEvent* event) {
  // The parts are placed without a QLayout, so a child whose size hint changes is noticed through
  // this event and its geometry must be worked out again here.
  if (event->type() == QEvent::LayoutRequest) {
    // The composer grew or shrank.
    layoutParts();
    return true;
  }
  return QWidget::event(event);
}

// ---- composer

void ChatWidgetState::_expandComposer() {
  // rebuild() comes before setFocus(), because Qt gives the focus only to a widget that is
  // visible. Gaining it then runs onTextFieldFocused().
  _composerExpanded = true;
  rebuild();
  composerField()->setFocus(Qt::OtherFocusReason);
}

void ChatWidgetState::_collapseComposer() {
  if (!_composerExpanded) return;
  _composerExpanded = false;
  rebuild();
}

void ChatWidgetState::onTextFieldFocused() {
  rebuild();
}

void ChatWidgetState::onTextFieldUnfocused() {
  // A draft keeps the composer open. Text of blanks alone, such as "  ", trims to nothing and lets
  // it collapse, but stays in the field.
  if (composerField()->toPlainText().trimmed().isEmpty()) _collapseComposer();
}

std::shared_ptr<MsgDataUI> ChatWidgetState::_createMessage(const QString& text) const {
  // The caller must have checked that there is a channel. Its own member may be null, in which
  // case the sender's uuid is an empty string.
  const std::shared_ptr<SomebodyStateUI>& me = _widget.channelStateUI->me;
  MsgData data(text, ChatWidgetEmoji::_isEmojiOnly(text) ? MsgType::emoji_large : MsgType::text,
               me ? me->uuid : QString(),
               QDateTime::fromMSecsSinceEpoch(UiRuntime::clock().nowMs()).toLocalTime());
  auto message = std::make_shared<MsgDataUI>(std::move(data));
  message->me = true;
  message->sender = me;
  // Marked as sent before the sending has begun.
  message->isSent = true;
  message->sendFailed = false;
  return message;
}

void ChatWidgetState::sendMsgPressed() {
  // Sent exactly as typed: blanks and line breaks alone are a text message too.
  const QString text = composerField()->toPlainText();
  if (text.isEmpty() || !_widget.channelStateUI) return;
  // Not awaited: the message shows at once and carries its own outcome.
  AppActionsUI::sendMessageOut(_widget.channelStateUI, _createMessage(text));
  composerField()->clear();
  if (controller()) controller()->scrollToBottom();
}

// ---- scrolling

void ChatWidgetState::_handleScrollStateChange() {
  ChatWidgetController& c = *_widget.controller;
  ListScrollController* scroll = c.scrollController;
  if (!scroll) return;
  // The list is reversed: offset 0 is the newest row and the largest offset the oldest. With an
  // extent of 3000, nearTop holds from 3000 - kNearTopPx on; when the whole extent is below
  // kNearTopPx it holds at offset 0 too.
  const double offset = scroll->offset();
  const bool nearTop = offset >= scroll->maxScrollExtent() - kNearTopPx;
  bool changed = false;
  if (nearTop != c.isNearTop) {
    c.isNearTop = nearTop;
    changed = true;
    // Asks for older rows only on entering the zone near the top, not on every offset change
    // within it.
    if (nearTop && !c.isLoading && c.hasMore) {
      // After the current frame, reading the flags again then.
      uiSingleShot(std::chrono::milliseconds(0), this, [this] {
        // By now a load may have started or setWidget() may have brought another controller, so
        // nothing is kept from the outer call.
        const ChatWidgetController& now = *_widget.controller;
        if (!now.isLoading && now.hasMore && _widget.onLoadMore) _widget.onLoadMore();
      });
    }
  }
  // Just one of the three flags is set after a change, and offset 0 counts as the bottom even when
  // nearTop holds. `changed` stays false while the position keeps its class, which spares a
  // rebuild per scrolled pixel.
  if (offset > 0) {
    if (nearTop && !c.isAtTop) {
      c.isAtTop = true;
      c.isAtMiddle = c.isAtBottom = false;
      changed = true;
    } else if (!nearTop && !c.isAtMiddle) {
      c.isAtMiddle = true;
      c.isAtTop = c.isAtBottom = false;
      changed = true;
    }
  } else if (!c.isAtBottom) {
    c.isAtBottom = true;
    c.isAtTop = c.isAtMiddle = false;
    changed = true;
  }
  if (changed) rebuild();
}

void ChatWidgetState::_handleUpArrowPressed() {
  ChatWidgetController& c = *_widget.controller;
  // Near the top the arrow loads older rows, or does nothing while a load runs or none are left;
  // elsewhere it jumps up.
  if (c.isNearTop) {
    if (c.hasMore && !c.isLoading && _widget.onLoadMore) _widget.onLoadMore();
  } else {
    c.scrollToTop();
  }
}

// ---- alias check

void ChatWidgetState::_scheduleAliasCheck() {
  uiSingleShot(kAliasCheckDelay, this, [this] {
    // An overlay already open ends the check, and it is not tried again until another chat space
    // is set.
    if (_overlays->isOpen()) return;
    const std::shared_ptr<ChannelStateUI> channel = _widget.channelStateUI;
    // The channel is read when the timer fires, so after a quick switch the one now shown is
    // checked. A channel whose own member is null is treated like one without an alias.
    if (!channel || (channel->me && channel->me->hasAlias())) return;
    Zlog::log()->info(QStringLiteral("[ChatW] Channel \"") + peerTextForLog(channel->name()) +
                      QStringLiteral("\" needs alias — showing overlay"));
    showAliasSetupOverlay(channel, AliasSetup{.cannotClose = true});
  });
}

}  // namespace tzm
