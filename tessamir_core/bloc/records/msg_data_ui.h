// The background engine's view of one message on a page for the UI: the plaintext message and
// what the reaction and attachment boxes add to it.
#pragma once

#include <QStringList>
#include <memory>

#include "tessamir_core/data/records/attachment_records.h"
#include "tessamir_core/data/records/msg_data.h"
#include "tessamir_core/data/records/msg_data_reactions.h"

namespace tzm {

class MsgDataUI {
 public:
  explicit MsgDataUI(MsgData msgData_) : msgData(std::move(msgData_)) {}

  MsgData msgData;
  // Emoji -> user uuids; empty when nobody reacted.
  UserReactions reactions;
  // Null when the message has no attachments.
  std::shared_ptr<MsgDataAttachments> attachments;

  // The key of the message in its channel's reaction and attachment boxes: its time in
  // milliseconds since the epoch as plain decimal text.
  qint64 timestampMs() const;
};

}  // namespace tzm
