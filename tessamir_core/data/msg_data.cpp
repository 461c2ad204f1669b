/*
 * Turns a message into string-keyed maps and back. fromMap collects pointers to the known entries
 * with entriesOf, checks the required ones, then reads the optional ones, throwing at the first
 * failure, so a caller gets a whole message or none. In the other direction fillMap writes the
 * entries both map forms share, and toIpcMap adds the ordering numbers that toMap leaves out. The
 * remaining methods leave the message as it is and return changed copies, a date-time or a text.
 */
#include "tessamir_core/data/msg_data.h"

#include <QStringList>
#include <QStringView>
#include <array>
#include <string>

#include "stowbin/stowbin.h"
#include "tessamir_core/utilz/map_reader.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/record_value.h"

namespace tzm {
namespace {

// The map is decrypted plaintext: an error names its keys, never a value. The keys are the
// sender's text and the error reaches the log, so they are escaped.
std::string keysText(const QVariantMap& map) {
  QStringList keys;
  // QVariantMap walks its keys sorted, so the text lists them alphabetically whatever the order of
  // insertion: {content, timestamp, type}.
  for (const QString& key : map.keys()) keys.append(peerTextForLog(key));
  return ("{" + keys.join(QStringLiteral(", ")) + "}").toStdString();
}

std::string failure(const char* what, const QVariantMap& map) {
  return std::string("MsgData.fromMap: ") + what + ", map=" + keysText(map);
}

// Compares the held type itself. Asking whether the value converts would let the number 5 pass,
// since QVariant turns numbers into text.
bool isString(const QVariant& v) {
  return v.metaType().id() == QMetaType::QString;
}

// An unset field becomes an invalid QVariant, so its key still stands in the map and the JSON
// shows null.
QVariant orNull(const std::optional<qint64>& v) {
  return v ? QVariant::fromValue(*v) : QVariant();
}

// A set but empty string stays a string here. It must not turn into null, or content2 would come
// back unset after a round trip.
QVariant orNull(const std::optional<QString>& v) {
  return v ? QVariant(*v) : QVariant();
}

QString sizeText(qsizetype n, const char* unit) {
  return QStringLiteral("[") + QString::number(n) + QLatin1Char(' ') + QLatin1String(unit) +
         QLatin1Char(']');
}

// The map form's entries in their order, into either kind of map: the IPC form is filled
// directly rather than converted from the ordered one, once per message pushed.
template <class Map>
void fillMap(const MsgData& d, Map& m) {
  m.insert(QStringLiteral("userUuid"), d.userUuid);
  m.insert(QStringLiteral("content"), d.content);
  m.insert(QStringLiteral("content2"), orNull(d.content2));
  m.insert(QStringLiteral("timestamp"), QVariant::fromValue(d.timestampMs));
  // The kind travels as its name, which fromMap looks up again, so the enum's numbers stay out of
  // the map.
  m.insert(QStringLiteral("type"), msgTypeName(d.type));
  m.insert(QStringLiteral("reactionKey"), orNull(d.reactionKey));
  // Bytes go as base64 text: 01 02 ff becomes "AQL/". A set but empty array gives "", not null,
  // and so reads back as set.
  m.insert(QStringLiteral("attachmentData"),
           d.attachmentData ? QVariant(QString::fromLatin1(d.attachmentData->toBase64()))
                            : QVariant());
  m.insert(QStringLiteral("piggybackUuid"), orNull(d.piggybackUuid));
  // Unlike the entries above, these two are left out when unset instead of written as null.
  // Writing them as null would change the encrypted text of messages without counters.
  if (d.senderCounter) m.insert(QStringLiteral("sc"), QVariant::fromValue(*d.senderCounter));
  if (d.logicalClock) m.insert(QStringLiteral("lc"), QVariant::fromValue(*d.logicalClock));
}

}  // namespace

// The range of the time is not checked here; fromMap applies kMaxTimestampMs itself.
MsgData::MsgData(QString content_, MsgType type_, QString userUuid_, QDateTime timestamp_)
    : userUuid(std::move(userUuid_)),
      content(std::move(content_)),
      type(type_),
      timestampMs(timestamp_.isValid() ? timestamp_.toMSecsSinceEpoch()
                                       : QDateTime::currentMSecsSinceEpoch()) {}

namespace {

// The entries fromMap reads, each found in one walk over the map rather than a search per key
// (a message is read so on every send and every receipt).
enum Entry {
  // The order must match kEntryKeys: an entry's number indexes both that table and the array
  // entriesOf returns.
  kUserUuid,
  kUserId,
  kContent,
  kTimestamp,
  kType,
  kContent2,
  kPiggybackUuid,
  kAttachmentData,
  kReactionKey,
  kSenderCounter,
  kLogicalClock,
  kIngestOrderLocal,
  kRelaySequence,
  kRelayDbid,
  // Stays last, so that its value (14) is the number of entries and sizes both arrays.
  kEntries
};
// Position 9 holds u"sc" for kSenderCounter. Add a key here together with its Entry: a list that
// is too short still compiles and leaves empty keys at its end.
constexpr std::array<QStringView, kEntries> kEntryKeys = {
    u"userUuid",    u"userId", u"content", u"timestamp",        u"type",
    u"content2",    u"piggybackUuid",      u"attachmentData",   u"reactionKey",
    u"sc",          u"lc",     u"ingestOrderLocal",             u"relaySequence",
    u"relayDbid"};

// Each entry's value in the map, null where it has none.
std::array<const QVariant*, kEntries> entriesOf(const QVariantMap& map) {
  // The braces set the pointers to null, which is how a missing entry is told from one that holds
  // a null value.
  std::array<const QVariant*, kEntries> at{};
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    const QString& key = it.key();
    for (int e = 0; e < kEntries; ++e) {
      // Comparing the lengths first rejects most keys cheaply. A key that matches nothing is
      // passed over, so unknown entries don't make a map invalid.
      if (key.size() == kEntryKeys[e].size() && QStringView(key) == kEntryKeys[e]) {
        // Points into the caller's map, so the result may be used only while that map lives
        // unchanged.
        at[e] = &it.value();
        break;
      }
    }
  }
  return at;
}

}  // namespace

