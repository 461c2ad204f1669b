// How the lifecycle purge learns when a stored message was made: the records are ciphertext,
// so the message pipeline decrypts one only to read its payload's timestamp.
#pragma once

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <functional>
#include <optional>

#include "tessamir_core/data/msg_records.h"

namespace tzm {

// (channel dbid, record) -> the message's creation time; the epoch when the payload carries no
// usable time (so it counts as expired); nothing when the record cannot be decrypted (it stays).
// Never fails. The caller keeps the record alive until the task completes.
using ExtractMessageTimestamp = std::function<QCoro::Task<std::optional<QDateTime>>(
    qint64 channelDbid, const MsgDataEnc& record)>;

}  // namespace tzm
