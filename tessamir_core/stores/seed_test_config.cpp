/*
 * Reads the optional test section of the seed file and returns whichever of its two parts are
 * given. Loading parses the file and finds the section, a helper validates its relays, token and
 * channel ids, and another validates each relay. Absent parts stay unset, which callers can tell
 * from configured ones. Failures are thrown and end in one catch that logs the reason and returns
 * an empty configuration.
 */
#include "tessamir_core/stores/seed_test_config.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <stdexcept>

#include "tessamir_core/stores/seed_config.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

constexpr qint64 kMaxFileBytes = 64 * 1024;

[[noreturn]] void fail(const QString& why) {
  throw std::runtime_error(why.toStdString());
}

// Unlike a first-run relay, an entry carries no token of its own: one token serves the whole
// section.
SeedTestRelayConfig readRelay(const QJsonValue& value, int index) {
  const QString where = QStringLiteral("relays[") + QString::number(index) + QStringLiteral("]");
  if (!value.isObject()) fail(where + QStringLiteral(" is not an object"));
  const QJsonObject o = value.toObject();
  SeedTestRelayConfig r;
  r.host = o.value(QStringLiteral("host")).toString();
  if (r.host.trimmed().isEmpty()) fail(where + QStringLiteral(".host is missing or empty"));
  const QJsonValue port = o.value(QStringLiteral("port"));
  // The value must survive the round trip through an integer, so 19761.5 is refused, as is a port
  // given as text.
  const double p = port.toDouble(-1);
  if (!port.isDouble() || p != static_cast<double>(static_cast<qint64>(p)) || p < 1 || p > 65535) {
    fail(where + QStringLiteral(".port is not a port number"));
  }
  r.port = static_cast<qint64>(p);
  const QJsonValue name = o.value(QStringLiteral("name"));
  // Leaving the name out gives an empty one, but an explicit null is neither undefined nor a
  // string and is refused.
  if (!name.isUndefined() && !name.isString()) fail(where + QStringLiteral(".name is not a text"));
  r.name = name.toString();
  return r;
}

// Relays and channels are independent of each other, while a token is accepted only together with
// relays. The result is built in a local object, so a throw at any point leaves nothing half used.
SeedTestConfig readSection(const QJsonObject& section) {
  SeedTestConfig config;
  const QJsonValue relays = section.value(QStringLiteral("relays"));
  const QJsonValue token = section.value(QStringLiteral("token"));
  if (!token.isUndefined() && !token.isString()) fail(QStringLiteral("token is not a text"));
  if (!relays.isUndefined()) {
    const QJsonArray list = relays.toArray();
    if (!relays.isArray() || list.size() != SeedTestConfig::kRelayCount) {
      fail(QStringLiteral("must list %1 relays").arg(SeedTestConfig::kRelayCount));
    }
    // Sets the optional before filling it; a set value is what marks the relays as configured.
    config.relays.emplace();
    for (int i = 0; i < SeedTestConfig::kRelayCount; ++i)
      config.relays->append(readRelay(list[i], i));
    config.token = token.toString();
  } else if (!token.isUndefined()) {
    // Presence counts, not content: even an empty token text is refused when there are no relays.
    fail(QStringLiteral("gives a token but no relays"));
  }

  const QJsonValue channels = section.value(QStringLiteral("channels"));
  if (!channels.isUndefined()) {
    static const QRegularExpression channelId(QStringLiteral("^[a-z0-9]{24}$"));
    const QJsonArray list = channels.toArray();
    if (!channels.isArray() || list.size() != SeedTestConfig::kChannelCount) {
      fail(QStringLiteral("must list %1 channel ids").arg(SeedTestConfig::kChannelCount));
    }
    config.channelIds.emplace();
    for (int i = 0; i < SeedTestConfig::kChannelCount; ++i) {
      // Entries that are not text turn into empty strings and fail the pattern.
      const QString id = list[i].toString();
      if (!channelId.match(id).hasMatch()) {
        fail(QStringLiteral("channels[%1] is not 24 lower-case letters and digits").arg(i));
      }
      config.channelIds->append(id);
    }
  }
  return config;
}

}  // namespace

SeedTestConfig SeedTestConfig::load(const QString& dataDir) {
  QFile file(QDir(dataDir).filePath(QString::fromLatin1(SeedConfig::kFileName)));
  // No log line here, since having no test section is the ordinary case.
  if (!file.exists()) return {};
  try {
    if (!file.open(QIODevice::ReadOnly))
      fail(QStringLiteral("cannot be read: ") + file.errorString());
    if (file.size() > kMaxFileBytes) fail(QStringLiteral("is too large"));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
      fail(QStringLiteral("is not JSON: ") + parseError.errorString());
    }
    // If the top level is not an object, object() is empty, so the section counts as absent and no
    // error is logged.
    const QJsonValue section = doc.object().value(QString::fromLatin1(kSection));
    if (section.isUndefined()) return {};
    // A section set to null is present and therefore ends here, not in the silent return above.
    if (!section.isObject()) fail(QStringLiteral("is not an object"));
    return readSection(section.toObject());
  } catch (const std::exception& e) {
    // The reasons never quote a value, so no token reaches the log.
    Zlog::log()->error(
        QStringLiteral("[MyStowbin] ERR: test seed section \"") + QString::fromLatin1(kSection) +
        QStringLiteral("\" of ") + QString::fromLatin1(SeedConfig::kFileName) + QLatin1Char(' ') +
        QString::fromUtf8(e.what()) +
        QStringLiteral(": the test package keeps its loopback relays and fresh ids"));
    return {};
  }
}

}  // namespace tzm
