// The pipeline as the relay side reaches it: the relay states hand it every message of their
// streams and their backlog counts; the connection registry hands it cached outgoing messages
// and starts a relay's sync guard when the relay comes online.
#pragma once

#include <QList>
#include <memory>

#include "tessamir_core/asyncz/one_shot.h"
#include "tessamir_core/bloc/proc_msg_models.h"
#include "tessamir_core/data/msg_records.h"

namespace tzm {

class ProcMsgAbstract {
 public:
  virtual ~ProcMsgAbstract() = default;

  // Queues one incoming job and returns at once with its completion (InMsgData::completion),
  // which the relay client's message callback returns.
  virtual OneShot<bool> procMsgIn(InMsgData job) = 0;
  // Queues cached outgoing messages for a resend; returns at once.
  virtual void procMsgOutRetry(QList<std::shared_ptr<MsgDataOutCache>> records) = 0;
  // The relay counts as delivering its backlog until it announces 0.
  virtual void preActivateSyncGuard(qint64 relayDbid) = 0;
  // A relay's count of stored messages about to come; 0 (also when the relay goes offline)
  // ends its sync.
  virtual void procMsgOutTotalCount(qint64 relayDbid, qint64 count) = 0;
};

}  // namespace tzm
