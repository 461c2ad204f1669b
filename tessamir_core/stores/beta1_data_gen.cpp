/*
 * Builds the share packages that seed a beta or a test setup, in memory only. Both builders go the
 * same way: relay records first, then one pool set up from them, then the channels, and all three
 * go into SharePkgData. The pool and the package are given the same relay objects through shared
 * pointers, not separate records.
 */
#include "tessamir_core/stores/beta1_data_gen.h"

#include <iterator>

namespace tzm {

SharePkgData Beta1DataGen::getSeedDB(const SeedConfig& config) {
  static const char* const kRelayNames[] = {"beta1 relay1", "beta1 relay2"};
  static const char* const kChannelNames[] = {"lobby", "bug reports", "feedback and support"};

  QList<std::shared_ptr<RelayData>> relays;
  // The name table has two entries and the channel table below three; raising either count needs a
  // matching name as well as a config entry.
  for (int i = 0; i < SeedConfig::kRelayCount; ++i) {
    const SeedRelayConfig& r = config.relays.at(i);
    relays.append(std::make_shared<RelayData>(
        RelayData::blank(QString::fromLatin1(kRelayNames[i]), r.host, r.port, r.token)));
  }

  auto pool = std::make_shared<RelayPoolData>(RelayPoolData::blank(QStringLiteral("beta1 pool")));
  pool->initRelayMode(relays);

  QList<std::shared_ptr<ChannelData>> channels;
  for (int i = 0; i < SeedConfig::kChannelCount; ++i) {
    const QString name = QString::fromLatin1(kChannelNames[i]);
    channels.append(std::make_shared<ChannelData>(ChannelData::blank({
        .isAdmin = false,
        .name = name,
        .notifyAlias = name,
        .notifyEnable = true,
        .notifyEnabledUser = false,
        .relayPoolDbid = -1,
        .shareEnabled = true,
        .tags = QStringLiteral("Tessamir Beta Support"),
        .uuid = config.channelIds.at(i),
    })));
  }
  return SharePkgData(channels, pool, relays);
}

SharePkgData Beta1DataGen::getSeedDBTest(const SeedTestConfig& config) {
  QList<std::shared_ptr<RelayData>> relays;
  // A list that is present but empty gives no relays at all; only an absent one selects the local
  // defaults.
  if (config.relays) {
    for (int i = 0; i < config.relays->size(); ++i) {
      const SeedTestRelayConfig& r = config.relays->at(i);
      // The letter follows the position, not the number of unnamed relays: with only the second of
      // three named, the others become "test relay A" and "test relay C".
      const QString name =
          r.name.isEmpty() ? QStringLiteral("test relay ") + QChar(QLatin1Char('A' + i)) : r.name;
      relays.append(
          std::make_shared<RelayData>(RelayData::blank(name, r.host, r.port, config.token)));
    }
  } else {
    // These relays get an empty token; config.token is used only for configured ones.
    for (size_t i = 0; i < std::size(kTestRelayPorts); ++i) {
      relays.append(std::make_shared<RelayData>(
          RelayData::blank(QStringLiteral("test relay ") + QChar(QLatin1Char('A' + int(i))),
                           QStringLiteral("127.0.0.1"), kTestRelayPorts[i], QString())));
    }
  }
  // The last relay listed is the first one tried.
  QList<std::shared_ptr<RelayData>> byPriority(relays.crbegin(), relays.crend());
  auto pool = std::make_shared<RelayPoolData>(RelayPoolData::blank(QStringLiteral("test1 pool")));
  pool->initRelayMode(byPriority);

  static const char* const kNames[] = {
      "beta test 1", "beta test 2",
      ("beta test 3 really long name to see how it looks, like really really long, wow such a "
       "long name")};
  QList<std::shared_ptr<ChannelData>> channels;
  // When channelIds is given it must hold an id for each of the three names.
  for (int i = 0; i < int(std::size(kNames)); ++i) {
    const QString name = QString::fromLatin1(kNames[i]);
    channels.append(std::make_shared<ChannelData>(ChannelData::blank({
        .isAdmin = true,
        .name = name,
        .notifyAlias = name,
        .notifyEnable = true,
        .notifyEnabledUser = true,
        .relayPoolDbid = -1,
        .shareEnabled = true,
        .tags = kTestTags,
        .uuid = config.channelIds ? std::optional<QString>(config.channelIds->at(i)) : std::nullopt,
    })));
  }
  return SharePkgData(channels, pool, relays);
}

}  // namespace tzm
