/*
 * Implements a channel's catalogue of message boxes: its creation, rotation, comparison and
 * conversion. blank() starts it, and archiveCurrentBox() retires the active name in favour of a
 * new one; the counters are stepped separately by the caller.
 */
#include "tessamir_core/data/msg_box_manager_data.h"

#include "tessamir_core/utilz/cuid.h"
#include "tessamir_core/utilz/map_reader.h"

namespace tzm {

const RecordSchema<MsgBoxManagerData>& MsgBoxManagerData::schema() {
  static const RecordSchema<MsgBoxManagerData> s = [] {
    RecordSchema<MsgBoxManagerData> r;
    // Every field is required, so a body that lacks one is refused instead of read with a zero
    // counter.
    r.required(0, "channel", &MsgBoxManagerData::channel)
        .required(1, "active", &MsgBoxManagerData::active)
        .required(2, "archives", &MsgBoxManagerData::archives)
        .required(3, "nextIndex", &MsgBoxManagerData::nextIndex)
        .required(4, "totalMsgs", &MsgBoxManagerData::totalMsgs);
    return r;
  }();
  return s;
}

MsgBoxManagerData MsgBoxManagerData::blank(qint64 channelDbid) {
  MsgBoxManagerData d;
  d.channel = channelDbid;
  d.active = Cuid::generate();
  return d;
}

MsgBoxManagerData& MsgBoxManagerData::archiveCurrentBox() {
  // The old name has to be appended before it is overwritten, or that box would be lost from the
  // catalogue. With active "ab" and archives [x1], the archives become [x1, ab]. Both counters
  // stay as they are, so message serials continue across boxes.
  archives.append(active);
  active = Cuid::generate();
  return *this;
}

bool MsgBoxManagerData::operator==(const MsgBoxManagerData& o) const {
  return channel == o.channel && active == o.active && archives == o.archives &&
         nextIndex == o.nextIndex && totalMsgs == o.totalMsgs;
}

bool MsgBoxManagerData::equals(const stowbin::TypedValue& other) const {
  // A null pointer or a value of another type casts to null and compares unequal.
  auto* o = dynamic_cast<const MsgBoxManagerData*>(&other);
  return o && *this == *o;
}

QString MsgBoxManagerData::toString() const {
  return QStringLiteral(
             "MsgBoxManagerData(channel: %1, active: %2, archives: %3, totalMsgs: %4, "
             "nextIndex: %5)")
      .arg(channel)
      .arg(active)
      .arg(archives.size())
      .arg(totalMsgs)
      .arg(nextIndex);
}

MsgBoxManagerData MsgBoxManagerData::fromMap(const QVariantMap& map) {
  using namespace mapread;
  MsgBoxManagerData d;
  d.channel = requiredInt(map, QStringLiteral("channel"));
  d.active = requiredString(map, QStringLiteral("active"));
  d.archives = requiredStringList(map, QStringLiteral("archives"));
  d.nextIndex = requiredInt(map, QStringLiteral("nextIndex"));
  d.totalMsgs = requiredInt(map, QStringLiteral("totalMsgs"));
  return d;
}

}  // namespace tzm