// The order of the checks decides which error a map with several faults gets: kinds of the
// required entries, blank or unknown names, time range, optional strings, optional integers,
// base64. With "sc" = "1" and "piggybackUuid" = 1, the error names piggybackUuid.
MsgData MsgData::fromMap(const QVariantMap& map) {
  using namespace mapread;
  const std::array<const QVariant*, kEntries> at = entriesOf(map);
  // As map.value(): an absent entry reads as no value.
  static const QVariant none;
  const auto value = [&at](Entry e) -> const QVariant& { return at[e] ? *at[e] : none; };
  const auto optionalString = [&at](Entry e) { return strictOptionalString(at[e], kEntryKeys[e]); };
  const auto optionalInt = [&at](Entry e) { return strictOptionalInt(at[e], kEntryKeys[e]); };

  // userId counts only when userUuid is missing or null. A userUuid of 5 is present, so it is
  // refused even beside a valid userId.
  const QVariant& user = value(isAbsent(at[kUserUuid]) ? kUserId : kUserUuid);
  if (!isString(user)) throw stowbin::FormatError(failure("missing or invalid userUuid", map));
  const QVariant& content = value(kContent);
  if (!isString(content)) throw stowbin::FormatError(failure("missing or invalid content", map));
  const QVariant& timestamp = value(kTimestamp);
  if (!isIntegerValue(timestamp)) {
    throw stowbin::FormatError(failure("missing or invalid timestamp", map));
  }
  const QVariant& type = value(kType);
  if (!isString(type)) throw stowbin::FormatError(failure("missing or invalid type", map));
  // Trimmed for this test only; the message keeps the text as given, so " old " stays " old ".
  if (user.toString().trimmed().isEmpty()) {
    throw stowbin::FormatError(failure("empty userUuid", map));
  }
  const QString typeName = type.toString().trimmed();
  if (typeName.isEmpty()) throw stowbin::FormatError(failure("empty type", map));
  // Must come before the lookup, because msgTypeFromName knows "dummy" and would accept it.
  if (typeName == QLatin1String("dummy")) {
    throw stowbin::FormatError(failure("placeholder type is not valid payload data", map));
  }
  const std::optional<MsgType> kind = msgTypeFromName(typeName);
  if (!kind) throw stowbin::ArgumentError(failure("type names no message kind", map));
  const qint64 ms = timestamp.toLongLong();
  // Both limits are themselves accepted; one millisecond beyond either is refused.
  if (ms < -kMaxTimestampMs || ms > kMaxTimestampMs) {
    throw stowbin::RangeError(failure("timestamp out of range", map));
  }

  MsgData m(content.toString(), *kind, user.toString());
  // Replaces the current time that the constructor stamped for want of a timestamp.
  m.timestampMs = ms;
  m.content2 = optionalString(kContent2);
  m.piggybackUuid = optionalString(kPiggybackUuid);
  // Read with the strings but decoded after the integers, so an entry of the wrong kind is
  // reported before bad base64.
  const std::optional<QString> attachment = optionalString(kAttachmentData);
  m.reactionKey = optionalInt(kReactionKey);
  m.senderCounter = optionalInt(kSenderCounter);
  m.logicalClock = optionalInt(kLogicalClock);
  m.ingestOrderLocal = optionalInt(kIngestOrderLocal);
  m.relaySequence = optionalInt(kRelaySequence);
  m.relayDbid = optionalInt(kRelayDbid);
  if (attachment) {
    // Qt by default skips characters outside the base64 alphabet; the abort flag makes "AQL*" fail
    // instead. The length test refuses "AQ", two characters long.
    const QByteArray text = attachment->toLatin1();
    auto decoded = QByteArray::fromBase64Encoding(
        text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // Standard base64 is padded: a length that is no multiple of four is cut short.
    if (!decoded || text.size() % 4 != 0) {
      throw stowbin::FormatError(failure("invalid base64 in attachmentData", map));
    }
    m.attachmentData = *decoded;
  }
  return m;
}

QDateTime MsgData::timestamp() const {
  return QDateTime::fromMSecsSinceEpoch(timestampMs);
}

OrderedVariantMap MsgData::toMap() const {
  OrderedVariantMap m;
  fillMap(*this, m);
  return m;
}

QVariantMap MsgData::toIpcMap() const {
  QVariantMap m;
  // QVariantMap sorts its keys, so fillMap's order is lost here. Where the order reaches bytes,
  // toMap is the form to use.
  fillMap(*this, m);
  if (ingestOrderLocal) m.insert(QStringLiteral("ingestOrderLocal"), *ingestOrderLocal);
  if (relaySequence) m.insert(QStringLiteral("relaySequence"), *relaySequence);
  if (relayDbid) m.insert(QStringLiteral("relayDbid"), *relayDbid);
  return m;
}

MsgData MsgData::toStorage() const {
  MsgData m = *this;
  // Other kinds keep their attachmentData.
  if (type == MsgType::attachment) m.attachmentData.reset();
  return m;
}

MsgData MsgData::withOrderingMetadata(std::optional<qint64> ingestOrderLocal_,
                                      std::optional<qint64> relaySequence_,
                                      std::optional<qint64> relayDbid_) const {
  MsgData m = *this;
  // An empty argument keeps the old value, so this method can't clear a field.
  if (ingestOrderLocal_) m.ingestOrderLocal = ingestOrderLocal_;
  if (relaySequence_) m.relaySequence = relaySequence_;
  if (relayDbid_) m.relayDbid = relayDbid_;
  return m;
}

QString MsgData::toString() const {
  const QString null = QStringLiteral("null");
  return QStringList{
      userUuid,
      timestamp().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
      msgTypeText(type),
      sizeText(content.size(), "chars"),
      content2 ? sizeText(content2->size(), "chars") : null,
      piggybackUuid.value_or(null),
      reactionKey ? QString::number(*reactionKey) : null,
      attachmentData ? sizeText(attachmentData->size(), "bytes") : null,
  }
      .join(QStringLiteral(", "));
}

}  // namespace tzm
