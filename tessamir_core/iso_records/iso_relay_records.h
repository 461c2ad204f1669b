// Relays and relay pools: commands, replies and the connection pushes.
#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "tessamir_core/data/relay_data.h"
#include "tessamir_core/data/relay_pool_data.h"
#include "tessamir_core/iso_records/iso_cmd.h"
#include "tessamir_core/iso_records/relay_connection_status.h"

namespace tzm {

// The relay travels as a map, which fromObject fills and relay() reads back. What crosses is what
// fields() lists: a member added without an entry there keeps its default on the other side, and
// the round-trip test, which goes by fields() too, would not notice.
class AddRelayOnlyCmd final : public IsoRecord<AddRelayOnlyCmd> {
 public:
  // Written into the envelope as the record's type and compared on unpacking, so it has to differ
  // from the names of the other records.
  static constexpr const char* kTypeName = "AddRelayOnlyCmd";
  QVariantMap relayMap;

  // The default id 0 is the one pushes carry; pass the command's own id where its reply is to be
  // matched.
  static AddRelayOnlyCmd fromObject(const RelayData& relay, qint64 id = 0);
  // Builds a new RelayData per call, so changes to the result do not reach relayMap.
  RelayData relay() const { return RelayData::fromMap(relayMap); }

  static constexpr auto fields() {
    return std::tuple(isoField("relayMap", &AddRelayOnlyCmd::relayMap));
  }
};

class AddRelayOnlyResult final : public IsoRecord<AddRelayOnlyResult> {
 public:
  static constexpr const char* kTypeName = "AddRelayOnlyResult";
  // Stays -1 when the reply brings no dbid, which sets it apart from a stored row.
  qint64 dbid = -1;
  static constexpr auto fields() { return std::tuple(isoField("dbid", &AddRelayOnlyResult::dbid)); }
};

class AddRelayAddPoolsCmd final : public IsoRecord<AddRelayAddPoolsCmd> {
 public:
  static constexpr const char* kTypeName = "AddRelayAddPoolsCmd";
  QVariantMap relayMap;
  // A list with an element that is no integer is refused as a whole, with this key in the error.
  QList<qint64> relayPoolDbids;  // the pools that get the relay

  // The dbids are taken by value and moved into the command; std::move at the call saves the copy.
  static AddRelayAddPoolsCmd fromObject(const RelayData& relay, QList<qint64> relayPoolDbids,
                                        qint64 id = 0);
  RelayData relay() const { return RelayData::fromMap(relayMap); }

