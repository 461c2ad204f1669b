/*
 * Moves a member between its forms. schema() ties each field to a number and a name for the stored
 * record, and toMap() writes the string-keyed map through that same schema. fromMap() reads the
 * map key by key instead, so the names there must match those in schema() for a map to survive the
 * round trip.
 */
#include "tessamir_core/data/somebody_data.h"

#include <QRandomGenerator>

#include "tessamir_core/data/record_text.h"
#include "tessamir_core/utilz/aliasz.h"
#include "tessamir_core/utilz/cuid.h"
#include "tessamir_core/utilz/map_reader.h"
#include "tessamir_core/utilz/map_utilz.h"

namespace tzm {

const RecordSchema<SomebodyData>& SomebodyData::schema() {
  static const RecordSchema<SomebodyData> s = [] {
    RecordSchema<SomebodyData> r;
    r.required(0, "dbid", &SomebodyData::dbid)
        .required(1, "uuid", &SomebodyData::uuid)
        .keep(2, "alias", &SomebodyData::alias)
        .keep(3, "alias2", &SomebodyData::alias2)
        .keep(4, "aliasPhoto", &SomebodyData::aliasPhoto);
    return r;
  }();
  return s;
}

SomebodyData SomebodyData::blank() {
  SomebodyData s;
  s.uuid = Cuid::generate();
  return s;
}

// nullopt means "keep the present value", so alias2 can be replaced here but not cleared back to
// null.
SomebodyData SomebodyData::copyWith(std::optional<qint64> newDbid,
                                    std::optional<QString> newAlias2) const {
  SomebodyData s(*this);
  if (newDbid) s.dbid = *newDbid;
  if (newAlias2) s.alias2 = std::move(newAlias2);
  return s;
}

SomebodyData SomebodyData::fromMap(const QVariantMap& map) {
  using namespace mapread;
  SomebodyData s;
  s.dbid = strictInt(map, QStringLiteral("dbid"), -1);
  // The fallback is one fixed text, so members read without a uuid cannot be told apart by it.
  s.uuid = MapUtilz::getValOrDef<QString>(map, QStringLiteral("uuid"),
                                          QString::fromLatin1(kMissingUuid));
  s.alias = strictOptionalString(map, QStringLiteral("alias"));
  s.alias2 = strictOptionalString(map, QStringLiteral("alias2"));
  s.aliasPhoto = strictOptionalString(map, QStringLiteral("aliasPhoto"));
  return s;
}

QString SomebodyData::getRandoAlias() {
  // A fresh generator per call: a suggestion needs no secrecy and no shared state.
  QRandomGenerator rng = QRandomGenerator::securelySeeded();
  const QStringList& names = Aliasz::names1168List();
  // bounded(n) yields 0 to n - 1, which is a valid index as long as the list is not empty.
  return names[static_cast<qsizetype>(rng.bounded(static_cast<quint32>(names.size())))];
}

QString SomebodyData::toString() const {
  return QStringLiteral("|") + recordtext::orNull(alias) + QStringLiteral("  ") + uuid +
         QStringLiteral("  ") + QString::number(dbid) + QStringLiteral("|");
}

}  // namespace tzm
