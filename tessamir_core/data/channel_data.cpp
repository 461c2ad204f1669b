/*
 * Converts a channel between memory, a map and its stored body. Maps come in through fromMap for a
 * whole channel or updateFromMap for selected keys. Stored bodies go through ChannelDataAdapter,
 * which lets the schema handle the fields and steps in for the uuid, written in sealed form.
 * Sealing uses the dbid as part of its context, so the dbid must be final before a write. A uuid
 * that fails to open marks the record, and write then refuses it. The adapter keeps sealed uuids
 * and written parts per dbid, each cache under its own mutex.
 */
#include "tessamir_core/data/channel_data.h"

#include <QHash>
#include <exception>

#include "tessamir_core/data/record_text.h"
#include "tessamir_core/utilz/cuid.h"
#include "tessamir_core/utilz/map_reader.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

using namespace mapread;

// The schema and the adapter share these numbers, so a special case in the adapter cannot drift to
// another field. They are part of the stored form.
constexpr int kDbidField = 0;
constexpr int kUuidField = 1;
constexpr int kMeField = 7;
constexpr int kCccField = 8;
constexpr int kTimestampField = 15;
constexpr int kLastSeenDateField = 17;

const QString& uuidField() {
  static const QString field = QStringLiteral("uuid");
  return field;
}

QString _key(const char* k) {
  return QString::fromLatin1(k);
}

// A cut never splits a character outside the basic plane: its two code units stay together.
QString _cutNotifyAlias(const QString& s) {
  // The limit counts UTF-16 units. With a limit of 10 and a pair at indexes 9 and 10, the last
  // kept unit would be a lone high surrogate, so n drops to 9 and the whole character goes.
  qsizetype n = ChannelData::kNotifyAliasLength;
  if (s.size() <= n) return s;
  if (s[n - 1].isHighSurrogate()) --n;
  return s.left(n);
}

std::optional<QString> _cutNotifyAlias(const std::optional<QString>& s) {
  if (!s) return std::nullopt;
  return _cutNotifyAlias(*s);
}

// The exact type is checked first because toMap yields an empty map for a type it cannot convert,
// which would pass a malformed entry off as one without keys.
QVariantMap _asMap(const QVariant& v, const QString& key) {
  if (v.metaType().id() != QMetaType::QVariantMap) {
    throw RecordTypeError("Map entry " + key.toStdString() + " must be a map, found " +
                          (v.isValid() ? v.typeName() : "nothing"));
  }
  return v.toMap();
}

QVariantList _asList(const QVariant& v, const QString& key) {
  if (v.metaType().id() != QMetaType::QVariantList) {
    throw RecordTypeError("Map entry " + key.toStdString() + " must be a list, found " +
                          (v.isValid() ? v.typeName() : "nothing"));
  }
  return v.toList();
}

// A box name becomes a file name: only one of our generated ids is taken from a map.
std::optional<QString> _boxName(const QVariantMap& map, const char* key) {
  std::optional<QString> name = strictOptionalString(map, _key(key));
  if (name && !Cuid::isGeneratedId(*name)) {
    throw RecordTypeError(std::string("Map entry ") + key + " is not a generated box name");
  }
  return name;
}

// Invites inside a channel map are read leniently: absent keys take defaults.
std::shared_ptr<ChannelShareInviteData> _inviteFromMap(const QVariantMap& m) {
  // Leniency ends at absence: a value of the wrong kind still makes strictInt throw, which fails
  // the whole channel map.
  auto d = std::make_shared<ChannelShareInviteData>();
  d->channelDbid = strictInt(m, _key("channelDbid"), -1);
  d->uuid = strictString(m, _key("uuid"), QString());
  d->shareType = shareTypeFromMapIndex(strictInt(m, _key("shareType"), 0));
  d->expirationMinutes = strictInt(m, _key("expirationMinutes"), 0);
  d->createdAt = localDateTime(strictInt(m, _key("createdAt"), 0), _key("createdAt"));
  return d;
}

