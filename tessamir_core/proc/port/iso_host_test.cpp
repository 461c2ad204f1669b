// The host's end of the port against child processes: records larger than the pipe cross whole
// and in order before a close of the input.
#include "tessamir_core/proc/port/iso_host.h"

#include <gmock/gmock.h>

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "tessamir_core/asyncz/task_test_support.h"
#include "tessamir_core/iso_records/iso_records.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using test::run;

// Sanitized start-ups on a loaded machine take seconds: limits are for hangs, not for speed.
constexpr auto kLimit = 120s;

class IsoHostTest : public ::testing::Test {
 protected:
  QTemporaryDir tmp;
  IsoHost host;

  void TearDown() override { run(host.stop()); }

  // Starts the scripted worker (see testing/fake_worker) on `script`.
  bool startFake(const QVariantMap& script) {
    QFile file(tmp.path() + "/script.json");
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(QJsonDocument::fromVariant(script).toJson());
    file.close();
    return run(host.start({.program = QStringLiteral(TZM_FAKE_WORKER),
                           .arguments = QStringList{"--script=" + file.fileName()},
                           .readyLimit = kLimit}));
  }

  // "Type#id" of each record received after the ready one, log lines as "line:<text>".
  QStringList seen() const {
    QStringList out;
    for (const IsoEnvelope& r : host.received().mid(1)) {
      out.append(r.is<BgLogMessage>() ? "line:" + r.as<BgLogMessage>().line
                                      : r.type + "#" + QString::number(r.id));
    }
    return out;
  }
};

TEST_F(IsoHostTest, RecordsLargerThanThePipeCrossWholeAndInOrderBeforeTheInputCloses) {
  // Without an id of its own, the reply carries the command's.
  ASSERT_TRUE(
      startFake({{"on", QVariantMap{{"Bulk", QVariantList{QVariantMap{{"send", "Got"}}}}}}}));
  constexpr qsizetype kBulkBytes = 5 << 20;
  for (qint64 id = 1; id <= 3; ++id) {
    host.send(IsoEnvelope{"Bulk", id, {{"bytes", QByteArray(kBulkBytes, char('a' + id))}}});
  }
  KnockKnockCmd knock;
  knock.id = 4;
  host.send(knock);
  host.closeInput();  // after what waits for room in the pipe
  const auto exit = run(host.waitForExit(kLimit));
  ASSERT_TRUE(exit);
  EXPECT_FALSE(exit->crashed);
  EXPECT_EQ(exit->exitCode, 0);  // it read to the end of its input
  EXPECT_EQ(seen(), QStringList({"Got#1", "Got#2", "Got#3", "KnockKnockResult#4"}));
  // The worker decoded each bulk record: a cut or reordered byte would have ended it with 2.
}

}  // namespace
}  // namespace tzm
