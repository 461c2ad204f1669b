// The push of a message to show, framed straight from the message.
#pragma once

#include <QByteArray>

#include "tessamir_core/view_models/msg_data_ui.h"

namespace tzm {

// Appends the frame encodeIsoFrame gives for a UISendMsgCmd (id 0) whose data is `channelDbid`
// and `msg.toMap()`, without those maps: every message shown is pushed once, and its maps, built
// only to be written and freed, cost more than the rest of the push.
void appendUISendMsgFrame(QByteArray& out, qint64 channelDbid, const MsgDataUI& msg);

}  // namespace tzm
