/*
 * Keeps a relay pool's membership and the order in which its relays are preferred, and converts
 * pools to and from maps. The order exists twice: relayPriorityIdList holds priority keys,
 * relayDbIdPriorityList holds dbids. initRelayMode gives each relay a key, checks or rebuilds the
 * key list, then translates it into dbids, and these steps must run in that order. addRelay and
 * reconcileDbIdPriorityList work on the dbid list directly. sanitize passes on the key list alone,
 * from which the dbid list can be rebuilt once the relays have dbids.
 */
#include "tessamir_core/data/relay_pool_data.h"

#include <QHash>
#include <QSet>
#include <stdexcept>
#include <string>

#include "tessamir_core/data/record_text.h"
#include "tessamir_core/utilz/cuid.h"
#include "tessamir_core/utilz/map_reader.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

// "[1, 2, 3]", or "null".
QString listText(const std::optional<QList<qint64>>& list) {
  return list ? recordtext::intListText(*list) : QStringLiteral("null");
}

// Absent or null: no list; otherwise a list of integers, else a RecordTypeError.
std::optional<QList<qint64>> optionalList(const QVariantMap& map, const QString& key) {
  if (mapread::isAbsent(map, key)) return std::nullopt;
  return mapread::requiredIntList(map, key);
}

// The key that ties a relay to an entry of relayPriorityIdList. Checking, rebuilding and
// translating all use it, so they agree on what an entry means.
qint64 priorityKey(const RelayData& relay) {
  return relay.priorityId.value_or(relay.dbid);
}

}  // namespace

// ---- RelayPoolModeData

const RecordSchema<RelayPoolModeData>& RelayPoolModeData::schema() {
  static const RecordSchema<RelayPoolModeData> s = [] {
    RecordSchema<RelayPoolModeData> r;
    r.keep(0, "relayDbIdPriorityList", &RelayPoolModeData::relayDbIdPriorityList)
        .keep(1, "relayPriorityIdList", &RelayPoolModeData::relayPriorityIdList);
    return r;
  }();
  return s;
}

RelayPoolModeData RelayPoolModeData::copyWith(std::optional<QList<qint64>> priorityIds) const {
  RelayPoolModeData d;
  d.relayDbIdPriorityList = relayDbIdPriorityList;
  // No argument keeps the present list, so a copy cannot drop it this way; an empty list does
  // replace it.
  d.relayPriorityIdList = priorityIds ? std::move(priorityIds) : relayPriorityIdList;
  return d;
}

RelayPoolModeData RelayPoolModeData::fromMap(const QVariantMap& map) {
  RelayPoolModeData d;
  // A missing list stays absent and does not become an empty one.
  d.relayDbIdPriorityList = optionalList(map, QStringLiteral("relayDbIdPriorityList"));
  d.relayPriorityIdList = optionalList(map, QStringLiteral("relayPriorityIdList"));
  return d;
}

// ---- RelayPoolData

RelayPoolData::RelayPoolData() : uuid(Cuid::generate()) {}

// Every construction draws a new uuid; copyWith, sanitize and fromMap overwrite it where the
// pool's identity must carry over.
RelayPoolData::RelayPoolData(qint64 dbid, QString name, RelayMode relayMode)
    : dbid(dbid), name(std::move(name)), uuid(Cuid::generate()), relayMode(relayMode) {}

RelayPoolData RelayPoolData::blank(const QString& name) {
  return RelayPoolData(-1, name, RelayMode::multi);
}

RelayPoolData RelayPoolData::copyWith(const Changes& c) const {
  // Field by field: a copy is a new record, bound to no box.
  RelayPoolData p(c.dbid.value_or(dbid), c.name.value_or(name), c.relayMode.value_or(relayMode));
  p.uuid = uuid;
  // Without a replacement the pointer itself is copied, so both pools refer to one mode data
  // object and a change made in place shows in both.
  p.relayModeData = c.relayModeData ? c.relayModeData : relayModeData;
  p.relayDbIdList = c.relayDbIdList.value_or(relayDbIdList);
  p.channelDbIdList = channelDbIdList;
  return p;
}

// Returns true if either list changed. With relays [1, 2] and priority [2, 1] in multi mode,
// adding 3 gives [1, 2, 3] and [2, 1, 3]; adding it again changes nothing and returns false.
bool RelayPoolData::addRelay(qint64 relayDbid) {
  bool changed = false;
  if (!relayDbIdList.contains(relayDbid)) {
    relayDbIdList.append(relayDbid);
    changed = true;
  }
  if (relayMode != RelayMode::multi) return changed;
  if (!relayModeData) {
    relayModeData = std::make_shared<RelayPoolModeData>(RelayPoolModeData::multiMode());
  }
  if (!relayModeData->relayDbIdPriorityList) relayModeData->relayDbIdPriorityList = QList<qint64>();
  // The relay may be new to the pool yet already in the order, so the result of the first step is
  // returned, not false.
  if (relayModeData->relayDbIdPriorityList->contains(relayDbid)) return changed;
  relayModeData->relayDbIdPriorityList->append(relayDbid);
  return true;
}

