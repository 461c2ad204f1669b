/*
 * Turns channel share invites into stored bodies and maps and back again, and into text for
 * display and logs. One schema lists the fields, and the adapter runs it with a callback that
 * swaps the invite code between its two forms, so a record in memory holds the plain code while
 * the body it is written to holds sealed text. A code that fails to open travels with its record
 * as stored and goes back out that way. The adapter also reports plain reads and finished writes
 * to the sealing context.
 */
#include "tessamir_core/data/channel_share_invite_data.h"

#include <stdexcept>

#include "tessamir_core/utilz/map_reader.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

constexpr int kChannelDbidField = 0;
constexpr int kCodeField = 1;

// Part of what a sealed code is bound to, beside the type id and the channel id. A code sealed
// under another name would not open, so changing this cuts off invites already stored.
const QString& codeField() {
  static const QString field = QStringLiteral("uuid");
  return field;
}

}  // namespace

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
  // Index 2 passes and 3 throws; checking before the cast keeps values outside the enumeration
  // from being made.
  if (index < 0 || index >= enumCount<ShareType>) {
    throw std::out_of_range("Invalid value: Not in inclusive range 0..2: " + std::to_string(index));
  }
  return static_cast<ShareType>(index);
}

const RecordSchema<ChannelShareInviteData>& ChannelShareInviteData::schema() {
  static const RecordSchema<ChannelShareInviteData> s = [] {
    RecordSchema<ChannelShareInviteData> r;
    r.required(kChannelDbidField, "channelDbid", &ChannelShareInviteData::channelDbid)
        .required(kCodeField, "uuid", &ChannelShareInviteData::uuid)
        .required(2, "shareType", &ChannelShareInviteData::shareType)
        .required(3, "expirationMinutes", &ChannelShareInviteData::expirationMinutes)
        .required(4, "createdAt", &ChannelShareInviteData::createdAt);
    return r;
  }();
  return s;
}

QString ChannelShareInviteData::durationString() const {
  // 65 minutes gives h = 1 and r = 5, so "1h 5m". Zero takes the first branch and gives "0m", and
  // hours do not roll over into days: 1440 gives "24h".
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
  return QStringLiteral("ChannelShareInviteData{uuid: ") + Zlog::fingerprint(uuid) +
         QStringLiteral(", shareType: ") + shareTypeDisplayText(shareType) +
         QStringLiteral(", expirationMinutes: ") + QString::number(expirationMinutes) +
         QStringLiteral(", createdAt: ") + createdAt.toString(Qt::ISODateWithMs) +
         QStringLiteral("}");
}

ChannelShareInviteDataAdapter::ChannelShareInviteDataAdapter(int typeId,
                                                             std::shared_ptr<RecordSealing> sealing)
    : stowbin::TypeAdapter<ChannelShareInviteData>(typeId), _sealing(std::move(sealing)) {
  // Tests the member because the parameter has already been moved from.
  if (!_sealing)
    throw std::invalid_argument("ChannelShareInviteDataAdapter needs a sealing context");
}

std::shared_ptr<ChannelShareInviteData> ChannelShareInviteDataAdapter::read(
    stowbin::BinaryReader& reader) {
  auto record = ChannelShareInviteData::forRead();
  ChannelShareInviteData::schema().read(reader, *record, [&](std::map<int, stowbin::Value>& table) {
    auto code = table.find(kCodeField);
    const auto owner = idSealOwner(table, kChannelDbidField);
    // Without a string code and an owner id there is nothing to open, so the table is left as it
    // came for the schema to judge.
    if (code == table.end() || !code->second.is<std::string>() || !owner) return;
    const QString stored = toQString(code->second.as<std::string>());
    if (!SecretSealer::isSealed(stored)) {
      record->_readPlain = true;
      _sealing->notePlainRead(ChannelShareInviteData::kTypeId, *owner);
      return;
    }
    try {
      // Opening needs the same three parts that write() sealed with, so a code moved over from
      // another channel's invite fails here.
      code->second = stowbin::Value(toStdString(QString::fromUtf8(_sealing->sealer().open(
          stored, {ChannelShareInviteData::kTypeId, codeField(), *owner}))));
    } catch (const SealError& e) {
      // The stored text is kept for write(), and an empty string takes its place so that the
      // required field is still a string and the other fields load.
      record->_sealedCode = stored;
      code->second = stowbin::Value(std::string());
      Zlog::log()->error(QStringLiteral("[SEAL] ERR: ChannelShareInviteData of channel %1: the "
                                        "sealed invite code does not open; the invite is read "
                                        "without it")
                             .arg(*owner),
                         e);
    }
  });
  return record;
}

void ChannelShareInviteDataAdapter::write(stowbin::BinaryWriter& writer,
                                          const ChannelShareInviteData& record) {
  const QString owner = QString::number(record.channelDbid);
  // The kept stored form wins over uuid, which is empty after a failed open; sealing that would
  // destroy the code.
  const stowbin::Value code(toStdString(
      record._sealedCode
          ? *record._sealedCode
          : _sealing->sealer().seal(record.uuid.toUtf8(),
                                    {ChannelShareInviteData::kTypeId, codeField(), owner})));
  ChannelShareInviteData::schema().write(writer, record, [&](int number, stowbin::Value value) {
    return number == kCodeField ? code : value;
  });
  // Comes last, so a seal or a write that throws is not noted as done.
  _sealing->noteSealedWrite(ChannelShareInviteData::kTypeId, owner);
}

}  // namespace tzm