std::shared_ptr<SomebodyData> _memberOrFresh(const QVariantMap& map, const QString& key) {
  if (isAbsent(map, key)) return std::make_shared<SomebodyData>(SomebodyData::blank());
  return std::make_shared<SomebodyData>(SomebodyData::fromMap(_asMap(map.value(key), key)));
}

ChannelData _readMap(const QVariantMap& map) {
  ChannelData c;  // carries the constructor's fresh uuid, member and box names

  c.others.clear();
  if (!isAbsent(map, _key("others"))) {
    for (const QVariant& e : _asList(map.value(_key("others")), _key("others"))) {
      c.others.append(
          std::make_shared<SomebodyData>(SomebodyData::fromMap(_asMap(e, _key("others")))));
    }
  }

  // Without a uuid in the map the constructor's stays, so reading such a map twice gives two
  // different uuids.
  if (auto uuid = strictOptionalString(map, _key("uuid"))) c.uuid = *uuid;
  c.name = requiredString(map, _key("name"));
  c.newMsgCount = strictInt(map, _key("newMsgCount"), 0);
  c.othersDbIdList = strictIntList(map, _key("othersDbIdList"));
  c.isAdmin = strictBool(map, _key("isAdmin"), false);
  c.alias = strictOptionalString(map, _key("alias"));
  c.notifyEnable = strictBool(map, _key("notifyEnable"), false);
  c.notifyEnabledUser = strictBool(map, _key("notifyEnabledUser"), false);
  c.notifyAlias = strictOptionalString(map, _key("notifyAlias"));
  c.shareEnabled = strictBool(map, _key("shareEnabled"), true);

  // A fixed date, not the constructor's current time, stands in for a missing timestamp, so the
  // same map gives the same value whenever it is read.
  const std::optional<qint64> timestamp = strictOptionalInt(map, _key("timestamp"));
  c.timestamp = timestamp ? localDateTime(*timestamp, _key("timestamp"))
                          : QDateTime(QDate(2025, 12, 5), QTime(0, 0), Qt::UTC);
  const std::optional<qint64> lastSeen = strictOptionalInt(map, _key("lastSeenDate"));
  c.lastSeenDate = lastSeen
                       ? std::optional<QDateTime>(localDateTime(*lastSeen, _key("lastSeenDate")))
                       : std::nullopt;

  // An absent ccc goes through an empty map and ends with combo 0 and iterrations 0; the
  // constructor's blank, with 5 and 1, is replaced either way.
  c.ccc = std::make_shared<CCCData>(CCCData::fromMap(
      isAbsent(map, _key("ccc")) ? QVariantMap() : _asMap(map.value(_key("ccc")), _key("ccc"))));
  c.me = _memberOrFresh(map, _key("me"));

  c.dbid = strictInt(map, _key("dbid"), -1);
  c.relayPoolDbid = strictInt(map, _key("relayPoolDbid"), -1);
  c.tags = strictOptionalString(map, _key("tags"));
  c.isReadOnly = strictBool(map, _key("isReadOnly"), false);
  if (auto name = _boxName(map, "reactionsBoxCuid")) c.reactionsBoxCuid = name;
  if (auto name = _boxName(map, "attachmentsBoxCuid")) c.attachmentsBoxCuid = name;
  // Anything but a map, a missing key included, silently becomes no media settings, whereas ccc
  // and me throw on a wrong kind.
  const QVariant media = map.value(_key("media"));
  c.media = media.metaType().id() == QMetaType::QVariantMap
                ? std::make_shared<MediaSettingsData>(MediaSettingsData::fromMap(media.toMap()))
                : nullptr;
  c.msgLifecycleDays = strictOptionalInt(map, _key("msgLifecycleDays"));

  if (!isAbsent(map, _key("shareInvites"))) {
    QList<std::shared_ptr<ChannelShareInviteData>> invites;
    for (const QVariant& e : _asList(map.value(_key("shareInvites")), _key("shareInvites"))) {
      invites.append(_inviteFromMap(_asMap(e, _key("shareInvites"))));
    }
    c.shareInvites = std::move(invites);
  }
  // maxSeenClock does not travel in maps; the schema marks it notInMap, so a channel read from one
  // starts at 0.
  c.maxSeenClock = 0;
  return c;
}

}  // namespace

