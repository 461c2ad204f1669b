/*
 * Maps three message records to and from numbered stored fields, compares them and gives them
 * short text forms. Each schema is built on first use and then shared; it ties a field number to a
 * member and decides whether a missing field is an error, an empty optional or a default.
 * Comparison through the TypedValue base checks the dynamic type first and then uses the record's
 * own operator==. The text forms give the size of the ciphertext, not its bytes.
 */
#include "tessamir_core/data/msg_records.h"

namespace tzm {
namespace {

std::string num(qint64 v) {
  return std::to_string(v);
}

template <class T>
std::string orNull(const std::optional<T>& v) {
  if (!v) return "null";
  // Chosen at compile time, so num is not instantiated for a QString, which it could not take. A
  // qint64 of 3 gives "3".
  if constexpr (std::is_same_v<T, QString>) {
    return toStdString(*v);
  } else {
    return num(*v);
  }
}

}  // namespace

const RecordSchema<MsgDataEnc>& MsgDataEnc::schema() {
  static const RecordSchema<MsgDataEnc> s = [] {
    RecordSchema<MsgDataEnc> r;
    // Stored bodies identify fields by these numbers, so a number must keep its member once
    // records exist. A body with only serial and data still reads, with the other four left empty.
    r.required(0, "serial", &MsgDataEnc::serial)
        .required(1, "data", &MsgDataEnc::data)
        .keep(2, "relaySequence", &MsgDataEnc::relaySequence)
        .keep(3, "relayDbid", &MsgDataEnc::relayDbid)
        .keep(4, "senderUuid", &MsgDataEnc::senderUuid)
        .keep(5, "senderCounter", &MsgDataEnc::senderCounter);
    return r;
  }();
  return s;
}

bool MsgDataEnc::operator==(const MsgDataEnc& o) const {
  return serial == o.serial && data == o.data && relaySequence == o.relaySequence &&
         relayDbid == o.relayDbid && senderUuid == o.senderUuid && senderCounter == o.senderCounter;
}

bool MsgDataEnc::equals(const stowbin::TypedValue& other) const {
  // The pointer cast gives null for another record type, so the result is false and nothing is
  // thrown.
  auto* o = dynamic_cast<const MsgDataEnc*>(&other);
  return o && *this == *o;
}

QString MsgDataEnc::toString() const {
  return toQString("MsgDataEnc{serial: " + num(serial) + ", dataSize: " + num(data.size()) +
                   ", sender: " + orNull(senderUuid) + ", counter: " + orNull(senderCounter) + "}");
}

const RecordSchema<MsgDataOutCache>& MsgDataOutCache::schema() {
  static const RecordSchema<MsgDataOutCache> s = [] {
    RecordSchema<MsgDataOutCache> r;
    // A body that ends after timestamp reads with counter 0 and an empty sender.
    r.required(0, "serial", &MsgDataOutCache::serial)
        .required(1, "channelDbid", &MsgDataOutCache::channelDbid)
        .required(2, "msgOptions", &MsgDataOutCache::msgOptions)
        .required(3, "data", &MsgDataOutCache::data)
        .required(4, "timestamp", &MsgDataOutCache::timestamp)
        .withDefault(5, "senderCounter", &MsgDataOutCache::senderCounter, 0)
        .withDefault(6, "senderUuid", &MsgDataOutCache::senderUuid, QStringLiteral(""));
    return r;
  }();
  return s;
}

bool MsgDataOutCache::operator==(const MsgDataOutCache& o) const {
  // Equality covers all seven fields while hash uses serial alone: two records with one serial and
  // different data share a hash but are not equal.
  return serial == o.serial && channelDbid == o.channelDbid && msgOptions == o.msgOptions &&
         data == o.data && timestamp == o.timestamp && senderCounter == o.senderCounter &&
         senderUuid == o.senderUuid;
}

bool MsgDataOutCache::equals(const stowbin::TypedValue& other) const {
  auto* o = dynamic_cast<const MsgDataOutCache*>(&other);
  return o && *this == *o;
}

QString MsgDataOutCache::toString() const {
  return toQString("MsgDataOut{serial: " + num(serial) + ", channelDbid: " + num(channelDbid) +
                   ", timestamp: " + num(timestamp) + ", dataSize: " + num(data.size()) + "}");
}

const RecordSchema<PendingMsgData>& PendingMsgData::schema() {
  static const RecordSchema<PendingMsgData> s = [] {
    RecordSchema<PendingMsgData> r;
    // The first six must be present. The sender pair falls back to defaults, and the relay pair
    // stays empty, which keeps an absent relaySequence distinct from a stored 0.
    r.required(0, "serial", &PendingMsgData::serial)
        .required(1, "channelDbid", &PendingMsgData::channelDbid)
        .required(2, "relayChanId", &PendingMsgData::relayChanId)
        .required(3, "fromRelayUserId", &PendingMsgData::fromRelayUserId)
        .required(4, "msgOptions", &PendingMsgData::msgOptions)
        .required(5, "data", &PendingMsgData::data)
        .withDefault(6, "senderUuid", &PendingMsgData::senderUuid, QStringLiteral(""))
        .withDefault(7, "senderCounter", &PendingMsgData::senderCounter, 0)
        .keep(8, "relayDbid", &PendingMsgData::relayDbid)
        .keep(9, "relaySequence", &PendingMsgData::relaySequence);
    return r;
  }();
  return s;
}

bool PendingMsgData::operator==(const PendingMsgData& o) const {
  return serial == o.serial && channelDbid == o.channelDbid && relayChanId == o.relayChanId &&
         fromRelayUserId == o.fromRelayUserId && msgOptions == o.msgOptions && data == o.data &&
         senderUuid == o.senderUuid && senderCounter == o.senderCounter &&
         relayDbid == o.relayDbid && relaySequence == o.relaySequence;
}

bool PendingMsgData::equals(const stowbin::TypedValue& other) const {
  auto* o = dynamic_cast<const PendingMsgData*>(&other);
  return o && *this == *o;
}

QString PendingMsgData::toString() const {
  return toQString("PendingMsgData{serial: " + num(serial) + ", channelDbid: " + num(channelDbid) +
                   ", dataSize: " + num(data.size()) + "}");
}

}  // namespace tzm
