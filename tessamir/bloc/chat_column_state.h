// One column of the multi-column chat page. The columns live in AppState::chatColumns so the
// single-column page and the layout switch can prepare them before that page opens.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

#include "tessamir/bloc/chat_widget_controller.h"
#include "tessamir/notify/dynamic_messages_notify.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/utilz/peer_text.h"

namespace tzm {

class ChatColumnState {
 public:
  explicit ChatColumnState(int index) : index(index) {}

  // The chat space shown; none for an empty column.
  std::shared_ptr<ChannelStateUI> channel;
  // The column's own message rows, made when the chat space is set.
  std::shared_ptr<DynamicMessagesNotify> dynNotify;
  // The column's scroll and paging state: made when its chat is first drawn, dropped whenever
  // the chat space is set again.
  std::shared_ptr<ChatWidgetController> controller;
  // The column's chat view across redraws; made with the controller, dropped with it.
  QPointer<QWidget> chatKey;
  // The column's position when it was made; reordering does not change it.
  int index;
  // False when made and after clear(); nothing sets it.
  bool active = false;

  void clear() {
    channel.reset();
    dynNotify.reset();
    controller.reset();
    chatKey.clear();
    active = false;
  }

  // "ChatColumnState(index=0, channel=<display name or empty>, active=false)"
  QString toString() const {
    return QStringLiteral("ChatColumnState(index=") + QString::number(index) +
           QStringLiteral(", channel=") +
           (channel ? peerTextForLog(channel->name()) : QStringLiteral("empty")) +
           QStringLiteral(", active=") +
           (active ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(')');
  }
};

}  // namespace tzm
