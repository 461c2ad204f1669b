// The stored record of one channel: identifiers, name, members, cipher configuration, relay
// pool, notification and sharing switches, per-channel box names and settings.
//
// `uuid` is the one secret from which the channel's keys are derived. The map form (to the UI,
// into share packages) carries it; no text form and no log line does: they show its fingerprint.
// In the channel box it is sealed, bound to the channel's local id (ChannelDataAdapter), as are
// the invite codes of its share invites.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tessamir_core/data/ccc_data.h"
#include "tessamir_core/data/channel_share_invite_data.h"
#include "tessamir_core/data/media_settings_data.h"
#include "tessamir_core/data/record_schema.h"
#include "tessamir_core/data/record_sealing.h"
#include "tessamir_core/data/record_type_ids.h"
#include "tessamir_core/data/somebody_data.h"
#include "tessamir_core/data/stored_record.h"

namespace tzm {

class ChannelData final : public StowbinObject {
 public:
  static constexpr int kTypeId = record_type_id::kChannelData;
  // Notification aliases are cut to this many UTF-16 code units.
  static constexpr qsizetype kNotifyAliasLength = 32;

  qint64 dbid = -1;
  QString uuid;
  QString name;
  std::optional<QString> alias;
  qint64 newMsgCount = 0;
  QList<std::shared_ptr<SomebodyData>> others;  // members kept inline, at most 20
  QList<qint64> othersDbIdList;                 // further members, kept in the user box
  std::shared_ptr<SomebodyData> me;
  std::shared_ptr<CCCData> ccc;  // fixed once the channel exists
  qint64 relayPoolDbid = -1;
  bool notifyEnable = false;
  bool isAdmin = false;
  bool notifyEnabledUser = false;
  bool shareEnabled = true;
  std::optional<QString> notifyAlias;
  QDateTime timestamp;
  std::optional<QString> tags;  // joined with "," and nothing else
  std::optional<QDateTime> lastSeenDate;
  bool isReadOnly = false;
  std::optional<QString> reactionsBoxCuid;
  std::optional<QString> attachmentsBoxCuid;
  std::shared_ptr<MediaSettingsData> media;
  std::optional<qint64> msgLifecycleDays;
  std::optional<QList<std::shared_ptr<ChannelShareInviteData>>> shareInvites;
  qint64 maxSeenClock = 0;  // not in the map form

  // A channel made with nothing given: a fresh uuid, own member and box names, made now, and the
  // blank cipher configuration.
  ChannelData();

  struct BlankArgs {
    bool isAdmin = false;
    QString name;
    std::optional<QString> notifyAlias;
    bool notifyEnable = false;
    bool notifyEnabledUser = false;
    qint64 relayPoolDbid = -1;
    bool shareEnabled = true;
    std::optional<QString> tags;
    std::optional<QString> uuid;  // none: a fresh one
  };
  // A new channel before it is stored.
  static ChannelData blank(const BlankArgs& args);

  // The copy that goes into a share package: same uuid, name, cipher and media settings (the same
  // objects); no local ids, members, tags or invites; a fresh own member and box names; made now.
  static ChannelData sanitize(const ChannelData& channel);

  // Shallow: inner records and lists are shared with this one.
  ChannelData copyWith(std::optional<qint64> dbid = std::nullopt,
                       std::optional<qint64> relayPoolDbid = std::nullopt) const;

  QVariantMap toMap() const { return schema().toMap(*this); }
  // The map form's keys in the order a channel's fields appear in a share package's text.
  static const QStringList& mapKeyOrder();

  // A map from the UI. A value of the wrong kind, an invite's share type outside the enumeration
  // and a box name that is not a generated id fail with a logged error. `maxSeenClock` is 0.
  static ChannelData fromMap(const QVariantMap& map);
  // A map from another device (a share package): read as fromMap, then given box names of this
  // installation, so nothing a peer wrote ever names a file here.
  static ChannelData fromSharedMap(const QVariantMap& map);

  // Applies the keys the UI may change, in a fixed order; "ccc" is logged and ignored, keys not
  // taken are ignored silently. A value of the wrong kind throws RecordTypeError at that key,
  // leaving the keys before it applied.
  void updateFromMap(const QVariantMap& map);

  // The first inline member with that uuid; members known only by dbid are not searched.
  std::shared_ptr<SomebodyData> getSomebodyByUuid(const QString& uuid) const;

  // What the relays are told as the channel's notification alias: the cut name while
  // notifications are allowed, else nothing.
  [[nodiscard]] std::optional<QString> adminNotifyAlias() const;

  // "|name  alias  <uuid fingerprint>  dbid  newMsgCount  #others  #othersDbIdList  pool|"
  QString toString() const;
  // For the admin page's debug commands.
  QString toStringAll() const;
  QString usersToStr() const;

  // Read from a box whose sealed uuid did not open (another data key, altered bytes): the uuid is
  // empty, and the adapter refuses to write the record back over the sealed one.
  [[nodiscard]] bool unsealFailed() const { return _unsealFailed; }

  static const RecordSchema<ChannelData>& schema();
  static std::shared_ptr<ChannelData> forRead() { return std::make_shared<ChannelData>(); }

 private:
  friend class ChannelDataAdapter;
  bool _unsealFailed = false;
};

// Seals the uuid on writing and opens it on reading (the invites' codes seal through their own
// adapter). A uuid, or an invite code, stored in plain form is read as it is and the channel is
// noted with the sealing context under its local id.
class ChannelDataAdapter final : public stowbin::TypeAdapter<ChannelData> {
 public:
  ChannelDataAdapter(int typeId, std::shared_ptr<RecordSealing> sealing);
  std::shared_ptr<ChannelData> read(stowbin::BinaryReader& reader) override;
  void write(stowbin::BinaryWriter& writer, const ChannelData& record) override;

 private:
  std::shared_ptr<RecordSealing> _sealing;
  // The sealed uuid each channel's last write made (under this adapter's one data key), beside
  // the uuid it sealed: a channel is written at every message for its Lamport clock and its uuid
  // never changes, so a write seals again only for another uuid.
  struct SealedUuid {
    QString uuid;
    std::shared_ptr<const std::string> sealed;  // shared: a write reads it outside the lock
  };
  std::mutex _sealedMutex;
  QHash<qint64, SealedUuid> _sealedUuids;  // by channel dbid
  // Its date-times, which change rarely, likewise converted only when they do, and its cipher
  // settings and own member written again as their bytes while they store the same.
  struct WrittenParts {
    DateTimeWriteMemo timestamp;
    DateTimeWriteMemo lastSeenDate;
    InnerRecordWriteMemo<CCCData> ccc;
    InnerRecordWriteMemo<SomebodyData> me;
  };
  std::mutex _partsMutex;
  QHash<qint64, std::shared_ptr<WrittenParts>> _writtenParts;  // by channel dbid
};

}  // namespace tzm