// Each call makes three separate ids and new member and cipher objects, so code that must keep an
// identity has to overwrite them afterwards, as _readMap and sanitize do with the uuid.
ChannelData::ChannelData()
    : uuid(Cuid::generate()),
      me(std::make_shared<SomebodyData>(SomebodyData::blank())),
      ccc(std::make_shared<CCCData>(CCCData::blank())),
      timestamp(QDateTime::currentDateTime()),
      reactionsBoxCuid(Cuid::generate()),
      attachmentsBoxCuid(Cuid::generate()) {}

const RecordSchema<ChannelData>& ChannelData::schema() {
  using C = ChannelData;
  static const RecordSchema<C> s = [] {
    RecordSchema<C> r;
    // Required fields must be in a stored body; those added with keep may be missing from it. The
    // numbers identify a field in stored bodies and have to stay fixed, while the names serve as
    // the map keys.
    r.required(kDbidField, "dbid", &C::dbid)
        .keep(kUuidField, "uuid", &C::uuid)
        .required(2, "name", &C::name)
        .keep(3, "alias", &C::alias)
        .required(4, "newMsgCount", &C::newMsgCount)
        .required(5, "others", &C::others)
        .required(6, "othersDbIdList", &C::othersDbIdList)
        .keep(kMeField, "me", &C::me)
        .required(kCccField, "ccc", &C::ccc)
        .required(9, "relayPoolDbid", &C::relayPoolDbid)
        .required(10, "notifyEnable", &C::notifyEnable)
        .withDefault(11, "isAdmin", &C::isAdmin, false)
        .required(12, "notifyEnabledUser", &C::notifyEnabledUser)
        .withDefault(13, "shareEnabled", &C::shareEnabled, true)
        .keep(14, "notifyAlias", &C::notifyAlias)
        .keep(kTimestampField, "timestamp", &C::timestamp)
        .keep(16, "tags", &C::tags)
        .keep(kLastSeenDateField, "lastSeenDate", &C::lastSeenDate)
        .withDefault(18, "isReadOnly", &C::isReadOnly, false)
        .keep(19, "reactionsBoxCuid", &C::reactionsBoxCuid)
        .keep(20, "attachmentsBoxCuid", &C::attachmentsBoxCuid)
        .keep(21, "media", &C::media)
        .keep(22, "msgLifecycleDays", &C::msgLifecycleDays)
        .keep(23, "shareInvites", &C::shareInvites)
        .withDefault(24, "maxSeenClock", &C::maxSeenClock, 0)
        .notInMap();
    return r;
  }();
  return s;
}

ChannelData ChannelData::blank(const BlankArgs& a) {
  ChannelData c;
  c.isAdmin = a.isAdmin;
  c.name = a.name;
  c.notifyAlias = _cutNotifyAlias(a.notifyAlias);
  c.notifyEnable = a.notifyEnable;
  c.notifyEnabledUser = a.notifyEnabledUser;
  c.relayPoolDbid = a.relayPoolDbid;
  c.shareEnabled = a.shareEnabled;
  c.tags = a.tags;
  if (a.uuid) c.uuid = *a.uuid;
  return c;
}

// Names each field that passes over, so anything else, including a field added later, takes a new
// channel's value. dbid, alias, tags, members, invites and isAdmin are thus left behind.
ChannelData ChannelData::sanitize(const ChannelData& src) {
  ChannelData c;  // fresh own member and box names, made now, maxSeenClock 0
  c.uuid = src.uuid;
  c.name = src.name;
  // ccc and media are shared pointers, so both channels refer to the same objects and a change
  // through one shows in the other.
  c.ccc = src.ccc;
  c.media = src.media;
  c.notifyAlias = _cutNotifyAlias(src.name);
  c.notifyEnable = src.notifyEnable;
  c.notifyEnabledUser = src.notifyEnable;
  c.shareEnabled = src.shareEnabled;
  return c;
}

