/*
 * Moves a relay between its stored body, map form and text forms, and keeps its authToken sealed
 * in the box. The schema handles the fields, and the adapter steps in through a callback: on read
 * it opens the token before the fields take their values, on write it puts the sealed text in its
 * place. Both sides build the seal's context from the type id, the field name and the dbid, so
 * these must stay the same for stored tokens to open. A token that fails to open marks the record,
 * and a marked record cannot be written.
 */
#include "tessamir_core/data/relay_data.h"

#include <QStringBuilder>

#include "tessamir_core/data/record_text.h"
#include "tessamir_core/utilz/cuid.h"
#include "tessamir_core/utilz/log_digits.h"
#include "tessamir_core/utilz/map_reader.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

// Shared by the schema and both adapter callbacks, so the field that is sealed stays the one that
// holds the token.
constexpr int kAuthTokenField = 5;

// Local date-times as "2024-01-15T10:30:00.000"; UTC ones end in "Z".
QString isoText(const QDateTime& dt) {
  QString text = dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  // fromMap parses this text as ISO 8601, where a trailing "Z" gives UTC and no suffix gives local
  // time.
  if (dt.timeSpec() == Qt::UTC) text += QLatin1Char('Z');
  return text;
}

}  // namespace

RelayData::RelayData(qint64 dbid, QString name, QString host, qint64 port, QString authToken,
                     qint64 timeout, QString userCUID)
    : dbid(dbid),
      name(std::move(name)),
      host(std::move(host)),
      port(port),
      authToken(std::move(authToken)),
      timeout(timeout),
      userCUID(std::move(userCUID)) {}

RelayData RelayData::blank(const QString& name, const QString& host, qint64 port,
                           const QString& authToken) {
  // Each call generates a new userCUID. The dbid of -1 can be replaced through copyWith; that has
  // to happen before the record is stored under its real id, as the token is sealed for the dbid
  // it has when written.
  RelayData r(-1, name, host, port, authToken, 60, Cuid::generate());
  r.notifySupported = true;
  r.notifyEnabled = true;
  return r;
}

RelayData RelayData::copyWith(std::optional<qint64> newDbid) const {
  RelayData r = *this;
  if (newDbid) r.dbid = *newDbid;
  // Happens even when no new dbid is given, so the copy of a relay without an alias is not equal
  // to its source. An existing alias is kept.
  if (!r.alias) r.alias = Aliasz::generateAlias2();
  return r;
}

const RecordSchema<RelayData>& RelayData::schema() {
  static const RecordSchema<RelayData> s = [] {
    RecordSchema<RelayData> r;
    // The defaults serve bodies that lack the field: such a relay reads as active, with both
    // notify flags off, unlike one made by blank(). priorityId has no field number, so the box
    // does not carry it.
    r.required(0, "dbid", &RelayData::dbid)
        .required(1, "name", &RelayData::name)
        .keep(2, "alias", &RelayData::alias)
        .required(3, "host", &RelayData::host)
        .required(4, "port", &RelayData::port)
        .required(kAuthTokenField, "authToken", &RelayData::authToken)
        .required(6, "timeout", &RelayData::timeout)
        .withDefault(7, "isActive", &RelayData::isActive, true)
        .keep(8, "lastConnected", &RelayData::lastConnected)
        .required(9, "userCUID", &RelayData::userCUID)
        .withDefault(10, "notifySupported", &RelayData::notifySupported, false)
        .withDefault(11, "notifyEnabled", &RelayData::notifyEnabled, false);
    return r;
  }();
  return s;
}

QVariantMap RelayData::toMap() const {
  QVariantMap map = schema().toMap(*this);
  // insert replaces the entry made by the schema, so the map holds ISO text. Without a value the
  // key stays, with a null variant.
  map.insert(QStringLiteral("lastConnected"),
             lastConnected ? QVariant(isoText(*lastConnected)) : QVariant());
  map.insert(QStringLiteral("priorityId"),
             priorityId ? QVariant::fromValue(*priorityId) : QVariant());
  return map;
}

RelayData RelayData::fromMap(const QVariantMap& map) {
  using namespace mapread;
  // Stricter than the stored form in one place: isActive has a default in the schema but is
  // required here.
  RelayData r(requiredInt(map, QStringLiteral("dbid")), requiredString(map, QStringLiteral("name")),
              requiredString(map, QStringLiteral("host")), requiredInt(map, QStringLiteral("port")),
              requiredString(map, QStringLiteral("authToken")),
              requiredInt(map, QStringLiteral("timeout")),
              requiredString(map, QStringLiteral("userCUID")));
  r.isActive = requiredBool(map, QStringLiteral("isActive"));
  r.alias = isAbsent(map, QStringLiteral("alias"))
                ? std::nullopt
                : std::optional<QString>(requiredString(map, QStringLiteral("alias")));
  if (!isAbsent(map, QStringLiteral("lastConnected"))) {
    const QString text = requiredString(map, QStringLiteral("lastConnected"));
    const QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    // fromString reports bad text through an invalid date-time, not an exception, so text such as
    // "yesterday" has to be caught here.
    if (!dt.isValid()) {
      throw RecordTypeError("Map entry lastConnected is not an ISO 8601 date-time: " +
                            peerTextForLog(text).toStdString());
    }
    r.lastConnected = dt;
  }
  r.notifySupported = strictBool(map, QStringLiteral("notifySupported"), false);
  r.notifyEnabled = strictBool(map, QStringLiteral("notifyEnabled"), false);
  if (!isAbsent(map, QStringLiteral("priorityId"))) {
    r.priorityId = requiredInt(map, QStringLiteral("priorityId"));
  }
  return r;
}

