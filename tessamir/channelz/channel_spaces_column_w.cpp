/*
 * Shows a chat space's menu, and the sheets opened from it, as overlays on top of the column's
 * list. _showOverlay records the type, chat space and tap position and then asks the overlay layer
 * to show; the layer calls back into _buildOverlayContent, which makes the widget from those
 * recorded fields. Menu entries lead back into _showOverlay, so one overlay replaces another. The
 * fields outlive the call to hide and are cleared in onReset. Work that may finish late guards the
 * column with a QPointer or does not touch it.
 */
#include "tessamir/channelz/channel_spaces_column_w.h"

#include <qcoro/qcorotask.h>

#include <QPointer>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/channelz/channel_details_content.h"
#include "tessamir/channelz/channel_edit_w.h"
#include "tessamir/channelz/channel_share_w.h"
#include "tessamir/relayz/relay_pool_details.h"
#include "tessamir/widget_chatz/channel_tags_selector_w.h"
#include "tessamir/widget_chatz/chat_column_overlay_delete.h"
#include "tessamir/widget_chatz/chat_column_overlay_layer.h"
#include "tessamir/widget_chatz/chat_column_overlay_menu.h"
#include "tessamir/widget_chatz/messages_sheet_w.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir/widgetz/styled_sheet_container.h"
#include "tessamir_core/bloc/channel_state_ui.h"

