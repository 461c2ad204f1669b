// The UI side of an incoming message: finds its chat space and sender, then shows it in every
// view of that chat space. Reaction and alias-share notices are transient rows: inserted into the
// views' row lists, not into the chat space.
#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "tessamir_core/bloc/channel_state_ui.h"

namespace tzm {

struct ProcMsgUIData {
  std::shared_ptr<ChannelStateUI> channelStateUI;
  // The sender as the chat space knows it; none for an unknown member (and the own uuid).
  std::shared_ptr<SomebodyStateUI> somebody;
};

class ProcMsgUI {
 public:
  ProcMsgUI() = delete;

  static void inMessageProc(qint64 channelDbid, std::shared_ptr<MsgDataUI> message);
  static std::optional<ProcMsgUIData> _getProcMsgUIData(qint64 channelDbid,
                                                        const QString& senderUuid);
};

}  // namespace tzm
