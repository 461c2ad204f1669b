// Where a new installation's first-run package points: the seed relays (host, port, access
// token each) and the ids of the support channels every installation meets in. These are
// settings of a deployment, never values of the program: they come from "seed.json" in the data
// directory, and without that file nothing is seeded.
//
//   {"relays": [{"host": "h", "port": 19760, "token": "t"}, {...}],
//    "channels": ["<24 lower-case letters and digits>", x3]}
//
// The tokens are credentials: no text form of this class shows them.
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace tzm {

struct SeedRelayConfig {
  QString host;
  qint64 port = 0;
  QString token;
};

class SeedConfig {
 public:
  static constexpr const char* kFileName = "seed.json";
  static constexpr int kRelayCount = 2;
  static constexpr int kChannelCount = 3;

  QList<SeedRelayConfig> relays;  // kRelayCount
  QStringList channelIds;         // kChannelCount

  // The configuration of the data directory, or none: no file (one info line says so), or a file
  // that does not hold exactly what is described above (an error line says what is wrong).
  [[nodiscard]] static std::optional<SeedConfig> load(const QString& dataDir);
};

}  // namespace tzm
