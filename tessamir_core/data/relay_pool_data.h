// A relay pool: the relays that carry a set of channels, their routing mode and their priority
// order. Relay ids are local to a device, so a pool keeps two priority lists: by relay id for
// this device, by priority key for the order a shared pool carries to other devices.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "tessamir_core/data/record_schema.h"
#include "tessamir_core/data/record_type_ids.h"
#include "tessamir_core/data/relay_data.h"
#include "tessamir_core/data/relay_mode.h"
#include "tessamir_core/data/stored_record.h"

namespace tzm {

// A pool's two priority lists, highest priority first; absent is not the same as empty.
class RelayPoolModeData final : public stowbin::TypedValue {
 public:
  static constexpr int kTypeId = record_type_id::kRelayPoolModeData;

  std::optional<QList<qint64>> relayDbIdPriorityList;
  std::optional<QList<qint64>> relayPriorityIdList;

  // Mode data of a multi pool: both lists absent.
  static RelayPoolModeData multiMode() { return {}; }
  RelayPoolModeData copyWith(std::optional<QList<qint64>> relayPriorityIdList = std::nullopt) const;

  QVariantMap toMap() const { return schema().toMap(*this); }
  static RelayPoolModeData fromMap(const QVariantMap& map);

  [[nodiscard]] bool equals(const RelayPoolModeData& other) const {
    return relayDbIdPriorityList == other.relayDbIdPriorityList &&
           relayPriorityIdList == other.relayPriorityIdList;
  }
  [[nodiscard]] bool equals(const stowbin::TypedValue& other) const override {
    auto* o = dynamic_cast<const RelayPoolModeData*>(&other);
    return o && equals(*o);
  }

  static const RecordSchema<RelayPoolModeData>& schema();
  static std::shared_ptr<RelayPoolModeData> forRead() {
    return std::make_shared<RelayPoolModeData>();
  }
};

using RelayPoolModeDataAdapter = RecordAdapter<RelayPoolModeData>;

class RelayPoolData final : public StowbinObject {
 public:
  static constexpr int kTypeId = record_type_id::kRelayPoolData;

  qint64 dbid = -1;
  QString name;
  QString uuid;  // identity across devices: share packages match pools by it
  RelayMode relayMode = RelayMode::single;
  // Shared by copies made with copyWith, so a change through one shows through the other.
  std::shared_ptr<RelayPoolModeData> relayModeData;
  QList<qint64> relayDbIdList;  // the pool's relays; a relay added later is appended
  QList<qint64> channelDbIdList;

  // A new uuid.
  RelayPoolData();
  RelayPoolData(qint64 dbid, QString name, RelayMode relayMode);

  // dbid -1, mode multi, a new uuid, empty lists, no mode data.
  static RelayPoolData blank(const QString& name);

  // What copyWith replaces; uuid and channel ids always come from the source.
  struct Changes {
    std::optional<qint64> dbid;
    std::optional<QString> name;
    std::optional<QList<qint64>> relayDbIdList;
    std::optional<RelayMode> relayMode;
    std::shared_ptr<RelayPoolModeData> relayModeData;  // null: the source's
  };
  RelayPoolData copyWith(const Changes& changes = {}) const;

  // Appends the relay to the pool and, in a multi pool, to the end of the relay-id priority
  // list; true when either list changed.
  bool addRelay(qint64 relayDbid);
  void removeChannel(qint64 channelDbid);
  // Sets up the priority lists of a pool whose relays were just imported, giving each relay
  // without a priority key one (the records are changed), whatever the pool's mode. A value
  // outside RelayMode clears the mode data and raises std::runtime_error.
  void initRelayMode(const QList<std::shared_ptr<RelayData>>& relays);
  // Drops ids that left the pool and repeats from the relay-id priority list and appends the
  // pool's relays it lacks; true when the list changed. Nothing to repair without the list.
  [[nodiscard]] bool reconcileDbIdPriorityList();
  // The copy of a pool that goes into a share package: no local ids, a new three-word name, the
  // priority-key list only.
  static RelayPoolData sanitize(const RelayPoolData& pool);

  QVariantMap toMap() const;
  static RelayPoolData fromMap(const QVariantMap& map);
  // "|name  dbid  RelayMode.multi  relays  channels  [relay ids]  [channel ids]  [priority]|"
  QString toString() const;

  [[nodiscard]] bool equals(const RelayPoolData& other) const;
  [[nodiscard]] bool equals(const stowbin::TypedValue& other) const override {
    auto* o = dynamic_cast<const RelayPoolData*>(&other);
    return o && equals(*o);
  }

  static const RecordSchema<RelayPoolData>& schema();
  static std::shared_ptr<RelayPoolData> forRead() { return std::make_shared<RelayPoolData>(); }

 private:
  void relayModeMulti(const QList<std::shared_ptr<RelayData>>& relays);
  void ensureValidPriorityIdList(const QList<std::shared_ptr<RelayData>>& relays);
  void rebuildPriorityIdList(const QList<std::shared_ptr<RelayData>>& relays);
  void syncDbIdPriorityListFromPriorityIds(const QList<std::shared_ptr<RelayData>>& relays);
};

using RelayPoolDataAdapter = RecordAdapter<RelayPoolData>;

}  // namespace tzm