  static constexpr auto fields() {
    return std::tuple(isoField("relayMap", &AddRelayAddPoolsCmd::relayMap),
                      isoField("relayPoolDbids", &AddRelayAddPoolsCmd::relayPoolDbids));
  }
};

class AddRelayAddPoolsResult final : public IsoRecord<AddRelayAddPoolsResult> {
 public:
  static constexpr const char* kTypeName = "AddRelayAddPoolsResult";
  qint64 dbid = -1;
  static constexpr auto fields() {
    return std::tuple(isoField("dbid", &AddRelayAddPoolsResult::dbid));
  }
};

// Unlike the relay in AddRelayOnlyCmd, the pool is a typed field, so it is converted when the
// record itself is turned into a map and no builder is needed.
class AddRelayPoolCmd final : public IsoRecord<AddRelayPoolCmd> {
 public:
  static constexpr const char* kTypeName = "AddRelayPoolCmd";
  RelayPoolData relayPool;
  static constexpr auto fields() {
    return std::tuple(isoField("relayPool", &AddRelayPoolCmd::relayPool));
  }
};

class AddRelayPoolResult final : public IsoRecord<AddRelayPoolResult> {
 public:
  static constexpr const char* kTypeName = "AddRelayPoolResult";
  // False by default, as in the other success replies here, so a reply that lacks the key reads as
  // a failure.
  bool success = false;
  // No value is distinct from an empty map; check it before reading.
  std::optional<QVariantMap> relayPoolUI;  // the stored pool, "isConnected" false
  static constexpr auto fields() {
    return std::tuple(isoField("success", &AddRelayPoolResult::success),
                      isoField("relayPoolUI", &AddRelayPoolResult::relayPoolUI));
  }
};

// Carries the whole pool and has no way to say which part changed, so fill in the unchanged parts
// too, including the relay and channel lists.
class UpdateRelayPoolCmd final : public IsoRecord<UpdateRelayPoolCmd> {
 public:
  static constexpr const char* kTypeName = "UpdateRelayPoolCmd";
  RelayPoolData relayPool;
  static constexpr auto fields() {
    return std::tuple(isoField("relayPool", &UpdateRelayPoolCmd::relayPool));
  }
};

// Brings no pool back, unlike AddRelayPoolResult.
class UpdateRelayPoolResult final : public IsoRecord<UpdateRelayPoolResult> {
 public:
  static constexpr const char* kTypeName = "UpdateRelayPoolResult";
  bool success = false;
  static constexpr auto fields() {
    return std::tuple(isoField("success", &UpdateRelayPoolResult::success));
  }
};

class SetRelayActiveCmd final : public IsoRecord<SetRelayActiveCmd> {
 public:
  static constexpr const char* kTypeName = "SetRelayActiveCmd";
  qint64 relayDbid = 0;
  // A map without this key reads as false, a request to switch the relay off, and not as an error.
  bool isActive = false;
  static constexpr auto fields() {
    return std::tuple(isoField("relayDbid", &SetRelayActiveCmd::relayDbid),
                      isoField("isActive", &SetRelayActiveCmd::isActive));
  }
};

class SetRelayActiveResult final : public IsoRecord<SetRelayActiveResult> {
 public:
  static constexpr const char* kTypeName = "SetRelayActiveResult";
  bool success = false;
  static constexpr auto fields() {
    return std::tuple(isoField("success", &SetRelayActiveResult::success));
  }
};

class ConnectRelayCmd final : public IsoRecord<ConnectRelayCmd> {
 public:
  static constexpr const char* kTypeName = "ConnectRelayCmd";
  qint64 relayDbid = 0;
  static constexpr auto fields() {
    return std::tuple(isoField("relayDbid", &ConnectRelayCmd::relayDbid));
  }
};

// Tells no more than success or failure; the connection status has its own record,
// RelayConnectionStateResult.
class ConnectRelayResult final : public IsoRecord<ConnectRelayResult> {
 public:
  static constexpr const char* kTypeName = "ConnectRelayResult";
  bool success = false;
  static constexpr auto fields() {
    return std::tuple(isoField("success", &ConnectRelayResult::success));
  }
};

class DisconnectRelayCmd final : public IsoRecord<DisconnectRelayCmd> {
 public:
  static constexpr const char* kTypeName = "DisconnectRelayCmd";
  qint64 relayDbid = 0;
  static constexpr auto fields() {
    return std::tuple(isoField("relayDbid", &DisconnectRelayCmd::relayDbid));
  }
};

class DisconnectRelayResult final : public IsoRecord<DisconnectRelayResult> {
 public:
  static constexpr const char* kTypeName = "DisconnectRelayResult";
  bool success = false;
  static constexpr auto fields() {
    return std::tuple(isoField("success", &DisconnectRelayResult::success));
  }
};

// Push, id 0: every relay, pool and channel-pool connection at once.
class IsoRelayState final : public IsoRecord<IsoRelayState> {
 public:
  // Its three containers default to empty, so a blank record cannot be told from a state without
  // relays, pools and channels.
  static constexpr const char* kTypeName = "IsoRelayState";
  QList<QVariantMap> relays;                // RelayStateUI maps
  QList<QVariantMap> relayPools;            // RelayPoolUI maps
  // The dbids become text keys in the map form and are parsed on reading: a key such as "a" throws
  // an error that names this field.
  QMap<qint64, bool> channelPoolConnected;  // channel dbid -> its pool is connected

  // Takes the containers over by move and leaves the id at its default, as fits a push.
  static IsoRelayState fromObjects(QList<QVariantMap> relays, QList<QVariantMap> relayPools,
                                   QMap<qint64, bool> channelPoolConnected);

  static constexpr auto fields() {
    return std::tuple(isoField("relays", &IsoRelayState::relays),
                      isoField("relayPools", &IsoRelayState::relayPools),
                      isoField("channelPoolConnected", &IsoRelayState::channelPoolConnected));
  }
};

// Push, id 0: one relay's status changed.
class RelayConnectionStateResult final : public IsoRecord<RelayConnectionStateResult> {
 public:
  // Ends in Result like a reply, yet is listed under IsoPushTypes and answers no command.
  static constexpr const char* kTypeName = "RelayConnectionStateResult";
  qint64 relayDbid = 0;
  // Crosses as a fixed number, not as a name or a position: connected is 3. An unassigned number
  // such as 2 is read as disconnected.
  RelayConnectionStatus state = RelayConnectionStatus::disconnected;
  QMap<qint64, bool> relayPoolConnected;  // pool dbid -> connected
  // Without a value the text form says "lastConnected: null".
  std::optional<QDateTime> lastConnected;

  // "RelayConnectionStateResult{relayDbid: 2, state: RelayConnectionStatus.connected,
  // relayPoolConnected: {1: true}, lastConnected: 2025-01-02T03:04:05.000}"
  QString toString() const;

  static constexpr auto fields() {
    using R = RelayConnectionStateResult;
    // The order matters little, since the map form is sorted by key. The key texts are what both
    // sides share; a member can be renamed while its key stays.
    return std::tuple(isoField("relayDbid", &R::relayDbid), isoField("state", &R::state),
                      isoField("relayPoolConnected", &R::relayPoolConnected),
                      isoField("lastConnected", &R::lastConnected));
  }
};

}  // namespace tzm
