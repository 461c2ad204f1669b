// The developer's "seed" command in a worker process: the test package points where the data
// directory's seed file says, and the worker imports and pushes it, its token never logged.
#include <gtest/gtest.h>

#include <QFile>

#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/bloc/relay_state_ui.h"
#include "tessamir_core/iso_records/iso_settings_records.h"
#include "tessamir_core/iso_records/iso_share_records.h"
#include "tessamir_core/stores/seed_config.h"
#include "testing/worker/bg_worker_test_support.h"

namespace tzm {
namespace {

constexpr const char* kTestToken = "test-section-token-7f3a";

class SeedTestPackageWorkerTest : public test::SeededWorkerTest {};

TEST_F(SeedTestPackageWorkerTest, SeedImportsTheChatSpacesAndRelaysOfTheTestSection) {
  startAndInit();
  // The deployment's seed was read at the first start; the test section is read by the command.
  const QStringList ids = {"b0000000000000000000000a", "b0000000000000000000000b",
                           "b0000000000000000000000c"};
  QFile file(dataDir() + "/" + SeedConfig::kFileName);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // Relays A, B and C on loopback addresses where nobody listens.
  file.write(
      QStringLiteral(R"({"test":{"relays":[{"host":"127.0.0.2","port":19761,"name":"relay A"},)"
                     R"({"host":"127.0.0.3","port":19761},{"host":"127.0.0.4","port":19760}],)"
                     R"("token":"%1","channels":["%2"]}})")
          .arg(QLatin1String(kTestToken), ids.join(QStringLiteral("\",\"")))
          .toUtf8());
  file.close();

  DebugCmd debug;
  debug.id = 7;
  debug.command = {{"command", "seed"}};
  const DebugResult result = request<DebugResult>(debug);
  EXPECT_TRUE(result.success) << result.text.toStdString();
  ASSERT_TRUE(eventually([&] { return worker.indexOf("IsoSharePkgResult") >= 0; }));
  const IsoSharePkgResult pushed =
      host.received()[worker.indexOf("IsoSharePkgResult")].as<IsoSharePkgResult>();

  QStringList names, uuids;
  for (const QVariantMap& map : pushed.channelList()) {
    const ChannelStateUI c = ChannelStateUI::fromMap(map);
    names << c.name();
    uuids << c.uuid;
    EXPECT_EQ(c.tags, QStringLiteral("Beta Test"));
  }
  EXPECT_EQ(names.mid(0, 2), (QStringList{"beta test 1", "beta test 2"}));
  ASSERT_EQ(names.size(), 3);
  EXPECT_TRUE(names[2].startsWith("beta test 3 really long name"));
  EXPECT_EQ(uuids, ids);
  QStringList relayNames;
  for (const QVariantMap& map : pushed.relayList()) {
    relayNames << RelayStateUI::fromMap(map).relayData->name;
  }
  relayNames.sort();
  EXPECT_EQ(relayNames, (QStringList{"relay A", "test relay B", "test relay C"}));

  const QStringList all = logLines() + host.stderrLines();
  EXPECT_TRUE(all.filter(QLatin1String(kTestToken)).isEmpty());
}

}  // namespace
}  // namespace tzm