namespace tzm {

ChannelSpacesColumnW::ChannelSpacesColumnW(std::function<void(ChannelPtr)> onChannelPressed,
                                           QWidget* parent)
    : ChannelSpacesView(ChannelListView::column, kScrollKey, 0, std::move(onChannelPressed),
                        parent) {
  setObjectName(QStringLiteral("channelSpacesColumn"));
  _overlays = new ChatColumnOverlayLayer(
      this, [this](const ChatOverlayState& state) { return _buildOverlayContent(state); });
  // A finished hide; an overlay shown meanwhile has dropped it.
  _overlays->onReset = [this] {
    _overlayType = ColumnOverlayType::none;
    // Drops the column's share in the chat space, so a closed overlay does not keep it alive.
    _overlayChannel.reset();
    _tapPosition.reset();
  };
}

// The layer has its own set of kinds, shared with other overlays, so each column type needs a
// match here. A new type also needs a case in _buildOverlayContent, which switches on the column's
// type and not on the layer's.
ChatOverlayType ChannelSpacesColumnW::layerKind(ColumnOverlayType type) {
  switch (type) {
    case ColumnOverlayType::none:
      return ChatOverlayType::none;
    case ColumnOverlayType::channelMenu:
      return ChatOverlayType::channelMenu;
    case ColumnOverlayType::channelDetails:
      return ChatOverlayType::channelDetails;
    case ColumnOverlayType::editChannel:
      return ChatOverlayType::editChannel;
    case ColumnOverlayType::shareChannel:
      return ChatOverlayType::shareChannel;
    case ColumnOverlayType::tagsSelector:
      return ChatOverlayType::tagsSelector;
    case ColumnOverlayType::messages:
      return ChatOverlayType::messages;
    case ColumnOverlayType::deleteConfirm:
      return ChatOverlayType::deleteConfirm;
    case ColumnOverlayType::relayPoolDetails:
      return ChatOverlayType::relayPoolDetails;
  }
  return ChatOverlayType::none;
}

void ChannelSpacesColumnW::openMenu(const ChannelPtr& channel, QPoint global) {
  _showOverlay(ColumnOverlayType::channelMenu, channel, global);
}

void ChannelSpacesColumnW::_showOverlay(ColumnOverlayType type, ChannelPtr channel,
                                        std::optional<QPoint> tapPosition) {
  // The fields are set before the layer is called because its builder reads them. A null channel
  // keeps the one already recorded, while the tap position is replaced each time.
  _overlayType = type;
  if (channel) _overlayChannel = std::move(channel);
  _tapPosition = tapPosition;
  if (type == ColumnOverlayType::none) return _hideOverlay();
  _overlays->_showOverlay(layerKind(type), tapPosition);
}

void ChannelSpacesColumnW::_hideOverlay() {
  _overlays->_hideOverlay();
}

QWidget* ChannelSpacesColumnW::_buildOverlayContent(const ChatOverlayState& state) {
  // The local share keeps the chat space alive while its widget is built, even if the field is
  // reset. With none recorded there is nothing to show.
  const ChannelPtr channel = _overlayChannel;
  if (!channel) return nullptr;
  // Sheets may call this after an awaited reply, when the column could be gone; the QPointer then
  // makes it do nothing.
  auto close = [p = QPointer(this)] {
    if (p) p->_hideOverlay();
  };
  auto sheet = [](QWidget* child) { return new StyledSheetContainer(child); };
  switch (_overlayType) {
    case ColumnOverlayType::none:
      return nullptr;
    case ColumnOverlayType::channelMenu:
      return state.menuPosition ? _buildMenuPopup() : nullptr;
    case ColumnOverlayType::channelDetails:
      return new ChannelDetailsPopupContent(channel, false, true, false, close, true);
    case ColumnOverlayType::editChannel:
      return sheet(new ChannelEditW(channel, close));
    case ColumnOverlayType::shareChannel:
      return sheet(new ChannelShareW(channel, close));
    case ColumnOverlayType::tagsSelector:
      return _buildTagsSelectorContent();
    case ColumnOverlayType::messages:
      return sheet(new MessagesSheetW(channel, close));
    case ColumnOverlayType::deleteConfirm:
      return new ChatColumnOverlayDelete(channel, close, close);
    case ColumnOverlayType::relayPoolDetails:
      // The menu entry is set whether or not there is a pool, so its absence is handled here,
      // before the dereference.
      if (!channel->relayPoolUI) return nullptr;
      return new RelayPoolDetailsPopupContent(*channel->relayPoolUI, close);
  }
  return nullptr;
}

QWidget* ChannelSpacesColumnW::_buildMenuPopup() {
  const QPointer<ChannelSpacesColumnW> self(this);
  const ChannelPtr channel = _overlayChannel;
  // Makes one callback per entry, each bound to its overlay type and to the chat space the menu
  // was opened for. Handing that chat space over again matters: if a finished hide has cleared
  // _overlayChannel, _showOverlay puts it back.
  auto open = [self, channel](ColumnOverlayType type) {
    return [self, channel, type] {
      if (self) self->_showOverlay(type, channel);
    };
  };
  ChannelMenuCallbacks callbacks;
  callbacks.onDetails = open(ColumnOverlayType::channelDetails);
  callbacks.onSettings = open(ColumnOverlayType::editChannel);
  callbacks.onShare = open(ColumnOverlayType::shareChannel);
  callbacks.onTags = open(ColumnOverlayType::tagsSelector);
  callbacks.onShowRelayPool = open(ColumnOverlayType::relayPoolDetails);
  callbacks.onMessages = open(ColumnOverlayType::messages);
  callbacks.onDelete = open(ColumnOverlayType::deleteConfirm);
  callbacks.onToggleStar = [self, channel] {
    if (self) self->_toggleStar(channel);
  };
  return new ChatColumnOverlayMenu(
      _tapPosition, channel, this,
      [self] {
        if (self) self->_hideOverlay();
      },
      std::move(callbacks));
}

QWidget* ChannelSpacesColumnW::_buildTagsSelectorContent() {
  // Must not be null here; _buildOverlayContent has checked it.
  const ChannelPtr channel = _overlayChannel;
  // The tags as they stand on opening, to compare with when the selector closes. Absent tags and
  // an empty text count as equal, so "Work" to "Work,Starred" is saved, but absent to empty is
  // not.
  const QString before = channel->tags.value_or(QString());
  return new StyledSheetContainer(new ChannelTagsSelectorW(
      channel, sortedChannelStates(), std::nullopt, [p = QPointer(this), channel, before] {
        const QString after = channel->tags.value_or(QString());
        if (after != before) {
          // The chat space and tags are passed as parameters, which the coroutine copies into its
          // own frame; captures would die with this temporary lambda at the first suspension. The
          // task is not awaited, so the overlay hides without waiting for the save, and the save
          // goes on even if the column is gone.
          [](ChannelPtr c, QString tags) -> QCoro::Task<> {
            try {
              co_await AppActionsUI::saveChannelTags(c, tags);
            } catch (const std::exception&) {
              // The save has shown its own alert.
            }
          }(channel, after);
        }
        if (p) p->_hideOverlay();
      }));
}

// Runs on its own share of the chat space and never touches the column, so it can finish after the
// column is destroyed. The awaited result is the new state and picks the text: true gives "Channel
// starred". A failed toggle returns before that message.
void ChannelSpacesColumnW::_toggleStar(const ChannelPtr& channel) {
  [](ChannelPtr c) -> QCoro::Task<> {
    bool starred = false;
    try {
      starred = co_await AppActionsUI::toggleStarredTag(c);
    } catch (const std::exception&) {
      co_return;  // the toggle has shown its own alert
    }
    GlobalUIAlert::showInfo(
        starred ? QStringLiteral("Channel starred") : QStringLiteral("Channel unstarred"),
        kStarAlert);
  }(channel);
}

}  // namespace tzm