ChannelData ChannelData::copyWith(std::optional<qint64> newDbid,
                                  std::optional<qint64> newRelayPoolDbid) const {
  ChannelData c(*this);
  if (newDbid) c.dbid = *newDbid;
  if (newRelayPoolDbid) c.relayPoolDbid = *newRelayPoolDbid;
  return c;
}

// QVariantMap sorts its keys, so a fixed order needs this separate list. It holds the 24 schema
// names that go into maps; maxSeenClock is left out.
const QStringList& ChannelData::mapKeyOrder() {
  static const QStringList keys = {"dbid",
                                   "uuid",
                                   "name",
                                   "newMsgCount",
                                   "othersDbIdList",
                                   "others",
                                   "relayPoolDbid",
                                   "isAdmin",
                                   "alias",
                                   "ccc",
                                   "me",
                                   "notifyEnable",
                                   "notifyEnabledUser",
                                   "notifyAlias",
                                   "shareEnabled",
                                   "timestamp",
                                   "lastSeenDate",
                                   "tags",
                                   "isReadOnly",
                                   "reactionsBoxCuid",
                                   "attachmentsBoxCuid",
                                   "media",
                                   "msgLifecycleDays",
                                   "shareInvites"};
  return keys;
}

ChannelData ChannelData::fromMap(const QVariantMap& map) {
  try {
    return _readMap(map);
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("ChannelData.fromMap() failed to parse: ") +
                       QString::fromUtf8(e.what()));
    throw;
  }
}

// Box names from the map are replaced after parsing, not skipped: one that is not a generated id
// still makes fromMap throw.
ChannelData ChannelData::fromSharedMap(const QVariantMap& map) {
  ChannelData c = fromMap(map);
  c.reactionsBoxCuid = Cuid::generate();
  c.attachmentsBoxCuid = Cuid::generate();
  return c;
}

// A missing key leaves its field alone. dbid, uuid, others, relayPoolDbid, timestamp, the box
// names and shareInvites are not looked at, so an update carrying them has no effect on those
// fields.
void ChannelData::updateFromMap(const QVariantMap& map) {
  auto has = [&map](const char* k) { return map.contains(_key(k)); };
  // "x or null" keys: null clears, a value must be of the field's kind.
  auto optionalString = [&map](const char* k) { return strictOptionalString(map, _key(k)); };

  if (has("name")) name = requiredString(map, _key("name"));
  if (has("alias")) alias = optionalString("alias");
  if (has("newMsgCount")) newMsgCount = requiredInt(map, _key("newMsgCount"));
  // Ignored with a warning and not thrown, so the remaining keys still apply. Members can decrypt
  // each other's messages only while their configurations match.
  if (has("ccc")) {
    Zlog::log()->warning(QStringLiteral("[ChannelData] Ignoring ccc update for channel=") +
                         Zlog::fingerprint(uuid) +
                         QStringLiteral(". CCCData is immutable after channel creation."));
  }
  if (has("othersDbIdList")) othersDbIdList = requiredIntList(map, _key("othersDbIdList"));
  // Replaces the whole member; the given keys are not merged into the old one.
  if (has("me")) me = _memberOrFresh(map, _key("me"));
  if (has("notifyEnable")) notifyEnable = requiredBool(map, _key("notifyEnable"));
  if (has("notifyEnabledUser")) notifyEnabledUser = requiredBool(map, _key("notifyEnabledUser"));
  if (has("notifyAlias")) notifyAlias = optionalString("notifyAlias");
  if (has("isAdmin")) isAdmin = requiredBool(map, _key("isAdmin"));
  if (has("isReadOnly")) isReadOnly = requiredBool(map, _key("isReadOnly"));
  if (has("shareEnabled")) shareEnabled = requiredBool(map, _key("shareEnabled"));
  if (has("tags")) tags = optionalString("tags");
  if (has("media")) {
    const QVariant v = map.value(_key("media"));
    media = v.metaType().id() == QMetaType::QVariantMap
                ? std::make_shared<MediaSettingsData>(MediaSettingsData::fromMap(v.toMap()))
                : nullptr;
  }
  if (has("lastSeenDate")) {
    const std::optional<qint64> ms = strictOptionalInt(map, _key("lastSeenDate"));
    lastSeenDate =
        ms ? std::optional<QDateTime>(localDateTime(*ms, _key("lastSeenDate"))) : std::nullopt;
  }
  if (has("msgLifecycleDays")) msgLifecycleDays = strictOptionalInt(map, _key("msgLifecycleDays"));
}

