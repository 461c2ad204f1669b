/*
 * Converts share packages between records, maps and JSON bytes. Writing goes from the records' own
 * maps through the ordering helpers, which fix the key order, to the JSON encoder. Reading runs
 * the other way: readBytes checks the size and decodes, then fromMap checks the shape, builds the
 * records and drops the sender's local ids. fromMap logs a failure and throws it on, while
 * readBytes turns it into an empty result, with a refusal text for an unknown relay mode. The
 * share relay's address comes from the build unless an override, held in one process-wide slot, is
 * set.
 */
#include "tessamir_core/share/share_pkg.h"

#include <QStringList>
#include <exception>
#include <functional>
#include <string>

#include "tessamir_core/data/ccc_data.h"
#include "tessamir_core/data/channel_share_invite_data.h"
#include "tessamir_core/data/media_settings_data.h"
#include "tessamir_core/data/somebody_data.h"
#include "tessamir_core/utilz/cuid.h"
#include "tessamir_core/utilz/json_text.h"
#include "tessamir_core/utilz/map_reader.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/record_value.h"
#include "tessamir_core/utilz/zlog.h"

#ifndef TZM_SHARE_RELAY_HOST
// Applies when the build defines no host of its own.
#define TZM_SHARE_RELAY_HOST "localhost"
#endif

namespace tzm {
namespace {

const QString kRelayPool = QStringLiteral("relayPool");
const QString kRelays = QStringLiteral("relays");
const QString kChannels = QStringLiteral("channels");

// ---- the byte form's key order

// How the nested map forms of one record are ordered.
using Nested = QList<std::pair<QString, std::function<OrderedVariantMap(const QVariantMap&)>>>;

// Copies a map into insertion order: first the listed keys that are present, then whatever is left
// in the sorted order of QVariantMap. A key missing from the list is therefore still written, only
// later. With keys {"b", "a"}, a map holding a, b and c comes out as b, a, c.
OrderedVariantMap ordered(const QVariantMap& map, const QStringList& keys,
                          const Nested& nested = {}) {
  OrderedVariantMap out;
  auto put = [&](const QString& key) {
    QVariant value = map.value(key);
    // A nested record may be a single map, like "me", or a list of maps, like "others"; the same
    // order function serves both. Values of another type, null included, pass through unchanged.
    for (const auto& [name, order] : nested) {
      if (name != key) continue;
      if (value.metaType().id() == QMetaType::QVariantMap) {
        value = QVariant::fromValue(order(value.toMap()));
      } else if (value.metaType().id() == QMetaType::QVariantList) {
        QVariantList list = value.toList();
        for (QVariant& e : list) {
          if (e.metaType().id() == QMetaType::QVariantMap) {
            e = QVariant::fromValue(order(e.toMap()));
          }
        }
        value = list;
      }
    }
    out.insert(key, value);
  };
  for (const QString& key : keys) {
    if (map.contains(key)) put(key);
  }
  // Keeps a field that a record's map has gained but the key list does not name; without this loop
  // it would vanish from the bytes.
  for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
    if (!out.contains(it.key())) put(it.key());
  }
  return out;
}

// Wraps ordered() for a record type whose schema already lists its map keys, so the order is not
// written out a second time here.
template <class R>
std::function<OrderedVariantMap(const QVariantMap&)> bySchema() {
  return [](const QVariantMap& m) { return ordered(m, R::schema().mapKeys()); };
}

// The pool's order is spelled out here, as is the relay's below; a new field in either map goes to
// the end until it is added to the list.
OrderedVariantMap orderedPool(const QVariantMap& pool) {
  static const QStringList keys = {
      "dbid", "name", "uuid", "relayMode", "relayDbIdList", "channelDbIdList", "relayModeData"};
  return ordered(pool, keys, {{"relayModeData", bySchema<RelayPoolModeData>()}});
}

OrderedVariantMap orderedRelay(const QVariantMap& relay) {
  static const QStringList keys = {"dbid",      "name",          "alias",           "host",
                                   "port",      "authToken",     "timeout",         "userCUID",
                                   "isActive",  "lastConnected", "notifySupported", "notifyEnabled",
                                   "priorityId"};
  return ordered(relay, keys);
}

OrderedVariantMap orderedChannel(const QVariantMap& channel) {
  return ordered(channel, ChannelData::mapKeyOrder(),
                 {{"others", bySchema<SomebodyData>()},
                  {"me", bySchema<SomebodyData>()},
                  {"ccc", bySchema<CCCData>()},
                  {"media", bySchema<MediaSettingsData>()},
                  {"shareInvites", bySchema<ChannelShareInviteData>()}});
}

// ---- reading

QVariantMap asMap(const QVariant& v, const QString& what) {
  // The exact type is tested because toMap() on some other value gives an empty map, and the
  // mistake would surface later as missing fields. An absent key arrives as an invalid QVariant
  // and is reported as "nothing".
  if (v.metaType().id() != QMetaType::QVariantMap) {
    throw RecordTypeError(what.toStdString() + " must be a map, found " +
                          (v.isValid() ? v.typeName() : "nothing"));
  }
  return v.toMap();
}

// As asMap, but for lists and with an upper bound: a list of exactly maxSize entries passes, one
// more is refused before any entry is read.
QVariantList asList(const QVariant& v, const QString& what, qsizetype maxSize) {
  if (v.metaType().id() != QMetaType::QVariantList) {
    throw RecordTypeError(what.toStdString() + " must be a list, found " +
                          (v.isValid() ? v.typeName() : "nothing"));
  }
  QVariantList list = v.toList();
  if (list.size() > maxSize) {
    throw RecordTypeError(what.toStdString() + " holds " + std::to_string(list.size()) +
                          " entries, more than " + std::to_string(maxSize));
  }
  return list;
}

// Every text in a package is the sender's: log lines show it escaped (peer_text.h). A record's
// own text form holds several such texts, so it may run longer than one of them.
constexpr qsizetype kLoggedRecordChars = 400;

QString recordText(const QString& text) {
  return peerTextForLog(text, kLoggedRecordChars);
}

// A map's one-line text form: "{key: value, ...}".
QString mapText(const QVariantMap& map);

// Calls itself for lists and mapText for maps, which calls back here, so nesting of any depth
// comes out on one line. Each plain value is escaped on its own, as are the map keys.
QString valueText(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return QStringLiteral("null");
  if (v.metaType().id() == QMetaType::QVariantMap) return mapText(v.toMap());
  if (v.metaType().id() == QMetaType::QVariantList) {
    QStringList parts;
    for (const QVariant& e : v.toList()) parts.append(valueText(e));
    return QStringLiteral("[") + parts.join(QStringLiteral(", ")) + QStringLiteral("]");
  }
  return peerTextForLog(mapread::textForm(v));
}

QString mapText(const QVariantMap& map) {
  QStringList parts;
  for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
    parts.append(peerTextForLog(it.key()) + QStringLiteral(": ") + valueText(it.value()));
  }
  return QStringLiteral("{") + parts.join(QStringLiteral(", ")) + QStringLiteral("}");
}

