// One plaintext message of the background worker. Never stored as such: its map form is what
// the channel cipher encrypts (so its key order reaches bytes), and the UI receives the IPC map.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "tessamir_core/data/msg_type.h"
#include "tessamir_core/utilz/ordered_map.h"

namespace tzm {

class MsgData {
 public:
  // A time outside this many milliseconds either side of the epoch is refused.
  static constexpr qint64 kMaxTimestampMs = 8'640'000'000'000'000;

  // An invalid timestamp stands for now.
  MsgData(QString content, MsgType type, QString userUuid, QDateTime timestamp = QDateTime());

  QString userUuid;
  QString content;
  std::optional<QString> content2;
  MsgType type;
  // The creation time in milliseconds since the epoch, as every map carries it. Kept as a number:
  // a local date-time costs a time-zone conversion each way, and the worker only passes it on.
  qint64 timestampMs = 0;
  std::optional<qint64> reactionKey;
  std::optional<QString> piggybackUuid;  // carried through unchanged
  std::optional<QByteArray> attachmentData;
  std::optional<qint64> logicalClock;
  std::optional<qint64> ingestOrderLocal;
  std::optional<qint64> relaySequence;
  std::optional<qint64> relayDbid;
  std::optional<qint64> senderCounter;

  // Reads the map form or the IPC map. Refuses an incomplete or ill-typed map with
  // stowbin::FormatError, RecordTypeError, stowbin::ArgumentError (a kind of no name) or
  // stowbin::RangeError (a timestamp out of range); texts name the map's keys, never a value.
  static MsgData fromMap(const QVariantMap& map);

  // "userUuid", "content", "content2", "timestamp", "type", "reactionKey", "attachmentData",
  // "piggybackUuid", then "sc" and "lc" when set.
  OrderedVariantMap toMap() const;
  // The map form, then "ingestOrderLocal", "relaySequence" and "relayDbid" when set.
  QVariantMap toIpcMap() const;

  // Without the attachment notification bytes, which the attachment box keeps instead.
  MsgData toStorage() const;
  // Each given value replaces its field.
  MsgData withOrderingMetadata(std::optional<qint64> ingestOrderLocal,
                               std::optional<qint64> relaySequence = std::nullopt,
                               std::optional<qint64> relayDbid = std::nullopt) const;

  // The creation time as a local date-time, as the screens show it; made on each call.
  [[nodiscard]] QDateTime timestamp() const;

  // A debugging aid that shows the sizes of the texts and bytes, never the texts themselves.
  QString toString() const;

  bool operator==(const MsgData& other) const = default;
};

}  // namespace tzm
