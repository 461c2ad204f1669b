// One message as the screens show it: the plaintext message, what the reaction and attachment
// boxes add to it, and the UI's own flags. Crosses to the UI context as a map; the attachments,
// the sender and the view flags do not cross.
#pragma once

#include <QStringList>
#include <QVariantMap>
#include <memory>

#include "tessamir_core/data/attachment_records.h"
#include "tessamir_core/data/msg_data.h"
#include "tessamir_core/data/msg_data_reactions.h"
#include "tessamir_core/view_models/somebody_state_ui.h"

namespace tzm {

class MsgDataUI {
 public:
  explicit MsgDataUI(MsgData msgData_) : msgData(std::move(msgData_)) {}

  MsgData msgData;
  bool me = false;  // an own message
  // Cleared by the UI while an own message waits to be sent or after its send failed.
  bool isSent = true;
  bool sendFailed = false;
  // Row display: the details line opened by a tap; a row gone from the chat views.
  bool detailsOpen = false;
  bool hidden = false;
  // The member who sent it, set by the channel view model; not owned by the message.
  std::shared_ptr<SomebodyStateUI> sender;
  // Emoji -> user uuids; empty when nobody reacted.
  UserReactions reactions;
  // Null when the message has no attachments.
  std::shared_ptr<MsgDataAttachments> attachments;

  // "me", "msgData" (the IPC map), then "reactions" when someone reacted and "sendFailed" only
  // when set.
  QVariantMap toMap() const;
  // "msgData" is required and read by MsgData::fromMap (its failures pass through); "me" and
  // "sendFailed" false when missing; "reactions" a map of lists of texts when present.
  static MsgDataUI fromMap(const QVariantMap& map);

  // The sender's display name, else its alias, else its uuid; without a sender the message's
  // user uuid.
  QString alias() const;
  // False for the kinds that show no author line (alias response, system, decrypt error, alias,
  // reaction).
  [[nodiscard]] bool showHeader() const;

  // The key of the message in its channel's reaction and attachment boxes: its time in
  // milliseconds since the epoch as plain decimal text.
  qint64 timestampMs() const;

  // The calendar day of the timestamp in its own zone as yyyymmdd: worked out once and kept, so
  // the day dividers cost no date conversion per change of the rows.
  int dayKey() const;

  // "true, <message debug text>, <alias>": the message's sizes, never its content; the alias
  // with its control characters escaped.
  QString toString() const;

 private:
  mutable int _dayKey = 0;
};

}  // namespace tzm
