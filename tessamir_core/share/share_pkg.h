// A share package: what an invitee needs to join a channel, the channel's relay pool, the pool's
// relays and the channel records. Its byte form is the map form as compact UTF-8 JSON:
//   {"relayPool":{<pool>},"relays":[{<relay>},...],"channels":[{<channel>},...]}
// with every record's keys in the order its map form lists them. The bytes are not enciphered
// here; they are sealed for the relay that parks them.
//
// A package read from bytes or a map came from another device. Reading it makes it a package of
// this installation: channels get box names and an own member of this installation, and every
// local id the sender wrote (pool, relay, channel and member ids, id lists) is dropped, so
// nothing in it names a file or a record here.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "tessamir_core/data/channel_data.h"
#include "tessamir_core/data/relay_data.h"
#include "tessamir_core/data/relay_pool_data.h"
#include "tessamir_core/share/relay_state_base.h"
#include "tessamir_core/utilz/ordered_map.h"

namespace tzm {

struct SharePkgReading;

class SharePkgData {
 public:
  static constexpr quint16 kShareRelayPort = 19767;
  // Bounds on what a package from outside may bring; one the program builds holds one channel
  // (three for the first-run seed) and the relays of one pool.
  static constexpr qsizetype kMaxBytes = 1024 * 1024;
  static constexpr qsizetype kMaxRelays = 64;
  static constexpr qsizetype kMaxChannels = 64;

  std::shared_ptr<RelayPoolData> relayPool;
  QList<std::shared_ptr<RelayData>> relays;
  QList<std::shared_ptr<ChannelData>> channels;
  // Set only by de-duplication, never serialised: the local pool the package's pool already is,
  // and the local relays that stand in for relays of the package. Both belong to the worker's
  // connection registry and are only referred to here.
  std::shared_ptr<RelayPoolStateBase> relayPoolState;
  QList<std::shared_ptr<RelayStateBase>> relayStates;

  SharePkgData(QList<std::shared_ptr<ChannelData>> channels,
               std::shared_ptr<RelayPoolData> relayPool, QList<std::shared_ptr<RelayData>> relays,
               std::shared_ptr<RelayPoolStateBase> relayPoolState = nullptr,
               QList<std::shared_ptr<RelayStateBase>> relayStates = {});

  // What copyWith replaces; the lists are new lists of the same records either way.
  struct Changes {
    std::shared_ptr<RelayPoolData> relayPool;            // null: the same pool
    std::shared_ptr<RelayPoolStateBase> relayPoolState;  // null: the same state
    std::optional<QList<std::shared_ptr<RelayStateBase>>> relayStates;
    std::optional<QList<std::shared_ptr<RelayData>>> relays;
  };
  SharePkgData copyWith(const Changes& changes = {}) const;

  QVariantMap toMap() const;
  // The map form with the key order of the byte form.
  OrderedVariantMap toOrderedMap() const;
  // Fails with the JSON writer's error for a value JSON cannot hold (a NaN, say).
  QCoro::Task<QByteArray> toBytes() const;

  // None when anything fails (malformed UTF-8 or JSON, a top level that is no object, a missing
  // or ill-typed entry, more than kMaxBytes, kMaxRelays or kMaxChannels); the failure is logged.
  static QCoro::Task<std::optional<SharePkgData>> fromBytes(QByteArray bytes);
  // fromBytes, with a refusal text when the package fails because its pool asks for a relay mode
  // this installation does not run: the invitee learns why rather than a parse failure.
  static QCoro::Task<SharePkgReading> readBytes(QByteArray bytes);
  // Raises RecordTypeError (or the record readers' errors) on malformed input, after logging it.
  static SharePkgData fromMap(const QVariantMap& map);

  // "SharePkgData{relayPool: <pool>, relays: <n>, channels: <n>}"
  QString toString() const;

  // The relay packages are parked on and fetched from: a fresh userCUID on every call.
  static RelayData createGlobalRelay();
  // The share relay's host, a setting of the build, and its port.
  static QString shareRelayHost();
  static quint16 shareRelayPort();

  // Points the share relay elsewhere while it lives (a test at its loopback relay). One at a
  // time, made and ended on the thread that builds the relay records.
  class ShareRelayOverride {
   public:
    ShareRelayOverride(const QString& host, quint16 port);
    ~ShareRelayOverride();
    ShareRelayOverride(const ShareRelayOverride&) = delete;
    ShareRelayOverride& operator=(const ShareRelayOverride&) = delete;
  };
};

struct SharePkgReading {
  std::optional<SharePkgData> pkg;
  std::optional<QString> refusal;
};

struct DedupResult {
  bool isDuplicate = false;
  std::optional<SharePkgData> pkgData;  // the adjusted package unless a duplicate
};

}  // namespace tzm