QString RelayData::toString() const {
  // The multi-argument arg() fills all places in one pass, so a name that itself contains "%2" is
  // printed as it is. The token is left out.
  return QStringLiteral("|%1  %2  %3  %4  %5|")
      .arg(name, QString::number(dbid), host, QString::number(port), QString::number(timeout));
}

// Joined in one text: the relay's send line carries it for every message.
QString RelayData::toStringShort() const {
  // The view points into the temporary Digits, which lives until the returned QString has been
  // built; keeping the unfinished expression in an auto variable would leave it dangling.
  return host % QLatin1Char(':') % Digits(port).view();
}

QString RelayData::toStringAll() const {
  return QStringLiteral("|%1  %2  %3  %4  %5  %6  %7  %8  %9|")
      .arg(name, recordtext::orNull(alias), QString::number(dbid), host, QString::number(port),
           QString::number(timeout), userCUID, recordtext::boolText(notifySupported),
           recordtext::boolText(notifyEnabled));
}

bool RelayData::equals(const RelayData& o) const {
  // Date-times compare as instants, so the same moment in UTC and in local time is equal. An
  // absent alias differs from an empty one.
  return dbid == o.dbid && name == o.name && alias == o.alias && host == o.host && port == o.port &&
         authToken == o.authToken && timeout == o.timeout && isActive == o.isActive &&
         lastConnected == o.lastConnected && userCUID == o.userCUID &&
         notifySupported == o.notifySupported && notifyEnabled == o.notifyEnabled &&
         priorityId == o.priorityId;
}

RelayDataAdapter::RelayDataAdapter(int typeId, std::shared_ptr<RecordSealing> sealing)
    : stowbin::TypeAdapter<RelayData>(typeId), _sealing(std::move(sealing)) {
  // Checked once here, because read and write use the context without testing it.
  if (!_sealing) throw std::invalid_argument("RelayDataAdapter needs a sealing context");
}

std::shared_ptr<RelayData> RelayDataAdapter::read(stowbin::BinaryReader& reader) {
  auto record = RelayData::forRead();
  // The callback sees the raw values by field number before they are moved into the record, so
  // replacing an entry changes what the record receives.
  RelayData::schema().read(reader, *record, [&](std::map<int, stowbin::Value>& table) {
    auto token = table.find(kAuthTokenField);
    const auto owner = idSealOwner(table, 0);
    // Leaves the table untouched, so a missing or mistyped token or dbid is dealt with by the
    // schema's own field rules.
    if (token == table.end() || !token->second.is<std::string>() || !owner) return;
    const QString stored = toQString(token->second.as<std::string>());
    if (!SecretSealer::isSealed(stored)) {
      // The plain value goes on to the record unchanged. For dbid 7 the note is "7", the same text
      // that write later passes to noteSealedWrite.
      _sealing->notePlainRead(RelayData::kTypeId, *owner);
      Zlog::log()->info(QStringLiteral("[SEAL] RelayData %1: authToken stored in plain form; it "
                                       "is sealed at the next write")
                            .arg(*owner));
      return;
    }
    try {
      token->second = stowbin::Value(toStdString(QString::fromUtf8(_sealing->sealer().open(
          stored, {RelayData::kTypeId, QStringLiteral("authToken"), *owner}))));
    } catch (const SealError& e) {
      // The flag makes write refuse this record. The empty string keeps the required field
      // present, so the rest of the relay can still be read.
      record->_unsealFailed = true;
      token->second = stowbin::Value(std::string());
      Zlog::log()->error(QStringLiteral("[SEAL] ERR: RelayData %1: the sealed authToken does not "
                                        "open; the relay is read without it")
                             .arg(*owner),
                         e);
    }
  });
  return record;
}

void RelayDataAdapter::write(stowbin::BinaryWriter& writer, const RelayData& record) {
  const QString owner = QString::number(record.dbid);
  // Tested before anything reaches the writer. The record holds an empty token at this point, and
  // storing it would replace the sealed one that another key might still open.
  if (record.unsealFailed()) {
    throw SealError("RelayData " + owner.toStdString() +
                    ": its sealed authToken did not open; writing the record would lose it");
  }
  // Sealed ahead of the schema's write, so a failure here leaves no half-written body.
  const stowbin::Value sealed(toStdString(_sealing->sealer().seal(
      record.authToken.toUtf8(), {RelayData::kTypeId, QStringLiteral("authToken"), owner})));
  RelayData::schema().write(writer, record, [&](int number, stowbin::Value value) {
    return number == kAuthTokenField ? sealed : value;
  });
  // Comes last, so a write that throws keeps the owner listed as plain. After a plain read of dbid
  // 7, this call makes takeCompactionDue return true once for relays.
  _sealing->noteSealedWrite(RelayData::kTypeId, owner);
}

}  // namespace tzm