void RelayPoolData::removeChannel(qint64 channelDbid) {
  channelDbIdList.removeAll(channelDbid);
}

// The relays are changed in place, since missing priorityIds are filled in; no pointer in the list
// may be null.
void RelayPoolData::initRelayMode(const QList<std::shared_ptr<RelayData>>& relays) {
  // Every mode the pool state runs picks its relays by the priority order, so each gets it set
  // up; a pool shared in any of them must import.
  switch (relayMode) {
    case RelayMode::single:
    case RelayMode::mirror:
    case RelayMode::multi:
    case RelayMode::split:
    case RelayMode::backup:
    case RelayMode::random:
      relayModeMulti(relays);
      return;
  }
  // Reached only by a value outside the enumerators, as a cast could produce; the mode data is
  // dropped before the throw.
  relayModeData.reset();
  throw std::runtime_error("RelayPoolData.initRelayMode: unknown relay mode " +
                           std::to_string(static_cast<int>(relayMode)));
}

void RelayPoolData::relayModeMulti(const QList<std::shared_ptr<RelayData>>& relays) {
  if (!relayModeData) {
    relayModeData = std::make_shared<RelayPoolModeData>(RelayPoolModeData::multiMode());
  }
  const auto log = Zlog::log();
  log->trace(QStringLiteral("[RPD] _relayModeMulti() relays: ") + QString::number(relays.size()));
  for (const auto& relay : relays) log->trace(QStringLiteral("[RPD]   ") + relay->toStringAll());

  for (qsizetype j = 0; j < relays.size(); ++j) {
    RelayData& relay = *relays[j];
    // A priorityId already set is kept. A stored relay takes its dbid; one with dbid -1 takes its
    // position, so three unstored relays get 0, 1 and 2 and not one shared key.
    if (!relay.priorityId) relay.priorityId = relay.dbid != -1 ? relay.dbid : j;
  }
  ensureValidPriorityIdList(relays);
  // Relays not yet stored have only -1 as dbid, which would make a useless order. The first
  // relay's dbid decides for the whole list.
  if (!relays.isEmpty() && relays.first()->dbid != -1) syncDbIdPriorityListFromPriorityIds(relays);
}

// Needs relayModeData to be set. One entry without a relay discards the whole order: [5, 2, 1]
// with relays keyed 1 and 2 becomes [1, 2], the order of the relays passed in.
void RelayPoolData::ensureValidPriorityIdList(const QList<std::shared_ptr<RelayData>>& relays) {
  const auto& list = relayModeData->relayPriorityIdList;
  if (!list || list->isEmpty()) {
    rebuildPriorityIdList(relays);
    return;
  }
  QSet<qint64> keys;
  for (const auto& relay : relays) keys.insert(priorityKey(*relay));
  for (qint64 entry : *list) {
    if (!keys.contains(entry)) {
      Zlog::log()->warning(
          QStringLiteral("[RPD] Priority ID list contains stale entries, rebuilding"));
      rebuildPriorityIdList(relays);
      // Must return here: the rebuild has just replaced the list this loop is walking.
      return;
    }
  }
}

void RelayPoolData::rebuildPriorityIdList(const QList<std::shared_ptr<RelayData>>& relays) {
  Zlog::log()->info(QStringLiteral("[RPD] Building sequential priority ID list from ") +
                    QString::number(relays.size()) + QStringLiteral(" relays"));
  QList<qint64> list;
  for (const auto& relay : relays) list.append(priorityKey(*relay));
  relayModeData->relayPriorityIdList = list;
}

// Keys [7, 3], with key 3 on dbid 11 and key 7 on dbid 12, give the dbid order [12, 11].
void RelayPoolData::syncDbIdPriorityListFromPriorityIds(
    const QList<std::shared_ptr<RelayData>>& relays) {
  QHash<qint64, qint64> dbidByKey;
  for (const auto& relay : relays) dbidByKey.insert(priorityKey(*relay), relay->dbid);
  QList<qint64> dbids;
  for (qint64 entry : relayModeData->relayPriorityIdList.value_or(QList<qint64>())) {
    auto it = dbidByKey.constFind(entry);
    if (it == dbidByKey.constEnd()) {
      Zlog::log()->error(QStringLiteral("[RPD] priorityId ") + QString::number(entry) +
                         QStringLiteral(" not found in relay list during dbid sync"));
      // A key without a relay is logged and left out; the rest keep their order.
      continue;
    }
    dbids.append(*it);
  }
  relayModeData->relayDbIdPriorityList = dbids;
}