// A channel map carries the channel's secret uuid (and may carry members and invites): only its
// name and the uuid's fingerprint are logged.
QString channelMapText(const QVariantMap& map) {
  // fingerprint takes a string, so a uuid of another type is shown by valueText instead; a missing
  // one reads "null".
  const QVariant name = map.value(QStringLiteral("name"));
  const QVariant uuid = map.value(QStringLiteral("uuid"));
  return QStringLiteral("{name: ") + valueText(name) + QStringLiteral(", uuid: ") +
         (uuid.metaType().id() == QMetaType::QString ? Zlog::fingerprint(uuid.toString())
                                                     : valueText(uuid)) +
         QStringLiteral("}");
}

// Local ids of another device name nothing here; a package's records get theirs on import.
void dropForeignIds(RelayPoolData& pool) {
  pool.dbid = -1;
  pool.relayDbIdList.clear();
  pool.channelDbIdList.clear();
  // The mode data is optional; only its list of relay ids is dropped and the rest of it is kept.
  if (pool.relayModeData) pool.relayModeData->relayDbIdPriorityList.reset();
}

// Runs on a channel just built from the sender's map and changes it in place. The links to pool
// and members go as well as the channel's own id, because they would point at unrelated local
// records.
void dropForeignIds(ChannelData& channel) {
  channel.dbid = -1;
  channel.relayPoolDbid = -1;
  channel.othersDbIdList.clear();
  for (auto& member : channel.others) {
    // Members are replaced by copies with id -1 rather than changed in place; null entries stay as
    // they are.
    if (member) member = std::make_shared<SomebodyData>(member->copyWith(-1));
  }
  // Who the person is in the channel is drawn here, like the box names: a sender who chose it
  // could make the person's messages carry another member's identity.
  channel.me = std::make_shared<SomebodyData>(SomebodyData::blank());
}

}  // namespace

