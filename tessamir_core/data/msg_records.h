// The stored records that hold messages as ciphertext at rest: one message of a channel's
// message box, an outgoing message no relay has taken yet, and an incoming message drained
// from the worker's queue at suspend. Fields are set once, when the record is made.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "tessamir_core/data/record_schema.h"
#include "tessamir_core/data/record_type_ids.h"
#include "tessamir_core/data/stored_record.h"

namespace tzm {

class MsgDataEnc final : public StowbinObject {
 public:
  static constexpr int kTypeId = record_type_id::kMsgDataEnc;

  qint64 serial = 0;
  QByteArray data;  // the ciphertext of the message's map
  std::optional<qint64> relaySequence;
  std::optional<qint64> relayDbid;
  std::optional<QString> senderUuid;
  std::optional<qint64> senderCounter;

  bool operator==(const MsgDataEnc& other) const;
  [[nodiscard]] bool equals(const stowbin::TypedValue& other) const override;
  std::size_t hash() const override { return std::hash<qint64>{}(serial); }
  // "MsgDataEnc{serial: 5, dataSize: 40, sender: u1, counter: 3}"
  QString toString() const;

  static const RecordSchema<MsgDataEnc>& schema();
  static std::shared_ptr<MsgDataEnc> forRead() { return std::make_shared<MsgDataEnc>(); }
};

class MsgDataOutCache final : public StowbinObject {
 public:
  static constexpr int kTypeId = record_type_id::kMsgDataOutCache;

  qint64 serial = 0;
  qint64 channelDbid = 0;
  qint64 msgOptions = 0;  // a MsgOptions index
  QByteArray data;        // ciphertext
  qint64 timestamp = 0;   // ms since the epoch
  qint64 senderCounter = 0;
  QString senderUuid = QStringLiteral("");

  bool operator==(const MsgDataOutCache& other) const;
  [[nodiscard]] bool equals(const stowbin::TypedValue& other) const override;
  std::size_t hash() const override { return std::hash<qint64>{}(serial); }
  // "MsgDataOut{serial: 5, channelDbid: 2, timestamp: 1700000000000, dataSize: 40}"
  QString toString() const;

  static const RecordSchema<MsgDataOutCache>& schema();
  static std::shared_ptr<MsgDataOutCache> forRead() { return std::make_shared<MsgDataOutCache>(); }
};

class PendingMsgData final : public StowbinObject {
 public:
  static constexpr int kTypeId = record_type_id::kPendingMsgData;

  qint64 serial = 0;
  qint64 channelDbid = 0;
  qint64 relayChanId = 0;
  qint64 fromRelayUserId = 0;
  qint64 msgOptions = 0;  // as the message carried it
  QByteArray data;        // the ciphertext as received
  // What decrypting it later needs; records parked before these existed read the defaults.
  QString senderUuid = QStringLiteral("");
  qint64 senderCounter = 0;
  std::optional<qint64> relayDbid;
  std::optional<qint64> relaySequence;

  bool operator==(const PendingMsgData& other) const;
  [[nodiscard]] bool equals(const stowbin::TypedValue& other) const override;
  std::size_t hash() const override { return std::hash<qint64>{}(serial); }
  // "PendingMsgData{serial: 5, channelDbid: 2, dataSize: 40}"
  QString toString() const;

  static const RecordSchema<PendingMsgData>& schema();
  static std::shared_ptr<PendingMsgData> forRead() { return std::make_shared<PendingMsgData>(); }
};

using MsgDataEncAdapter = RecordAdapter<MsgDataEnc>;
using MsgDataOutCacheAdapter = RecordAdapter<MsgDataOutCache>;
using PendingMsgDataAdapter = RecordAdapter<PendingMsgData>;

}  // namespace tzm