// Brings the dbid order in line with relayDbIdList and returns whether it changed. Priority [3, 1,
// 9, 3] with relays [1, 2, 3] becomes [3, 1, 2]: 9 and the second 3 go, and 2 joins at the end.
bool RelayPoolData::reconcileDbIdPriorityList() {
  if (!relayModeData || !relayModeData->relayDbIdPriorityList) return false;
  const QList<qint64>& old = *relayModeData->relayDbIdPriorityList;
  QList<qint64> next;
  QSet<qint64> taken;
  for (qint64 id : old) {
    if (relayDbIdList.contains(id) && !taken.contains(id)) {
      next.append(id);
      taken.insert(id);
    }
  }
  for (qint64 id : relayDbIdList) {
    if (!taken.contains(id)) {
      next.append(id);
      taken.insert(id);
    }
  }
  // Compare before assigning: old is a reference to the very list replaced below.
  if (next == old) return false;
  relayModeData->relayDbIdPriorityList = next;
  return true;
}

// The result keeps the uuid, the mode and the priority keys. It gets dbid -1 and a generated name,
// and no list of dbids is carried over.
RelayPoolData RelayPoolData::sanitize(const RelayPoolData& pool) {
  RelayPoolData p(-1, Aliasz::generateAlias3(), pool.relayMode);
  p.uuid = pool.uuid;
  if (pool.relayModeData) {
    p.relayModeData = std::make_shared<RelayPoolModeData>();
    p.relayModeData->relayPriorityIdList = pool.relayModeData->relayPriorityIdList;
  }
  return p;
}

const RecordSchema<RelayPoolData>& RelayPoolData::schema() {
  static const RecordSchema<RelayPoolData> s = [] {
    RecordSchema<RelayPoolData> r;
    r.required(0, "dbid", &RelayPoolData::dbid)
        .required(1, "name", &RelayPoolData::name)
        .keep(2, "uuid", &RelayPoolData::uuid)
        .withDefault(3, "relayMode", &RelayPoolData::relayMode, RelayMode::single)
        .withDefault(4, "relayDbIdList", &RelayPoolData::relayDbIdList, QList<qint64>())
        .withDefault(5, "channelDbIdList", &RelayPoolData::channelDbIdList, QList<qint64>())
        .keep(6, "relayModeData", &RelayPoolData::relayModeData);
    return r;
  }();
  return s;
}

QVariantMap RelayPoolData::toMap() const {
  QVariantMap map = schema().toMap(*this);
  // Replaces the schema's entry with the mode's name, the form fromMap expects.
  map.insert(QStringLiteral("relayMode"), relayModeName(relayMode));
  return map;
}

RelayPoolData RelayPoolData::fromMap(const QVariantMap& map) {
  using namespace mapread;
  RelayPoolData p;
  p.dbid = strictInt(map, QStringLiteral("dbid"), -1);
  p.name = strictString(map, QStringLiteral("name"), QString());
  // Without a uuid in the map, the one drawn by the constructor stays.
  if (!isAbsent(map, QStringLiteral("uuid"))) p.uuid = requiredString(map, QStringLiteral("uuid"));
  if (!isAbsent(map, QStringLiteral("relayMode"))) {
    const QString modeName = requiredString(map, QStringLiteral("relayMode"));
    const auto mode = relayModeFromName(modeName);
    if (!mode) throw UnknownRelayModeError(modeName);
    p.relayMode = *mode;
  }
  p.relayDbIdList = strictIntList(map, QStringLiteral("relayDbIdList"));
  p.channelDbIdList = strictIntList(map, QStringLiteral("channelDbIdList"));
  if (!isAbsent(map, QStringLiteral("relayModeData"))) {
    const QVariant v = map.value(QStringLiteral("relayModeData"));
    const int type = v.metaType().id();
    // Checked by hand because QVariant::toMap() returns an empty map for a value it cannot
    // convert, which would pass as mode data without lists.
    if (type != QMetaType::QVariantMap && type != QMetaType::QVariantHash) {
      throw RecordTypeError(std::string("Map entry relayModeData must be a map, found ") +
                            v.typeName());
    }
    p.relayModeData = std::make_shared<RelayPoolModeData>(RelayPoolModeData::fromMap(v.toMap()));
  }
  return p;
}

QString RelayPoolData::toString() const {
  const auto priority =
      relayModeData ? relayModeData->relayDbIdPriorityList : std::optional<QList<qint64>>();
  // The multi-argument arg() fills all places in one pass, so a pool name containing "%2" is
  // printed as it stands.
  return QStringLiteral("|%1  %2  %3  %4  %5  %6  %7  %8|")
      .arg(name, QString::number(dbid), tzm::toString(relayMode),
           QString::number(relayDbIdList.size()), QString::number(channelDbIdList.size()),
           listText(relayDbIdList), listText(channelDbIdList), listText(priority));
}

bool RelayPoolData::equals(const RelayPoolData& o) const {
  // Equal when both share one object, both have none, or both hold equal contents.
  const bool sameModeData =
      relayModeData == o.relayModeData ||
      (relayModeData && o.relayModeData && relayModeData->equals(*o.relayModeData));
  return dbid == o.dbid && name == o.name && uuid == o.uuid && relayMode == o.relayMode &&
         sameModeData && relayDbIdList == o.relayDbIdList && channelDbIdList == o.channelDbIdList;
}

}  // namespace tzm