SharePkgData::SharePkgData(QList<std::shared_ptr<ChannelData>> channels,
                           std::shared_ptr<RelayPoolData> relayPool,
                           QList<std::shared_ptr<RelayData>> relays,
                           std::shared_ptr<RelayPoolStateBase> relayPoolState,
                           QList<std::shared_ptr<RelayStateBase>> relayStates)
    : relayPool(std::move(relayPool)),
      relays(std::move(relays)),
      channels(std::move(channels)),
      relayPoolState(std::move(relayPoolState)),
      relayStates(std::move(relayStates)) {}

// For the pool and its state null means "keep", so this method cannot clear them. The two lists
// are optionals, so an empty list does replace the old one. Channels have no entry in Changes and
// are carried over.
SharePkgData SharePkgData::copyWith(const Changes& c) const {
  return SharePkgData(channels, c.relayPool ? c.relayPool : relayPool, c.relays.value_or(relays),
                      c.relayPoolState ? c.relayPoolState : relayPoolState,
                      c.relayStates.value_or(relayStates));
}

// Needs a pool and no null entries in the lists, as each is dereferenced. The result is sorted by
// key, so "channels" comes first; toOrderedMap gives the order used for the bytes.
QVariantMap SharePkgData::toMap() const {
  QVariantList relayMaps, channelMaps;
  for (const auto& r : relays) relayMaps.append(r->toMap());
  for (const auto& c : channels) channelMaps.append(c->toMap());
  QVariantMap map;
  map.insert(kRelayPool, relayPool->toMap());
  map.insert(kRelays, relayMaps);
  map.insert(kChannels, channelMaps);
  return map;
}

// Each record still makes its own map; only the order of the keys is changed afterwards, so both
// map forms hold the same fields.
OrderedVariantMap SharePkgData::toOrderedMap() const {
  QVariantList relayMaps, channelMaps;
  for (const auto& r : relays) relayMaps.append(QVariant::fromValue(orderedRelay(r->toMap())));
  for (const auto& c : channels) {
    channelMaps.append(QVariant::fromValue(orderedChannel(c->toMap())));
  }
  OrderedVariantMap map;
  map.insert(kRelayPool, QVariant::fromValue(orderedPool(relayPool->toMap())));
  map.insert(kRelays, relayMaps);
  map.insert(kChannels, channelMaps);
  return map;
}

QCoro::Task<QByteArray> SharePkgData::toBytes() const {
  // Made before the first suspension point, so the package may go away once this returns.
  QByteArray bytes = jsontext::encode(toOrderedMap());
  co_return bytes;
}

// Drops the refusal text, so a caller that has to explain a failure needs readBytes.
QCoro::Task<std::optional<SharePkgData>> SharePkgData::fromBytes(QByteArray bytes) {
  co_return (co_await readBytes(std::move(bytes))).pkg;
}

// Takes the bytes by value, so the coroutine holds its own copy for as long as it runs. The
// exceptions caught below end as a reading without a package.
QCoro::Task<SharePkgReading> SharePkgData::readBytes(QByteArray bytes) {
  const auto log = Zlog::log();
  std::optional<QString> refusal;
  try {
    // Tested before decoding, so an oversized input costs no parsing.
    if (bytes.size() > kMaxBytes) {
      throw RecordTypeError("The package has " + std::to_string(bytes.size()) +
                            " bytes, more than " + std::to_string(kMaxBytes));
    }
    const QVariantMap map = jsontext::decodeObject(bytes);
    QStringList keys;
    // The top-level keys are logged before the shape is checked, which shows what arrived even if
    // fromMap then refuses it.
    for (const QString& key : map.keys()) keys.append(peerTextForLog(key));
    log->info(QStringLiteral("SharePkgData.fromBytes() decrypted map keys: [") +
              keys.join(QStringLiteral(", ")) + QStringLiteral("]"));
    SharePkgData pkg = fromMap(map);
    log->info(QStringLiteral("SharePkgData.fromBytes() created SharePkgData: ") +
              recordText(pkg.toString()));
    co_return SharePkgReading{std::move(pkg), std::nullopt};
  } catch (const UnknownRelayModeError& e) {
    log->error(QStringLiteral("SharePkgData.fromBytes() failed to decrypt/parse: ") +
               QString::fromUtf8(e.what()));
    // Only this handler sets a refusal; after other failures it stays empty, and the caller learns
    // no more than that there is no package. The mode's name is the sender's text, so it is
    // escaped here too.
    refusal =
        QStringLiteral("unknown relay mode \"") + peerTextForLog(e.name) + QStringLiteral("\"");
  } catch (const std::exception& e) {
    log->error(QStringLiteral("SharePkgData.fromBytes() failed to decrypt/parse: ") +
               QString::fromUtf8(e.what()));
  }
  co_return SharePkgReading{std::nullopt, std::move(refusal)};
}

