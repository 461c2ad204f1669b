#include "tessamir_core/stores/beta1_data_gen.h"

#include <iterator>

namespace tzm {

SharePkgData Beta1DataGen::getSeedDB(const SeedConfig& config) {
  static const char* const kRelayNames[] = {"beta1 relay1", "beta1 relay2"};
  static const char* const kChannelNames[] = {"lobby", "bug reports", "feedback and support"};

  QList<std::shared_ptr<RelayData>> relays;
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

SharePkgData Beta1DataGen::getSeedDBTest() {
  QList<std::shared_ptr<RelayData>> relays;
  for (size_t i = 0; i < std::size(kTestRelayPorts); ++i) {
    relays.append(std::make_shared<RelayData>(
        RelayData::blank(QStringLiteral("test relay %1").arg(qulonglong(i + 1)),
                         QStringLiteral("127.0.0.1"), kTestRelayPorts[i], QString())));
  }
  auto pool = std::make_shared<RelayPoolData>(RelayPoolData::blank(QStringLiteral("test pool")));
  pool->initRelayMode(relays);

  QList<std::shared_ptr<ChannelData>> channels;
  for (int i = 1; i <= 3; ++i) {
    const QString name = QStringLiteral("test channel %1").arg(i);
    channels.append(std::make_shared<ChannelData>(ChannelData::blank({
        .isAdmin = true,
        .name = name,
        .notifyAlias = name,
        .shareEnabled = true,
        .tags = QStringLiteral("Tessamir Test"),
    })));
  }
  return SharePkgData(channels, pool, relays);
}

}  // namespace tzm
