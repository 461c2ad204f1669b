/*
 * Converts a channel invite between its stored body, its map form and its text forms. The schema
 * ties each member to a field number for the box, while fromMap reads the same members by name and
 * throws on a missing or mistyped entry instead of filling in a default.
 */
#include "tessamir_core/data/records/channel_share_invite_data.h"

#include <stdexcept>

#include "tessamir_core/utilz/map_reader.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

QString shareTypeDisplayText(ShareType type) {
  switch (type) {
    case ShareType::singlePerson:
      return QStringLiteral("Single Person");
    case ShareType::groupOfPeople:
      return QStringLiteral("Group of People");
    case ShareType::dummy:
      break;
  }
  return QStringLiteral("Unknown");
}

ShareType shareTypeFromMapIndex(qint64 index) {
  // Checked before the cast, so index 3 throws here, whereas a stored share type byte with index 3
  // is read as dummy.
  if (index < 0 || index >= enumCount<ShareType>) {
    throw std::out_of_range("Invalid value: Not in inclusive range 0..2: " + std::to_string(index));
  }
  return static_cast<ShareType>(index);
}

const RecordSchema<ChannelShareInviteData>& ChannelShareInviteData::schema() {
  // Built once, at the first call, and shared from then on. The numbers are written in front of
  // the values in a box, so changing one would make existing bodies read into the wrong member.
  static const RecordSchema<ChannelShareInviteData> s = [] {
    RecordSchema<ChannelShareInviteData> r;
    r.required(0, "channelDbid", &ChannelShareInviteData::channelDbid)
        .required(1, "uuid", &ChannelShareInviteData::uuid)
        .required(2, "shareType", &ChannelShareInviteData::shareType)
        .required(3, "expirationMinutes", &ChannelShareInviteData::expirationMinutes)
        .required(4, "createdAt", &ChannelShareInviteData::createdAt);
    return r;
  }();
  return s;
}

QString ChannelShareInviteData::durationString() const {
  // 65 minutes give h = 1 and r = 5, so "1h 5m"; 60 give "1h". Zero takes the first branch and
  // prints "0m". Hours are not folded into days: 1440 is "24h".
  const qint64 h = expirationMinutes / 60;
  const qint64 r = expirationMinutes % 60;
  if (h == 0) return QString::number(r) + QStringLiteral("m");
  if (r == 0) return QString::number(h) + QStringLiteral("h");
  return QString::number(h) + QStringLiteral("h ") + QString::number(r) + QStringLiteral("m");
}

ChannelShareInviteData ChannelShareInviteData::fromMap(const QVariantMap& map) {
  using namespace mapread;
  ChannelShareInviteData d;
  d.channelDbid = requiredInt(map, QStringLiteral("channelDbid"));
  d.uuid = requiredString(map, QStringLiteral("uuid"));
  d.shareType = shareTypeFromMapIndex(requiredInt(map, QStringLiteral("shareType")));
  d.expirationMinutes = requiredInt(map, QStringLiteral("expirationMinutes"));
  d.createdAt =
      localDateTime(requiredInt(map, QStringLiteral("createdAt")), QStringLiteral("createdAt"));
  return d;
}

QString ChannelShareInviteData::toString() const {
  // The uuid is the invite's code, so the text carries only its fingerprint.
  return QStringLiteral("ChannelShareInviteData{uuid: ") + Zlog::fingerprint(uuid) +
         QStringLiteral(", shareType: ") + shareTypeDisplayText(shareType) +
         QStringLiteral(", expirationMinutes: ") + QString::number(expirationMinutes) +
         QStringLiteral(", createdAt: ") + createdAt.toString(Qt::ISODateWithMs) +
         QStringLiteral("}");
}

}  // namespace tzm
