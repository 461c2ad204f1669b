/*
 * Turns the seed file into a complete configuration or none. The load step checks existence and
 * size, parses the JSON and then validates the relays before the channel ids. Every check that
 * fails throws through one helper, and a single catch turns the reason into one error line and an
 * empty result. A missing file, or one with neither of the two seed keys, is a normal case and
 * leaves only an info line.
 */
#include "tessamir_core/stores/seed_config.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <stdexcept>

#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

// Far above any real configuration; keeps a stray large file from being read whole.
constexpr qint64 kMaxFileBytes = 64 * 1024;

// The reason is worded to follow the file name in the log line, as in "seed.json is too large". It
// travels as UTF-8, which the catch in load() decodes again.
[[noreturn]] void fail(const QString& why) {
  throw std::runtime_error(why.toStdString());
}

// The index serves only to name the entry in a failure, for example "relays[1].host is missing or
// empty".
SeedRelayConfig readRelay(const QJsonValue& value, int index) {
  const QString where = QStringLiteral("relays[") + QString::number(index) + QStringLiteral("]");
  if (!value.isObject()) fail(where + QStringLiteral(" is not an object"));
  const QJsonObject o = value.toObject();
  SeedRelayConfig r;
  r.host = o.value(QStringLiteral("host")).toString();
  if (r.host.trimmed().isEmpty()) fail(where + QStringLiteral(".host is missing or empty"));
  const QJsonValue port = o.value(QStringLiteral("port"));
  // JSON numbers arrive as doubles, so a fraction shows up as a difference after the round trip
  // through an integer: 19760.5 becomes 19760 and is refused. A port written as text fails
  // isDouble(), and 0 and 65536 fail the range.
  const double p = port.toDouble(-1);
  if (!port.isDouble() || p != static_cast<double>(static_cast<qint64>(p)) || p < 1 || p > 65535) {
    fail(where + QStringLiteral(".port is not a port number"));
  }
  r.port = static_cast<qint64>(p);
  // toString() gives an empty string for a missing or non-text value, so the one check below
  // covers all three cases.
  r.token = o.value(QStringLiteral("token")).toString();
  if (r.token.isEmpty()) fail(where + QStringLiteral(".token is missing or empty"));
  return r;
}

}  // namespace

std::optional<SeedConfig> SeedConfig::load(const QString& dataDir) {
  const auto log = Zlog::log();
  const QString path = QDir(dataDir).filePath(QString::fromLatin1(kFileName));
  QFile file(path);
  if (!file.exists()) {
    log->info(QStringLiteral("[MyStowbin] no seed configuration (") +
              QString::fromLatin1(kFileName) +
              QStringLiteral(" in the data directory): no seed package is imported"));
    return std::nullopt;
  }
  try {
    if (!file.open(QIODevice::ReadOnly))
      fail(QStringLiteral("cannot be read: ") + file.errorString());
    if (file.size() > kMaxFileBytes) fail(QStringLiteral("is too large"));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
      fail(QStringLiteral("is not JSON: ") + parseError.errorString());
    }
    if (!doc.isObject()) fail(QStringLiteral("is not a JSON object"));
    const QJsonObject root = doc.object();
    // A file that only configures the developer's test package seeds nothing at first run.
    if (!root.contains(QStringLiteral("relays")) && !root.contains(QStringLiteral("channels"))) {
      log->info(QStringLiteral("[MyStowbin] ") + QString::fromLatin1(kFileName) +
                QStringLiteral(" holds no first-run seed: no seed package is imported"));
      return std::nullopt;
    }

    SeedConfig config;
    // A missing or non-array value becomes an empty array here. A file with only "channels"
    // therefore passes the test above and fails on this count. Surplus entries are refused as
    // well.
    const QJsonArray relays = root.value(QStringLiteral("relays")).toArray();
    if (relays.size() != kRelayCount) {
      fail(QStringLiteral("must list %1 relays").arg(kRelayCount));
    }
    for (int i = 0; i < kRelayCount; ++i) config.relays.append(readRelay(relays[i], i));

    static const QRegularExpression channelId(QStringLiteral("^[a-z0-9]{24}$"));
    const QJsonArray channels = root.value(QStringLiteral("channels")).toArray();
    if (channels.size() != kChannelCount) {
      fail(QStringLiteral("must list %1 channel ids").arg(kChannelCount));
    }
    for (int i = 0; i < kChannelCount; ++i) {
      // An entry that is not text becomes an empty string, which the pattern rejects.
      const QString id = channels[i].toString();
      if (!channelId.match(id).hasMatch()) {
        fail(QStringLiteral("channels[%1] is not 24 lower-case letters and digits").arg(i));
      }
      config.channelIds.append(id);
    }
    // Reached only when every check has passed; a throw on the way discards the partly filled
    // configuration.
    return config;
  } catch (const std::exception& e) {
    // The reasons above never quote a value, so no token reaches the log.
    log->error(QStringLiteral("[MyStowbin] ERR: seed configuration ") +
               QString::fromLatin1(kFileName) + QLatin1Char(' ') + QString::fromUtf8(e.what()) +
               QStringLiteral(": no seed package is imported"));
    return std::nullopt;
  }
}

}  // namespace tzm
