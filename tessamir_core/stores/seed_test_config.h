// Where the developer's test package (the worker's "seed" command) points: an optional "test"
// section of "seed.json" in the data directory. Nothing of it is built into the program. Each of
// its two parts may be left out, and the package then keeps its own loopback relays (test_relay
// --no-token on Beta1DataGen::kTestRelayPorts) or fresh channel ids:
//
//   "test": {"relays": [{"host": "h", "port": 19761, "name": "relay A"}, {B}, {C}],
//            "token": "<access token of the three relays>",
//            "channels": ["<24 lower-case letters and digits>", x3]}
//
// "name" and "token" may be left out. The token is a credential: no text form shows it.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tzm {

struct SeedTestRelayConfig {
  QString name;
  QString host;
  qint64 port = 0;
};

class SeedTestConfig {
 public:
  static constexpr const char* kSection = "test";
  static constexpr int kRelayCount = 3;
  static constexpr int kChannelCount = 3;

  // Relays A, B and C; none: the loopback relays.
  std::optional<QList<SeedTestRelayConfig>> relays;
  QString token;  // of the configured relays
  // None: fresh ids.
  std::optional<QStringList> channelIds;

  // The data directory's section; without one (no file, no section) an empty configuration. A
  // section that holds something other than the above is refused whole (an error line says
  // what is wrong) rather than half used.
  [[nodiscard]] static SeedTestConfig load(const QString& dataDir);
};

}  // namespace tzm