// Reads the pool, then the relays, then the channels, and the first bad entry rejects the whole
// package. Ids are dropped as soon as a record is built, so none of the sender's reaches the
// returned package.
SharePkgData SharePkgData::fromMap(const QVariantMap& map) {
  const auto log = Zlog::log();
  try {
    auto pool = std::make_shared<RelayPoolData>(
        RelayPoolData::fromMap(asMap(map.value(kRelayPool), kRelayPool)));
    dropForeignIds(*pool);
    log->info(QStringLiteral("SharePkgData.fromMap() relayPool: ") + recordText(pool->toString()));

    QList<std::shared_ptr<RelayData>> relays;
    for (const QVariant& e : asList(map.value(kRelays), kRelays, kMaxRelays)) {
      QVariantMap relayMap = asMap(e, QStringLiteral("A relay"));
      // A copy for the log without the token and the user id; relayMap itself stays whole, since
      // the record below is built from it. Logging comes before parsing, so a relay that fails to
      // parse can still be seen.
      QVariantMap shown = relayMap;
      shown.remove(QStringLiteral("authToken"));
      shown.remove(QStringLiteral("userCUID"));
      log->info(QStringLiteral("SharePkgData.fromMap() relay: ") + mapText(shown));
      auto relay = std::make_shared<RelayData>(RelayData::fromMap(relayMap));
      relay->dbid = -1;
      relays.append(relay);
    }

    QList<std::shared_ptr<ChannelData>> channels;
    for (const QVariant& e : asList(map.value(kChannels), kChannels, kMaxChannels)) {
      const QVariantMap channelMap = asMap(e, QStringLiteral("A channel"));
      log->info(QStringLiteral("SharePkgData.fromMap() channel: ") + channelMapText(channelMap));
      auto channel = std::make_shared<ChannelData>(ChannelData::fromSharedMap(channelMap));
      dropForeignIds(*channel);
      channels.append(channel);
    }
    // The pool state and relay states keep their defaults, null and empty.
    return SharePkgData(channels, pool, relays);
  } catch (const std::exception& e) {
    log->error(QStringLiteral("SharePkgData.fromMap() failed to parse: ") +
               QString::fromUtf8(e.what()));
    // A bare throw passes on the original exception type, which readBytes needs to tell an unknown
    // relay mode from other failures.
    throw;
  }
}

// Copes with a null pool, unlike the map forms, and gives only the number of relays and channels.
QString SharePkgData::toString() const {
  return QStringLiteral("SharePkgData{relayPool: ") +
         (relayPool ? relayPool->toString() : QStringLiteral("null")) +
         QStringLiteral(", relays: ") + QString::number(relays.size()) +
         QStringLiteral(", channels: ") + QString::number(channels.size()) + QStringLiteral("}");
}

namespace {
struct ShareRelayEndpoint {
  QString host;
  quint16 port = 0;
};
// The slot behind shareRelayHost, shareRelayPort and ShareRelayOverride. As a function-local
// static it is built on first use, so it does not depend on the order in which other globals
// start.
std::optional<ShareRelayEndpoint>& shareRelayOverride() {
  static std::optional<ShareRelayEndpoint> endpoint;
  return endpoint;
}
}  // namespace

QString SharePkgData::shareRelayHost() {
  if (const auto& o = shareRelayOverride()) return o->host;
  return QStringLiteral(TZM_SHARE_RELAY_HOST);
}

quint16 SharePkgData::shareRelayPort() {
  if (const auto& o = shareRelayOverride()) return o->port;
  return kShareRelayPort;
}

SharePkgData::ShareRelayOverride::ShareRelayOverride(const QString& host, quint16 port) {
  // Host and port are set together, so a reader does not mix an overridden host with the built-in
  // port.
  shareRelayOverride() = ShareRelayEndpoint{host, port};
}

SharePkgData::ShareRelayOverride::~ShareRelayOverride() {
  // Empties the slot instead of bringing back an earlier value, so the end of an inner override
  // would also end an outer one.
  shareRelayOverride().reset();
}

// Host and port are read at the time of the call: a relay made while an override lives keeps that
// address after the override ends. The id -1 marks a record with no local id, as in the records
// read from a package.
RelayData SharePkgData::createGlobalRelay() {
  RelayData r(-1, QStringLiteral("Global Relay Share Channels"), shareRelayHost(), shareRelayPort(),
              QString(), 5, Cuid::generate());
  r.alias = QStringLiteral("Global Relay");
  r.isActive = true;
  r.notifySupported = false;
  r.notifyEnabled = false;
  return r;
}

}  // namespace tzm
