/*
 * Builds the local user's record from a blank member or from a map, and gives its stored layout
 * and text form. fromMap is strict about the user entry and lenient about the rest: an unusable id
 * list or token is replaced by its default. Both id lists go through one helper, which takes a
 * list whole or not at all.
 */
#include "tessamir_core/data/myself_data.h"

#include "tessamir_core/data/record_text.h"
#include "tessamir_core/utilz/map_reader.h"
#include "tessamir_core/utilz/map_utilz.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

// A list of integers, else the empty list with getValOrDef's fatal line.
QList<qint64> _idList(const QVariantMap& map, const QString& key) {
  const QVariantList list = MapUtilz::getValOrDef<QVariantList>(map, key, QVariantList());
  QList<qint64> out;
  for (const QVariant& e : list) {
    // One bad element also drops the ids already taken: 1, "x", 3 gives an empty list, not 1 and
    // 3.
    if (!mapread::isIntegerValue(e)) {
      Zlog::log()->fatal(QStringLiteral("[FTL] getValOrDef: using default  key: ") + key +
                         QStringLiteral("  Exception: an element of type '") +
                         QString::fromLatin1(e.isValid() ? e.typeName() : "Null") +
                         QStringLiteral("' is not an integer"));
      return {};
    }
    out.append(e.toLongLong());
  }
  return out;
}

}  // namespace

const RecordSchema<MyselfData>& MyselfData::schema() {
  static const RecordSchema<MyselfData> s = [] {
    RecordSchema<MyselfData> r;
    r.required(0, "user", &MyselfData::user)
        .required(1, "channelDbIdList", &MyselfData::channelDbIdList)
        .required(2, "relayDbIdList", &MyselfData::relayDbIdList)
        .keep(3, "fcmToken", &MyselfData::fcmToken);
    return r;
  }();
  return s;
}

MyselfData MyselfData::blank() {
  MyselfData m;
  m.user = std::make_shared<SomebodyData>(SomebodyData::blank());
  return m;
}

MyselfData MyselfData::fromMap(const QVariantMap& map) {
  const QString userKey = QStringLiteral("user");
  const QVariant user = map.value(userKey);
  // A missing key gives an invalid QVariant, whose type is not QVariantMap, so it is refused here
  // as well.
  if (user.metaType().id() != QMetaType::QVariantMap) {
    throw RecordTypeError("Map entry user must be a member map");
  }
  MyselfData m;
  m.user = std::make_shared<SomebodyData>(SomebodyData::fromMap(user.toMap()));
  m.channelDbIdList = _idList(map, QStringLiteral("channelDbIdList"));
  m.relayDbIdList = _idList(map, QStringLiteral("relayDbIdList"));
  const QString tokenKey = QStringLiteral("fcmToken");
  // Tells an empty token from no token: "" stays as a present empty text, while null or a number
  // becomes nullopt. getValOrDef still runs in that case, for its log line.
  const bool hasToken = map.value(tokenKey).metaType().id() == QMetaType::QString;
  const QString token = MapUtilz::getValOrDef<QString>(map, tokenKey, QString());
  m.fcmToken = hasToken ? std::optional<QString>(token) : std::nullopt;
  return m;
}

QString MyselfData::toString() const {
  // user is null in a record from forRead until its fields are read.
  return QStringLiteral("MyselfData{user: ") + (user ? user->toString() : QStringLiteral("null")) +
         QStringLiteral(", channelDbIdList: ") + recordtext::intListText(channelDbIdList) +
         QStringLiteral(", relayDbIdList: ") + recordtext::intListText(relayDbIdList) +
         QStringLiteral("}");
}

}  // namespace tzm