// Linear search in which the first match wins; null entries are skipped and me is not searched.
// The result is the channel's own object, so edits to it reach the channel.
std::shared_ptr<SomebodyData> ChannelData::getSomebodyByUuid(const QString& wanted) const {
  for (const auto& s : others) {
    if (s && s->uuid == wanted) return s;
  }
  return nullptr;
}

// Worked out from the current name at each call, so a rename shows at once; the stored notifyAlias
// is not used.
std::optional<QString> ChannelData::adminNotifyAlias() const {
  if (!notifyEnable) return std::nullopt;
  return _cutNotifyAlias(name);
}

QString ChannelData::toString() const {
  const QString sep = QStringLiteral("  ");
  return QStringLiteral("|") + name + sep + recordtext::orNull(alias) + sep +
         Zlog::fingerprint(uuid) + sep + QString::number(dbid) + sep +
         QString::number(newMsgCount) + sep + QString::number(others.size()) + sep +
         QString::number(othersDbIdList.size()) + sep + QString::number(relayPoolDbid) +
         QStringLiteral("|");
}

QString ChannelData::usersToStr() const {
  QString out;
  for (const auto& s : others) {
    out += (s ? s->toString() : QStringLiteral("null")) + QStringLiteral("  ");
  }
  return out;
}

QString ChannelData::toStringAll() const {
  const QString sep = QStringLiteral("  ");
  auto date = [](const QDateTime& d) { return d.toString(Qt::ISODateWithMs); };
  // A per-object number that does not reveal the object's address.
  const size_t identity = qHash(static_cast<const void*>(this), QHashSeed::globalSeed());
  return QStringLiteral("|") + toString() + sep + date(timestamp) + sep +
         (lastSeenDate ? date(*lastSeenDate) : QStringLiteral("null")) + QStringLiteral("  [") +
         recordtext::boolText(isAdmin) + sep + recordtext::boolText(isReadOnly) + sep +
         recordtext::boolText(notifyEnable) + sep + recordtext::boolText(notifyEnabledUser) + sep +
         recordtext::orNull(notifyAlias) + sep + recordtext::boolText(shareEnabled) +
         QStringLiteral("]  [") + recordtext::orNull(tags) + QStringLiteral("]  ") +
         (me ? me->toString() : QStringLiteral("null")) + sep + usersToStr() + sep +
         QString::number(identity, 16) + QStringLiteral("|");
}

ChannelDataAdapter::ChannelDataAdapter(int typeId, std::shared_ptr<RecordSealing> sealing)
    : stowbin::TypeAdapter<ChannelData>(typeId), _sealing(std::move(sealing)) {
  // Checked once here, so read and write can use _sealing without testing it.
  if (!_sealing) throw std::invalid_argument("ChannelDataAdapter needs a sealing context");
}

