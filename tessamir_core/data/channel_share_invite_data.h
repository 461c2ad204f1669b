// An invite the person made for a channel: the code its share package is parked under, for
// whom, and for how long.
#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "tessamir_core/data/record_schema.h"
#include "tessamir_core/data/record_sealing.h"
#include "tessamir_core/data/record_type_ids.h"

namespace tzm {

enum class ShareType { dummy, singlePerson, groupOfPeople };

template <>
struct EnumTraits<ShareType> {
  static constexpr const char* name = "ShareType";
  static constexpr const char* names[] = {"dummy", "singlePerson", "groupOfPeople"};
};

QString shareTypeDisplayText(ShareType type);  // "Single Person"
// The value a map names by its index; an index outside the enumeration is a std::out_of_range
// (maps are strict where bodies fall back to the first value).
ShareType shareTypeFromMapIndex(qint64 index);

class ChannelShareInviteData final : public stowbin::TypedValue {
 public:
  static constexpr int kTypeId = record_type_id::kChannelShareInviteData;

  qint64 channelDbid = -1;
  QString uuid;  // the invite code: a bearer secret, never logged whole
  ShareType shareType = ShareType::dummy;
  qint64 expirationMinutes = 0;
  QDateTime createdAt;

  QDateTime expirationDateTime() const { return createdAt.addSecs(expirationMinutes * 60); }
  // Still false at the very instant of expiry.
  [[nodiscard]] bool isExpired() const {
    return QDateTime::currentDateTime() > expirationDateTime();
  }
  [[nodiscard]] bool isExpiredAt(const QDateTime& now) const { return now > expirationDateTime(); }
  QString durationString() const;

  QVariantMap toMap() const { return schema().toMap(*this); }
  // Every key required; a share type index outside the enumeration is a range error.
  static ChannelShareInviteData fromMap(const QVariantMap& map);
  // Shows the invite's fingerprint in place of its code.
  QString toString() const;

  // Read with its code in plain form (stored before codes were sealed): the channel that holds
  // it is due a rewrite.
  [[nodiscard]] bool readPlain() const { return _readPlain; }
  // Read from a box whose sealed code did not open (another data key, altered bytes): the code
  // is empty, and the adapter writes the stored form back unchanged, so the code is not lost.
  [[nodiscard]] bool unsealFailed() const { return _sealedCode.has_value(); }

  static const RecordSchema<ChannelShareInviteData>& schema();
  static std::shared_ptr<ChannelShareInviteData> forRead() {
    return std::make_shared<ChannelShareInviteData>();
  }

 private:
  friend class ChannelShareInviteDataAdapter;
  bool _readPlain = false;
  std::optional<QString> _sealedCode;
};

// Seals the invite code on writing, bound to the channel's local id, and opens it on reading;
// a code stored in plain form is read as it is and noted with the sealing context.
class ChannelShareInviteDataAdapter final : public stowbin::TypeAdapter<ChannelShareInviteData> {
 public:
  ChannelShareInviteDataAdapter(int typeId, std::shared_ptr<RecordSealing> sealing);
  std::shared_ptr<ChannelShareInviteData> read(stowbin::BinaryReader& reader) override;
  void write(stowbin::BinaryWriter& writer, const ChannelShareInviteData& record) override;

 private:
  std::shared_ptr<RecordSealing> _sealing;
};

using ShareTypeAdapter = EnumAdapter<ShareType>;

}  // namespace tzm
