// The share package a new installation starts with: one multi-relay pool, two seed relays and
// three support channels, built from the deployment's seed configuration; and the developer's
// test package on the test relays.
#pragma once

#include "tessamir_core/share/share_pkg.h"
#include "tessamir_core/stores/seed_config.h"
#include "tessamir_core/stores/seed_test_config.h"

namespace tzm {

class Beta1DataGen {
 public:
  // New records on every call (fresh pool uuid, relay user ids, creation times), none stored:
  // every dbid is -1. The relays' hosts, ports and tokens and the channel uuids come from the
  // configuration.
  static SharePkgData getSeedDB(const SeedConfig& config);
  // The developer seed command's package: "test1 pool" in multi mode, relays A, B, C (their
  // priority taken from C, B, A) and three admin channels tagged "Beta Test". Relays and channel
  // ids come from the configuration; without them, two relays on this machine (test_relay
  // started with --no-token on kTestRelayPorts) and fresh uuids. New records on every call,
  // dbids -1.
  static SharePkgData getSeedDBTest(const SeedTestConfig& config = {});
  static constexpr qint64 kTestRelayPorts[] = {19760, 19761};
  static inline const QString kTestTags = QStringLiteral("Beta Test");
};

}  // namespace tzm