std::shared_ptr<ChannelData> ChannelDataAdapter::read(stowbin::BinaryReader& reader) {
  auto record = ChannelData::forRead();
  std::optional<QString> owner;
  bool plain = false;
  // The callback works on the raw field table before the record takes its values, so putting the
  // opened text back into the table is enough to fill uuid.
  ChannelData::schema().read(reader, *record, [&](std::map<int, stowbin::Value>& table) {
    // The owner is set before the early return because the code after the read needs it even when
    // there is no uuid to open.
    owner = idSealOwner(table, kDbidField);
    auto uuid = table.find(kUuidField);
    if (uuid == table.end() || !uuid->second.is<std::string>() || !owner) return;
    const QString stored = toQString(uuid->second.as<std::string>());
    if (!SecretSealer::isSealed(stored)) {
      plain = true;
      return;
    }
    // The context must equal the one used in write: type id, field name and owner, which is "7"
    // for dbid 7. Only SealError is turned into a marked record; other exceptions go to the
    // caller.
    try {
      uuid->second = stowbin::Value(toStdString(QString::fromUtf8(
          _sealing->sealer().open(stored, {ChannelData::kTypeId, uuidField(), *owner}))));
    } catch (const SealError& e) {
      // Empty rather than absent: an absent uuid would be given a fresh one.
      record->_unsealFailed = true;
      uuid->second = stowbin::Value(std::string());
      Zlog::log()->error(QStringLiteral("[SEAL] ERR: ChannelData %1: the sealed uuid does not "
                                        "open; the channel is read without it")
                             .arg(*owner),
                         e);
    }
  });
  if (owner && record->shareInvites) {
    for (const auto& invite : *record->shareInvites)
      plain = plain || (invite && invite->readPlain());
  }
  // plain becomes true solely on paths where owner is set, which is why *owner is valid here.
  if (plain) {
    _sealing->notePlainRead(ChannelData::kTypeId, *owner);
    Zlog::log()->info(QStringLiteral("[SEAL] ChannelData %1: uuid or invite codes stored in plain "
                                     "form; they are sealed at the next write")
                          .arg(*owner));
  }
  return record;
}

void ChannelDataAdapter::write(stowbin::BinaryWriter& writer, const ChannelData& record) {
  const QString owner = QString::number(record.dbid);
  // Refused before anything goes to the writer: the uuid is empty in memory, and writing it would
  // replace the sealed text that did not open.
  if (record.unsealFailed()) {
    throw SealError("ChannelData " + owner.toStdString() +
                    ": its sealed uuid did not open; writing the record would lose it");
  }
  // A shared pointer keeps the sealed text alive after the lock is released, even if another
  // thread replaces the cache entry.
  std::shared_ptr<const std::string> sealed;
  {
    std::lock_guard lock(_sealedMutex);
    SealedUuid& kept = _sealedUuids[record.dbid];
    // A new entry from operator[] has no sealed text, so the first write of a dbid seals; later
    // ones reuse the result until the uuid changes.
    if (!kept.sealed || kept.uuid != record.uuid) {
      kept = {record.uuid, std::make_shared<const std::string>(toStdString(_sealing->sealer().seal(
                               record.uuid.toUtf8(), {ChannelData::kTypeId, uuidField(), owner})))};
    }
    sealed = kept.sealed;
  }
  // Held to the end of the function because the kept parts are in use while the schema writes.
  // _sealedMutex is already released, so the two are not held together.
  std::lock_guard partsLock(_partsMutex);
  std::shared_ptr<WrittenParts>& kept = _writtenParts[record.dbid];
  if (!kept) kept = std::make_shared<WrittenParts>();
  WrittenParts& parts = *kept;
  // Returning true says the field's value has been written here; false leaves it to the schema.
  // The uuid must be caught in this switch, or it would go out unsealed.
  ChannelData::schema().writeOwn(writer, record, [&](int number, stowbin::BinaryWriter& w) {
    switch (number) {
      case kUuidField:
        w.writeStringValue(*sealed);
        return true;
      case kMeField:
        parts.me.write(w, record.me);
        return true;
      case kCccField:
        parts.ccc.write(w, record.ccc);
        return true;
      case kTimestampField:
        parts.timestamp.write(w, record.timestamp);
        return true;
      case kLastSeenDateField:
        parts.lastSeenDate.write(w, record.lastSeenDate);
        return true;
      default:
        return false;
    }
  });
  // Reached only when the whole write went through; an exception skips the note.
  _sealing->noteSealedWrite(ChannelData::kTypeId, owner);
}

}  // namespace tzm
