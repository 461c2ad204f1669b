// A worker's message boxes over a real database in a temporary folder, for the tests of the
// message-box manager and its purge: the catalogue box open and its catalogues loaded, as after
// the store's second start-up step. The manager's "[MBM]" lines are recorded.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "stowbin/stowbin.h"
#include "tessamir_core/asyncz/task_test_support.h"
#include "tessamir_core/data/record_test_support.h"
#include "tessamir_core/stores/msg_box_catalogues.h"
#include "tessamir_core/stores/my_stowbin_msg_box_manager.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm::test {

// Keeps "LEVEL message" of every event and writes nothing.
class RecordingLogFilter final : public LogFilter {
 public:
  bool shouldLog(const LogEvent& event) override {
    lines.append(logLevelName(event.level) + QLatin1Char(' ') + event.message);
    return false;
  }
  QStringList lines;
};

class MsgBoxFixture : public ::testing::Test {
 protected:
  static constexpr const char* kCatalogueBox = "mc0catalogues00000000000";

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    start();
  }
  void TearDown() override { stop(); }

  std::unique_ptr<stowbin::StowbinImpl> makeDatabase() {
    auto d = std::make_unique<stowbin::StowbinImpl>();
    registerRecordAdapters(*d, test::testSealing());
    d->init(dir.path().toStdString());
    return d;
  }
  // A worker start: the database, the catalogue box, the loaded catalogues and a manager.
  void start() {
    db = makeDatabase();
    catalogues = std::make_unique<MsgBoxCatalogues>();
    catalogues->msgBoxManagerDataBox = db->openLazyBox<MsgBoxManagerData>(kCatalogueBox);
    catalogues->setMsgBoxManagerDataMap(run(catalogues->loadMsgBoxManagerData()));
    log = std::make_shared<RecordingLogFilter>();
    manager = std::make_unique<MyStowbinMsgBoxManager>(
        *catalogues, *db,
        std::make_shared<Logger>(log, std::make_shared<PrettyPrinter>(false, false),
                                 std::make_shared<ConsoleOutputFix>()));
  }
  void stop() {
    if (manager) run(manager->closeAllBoxes());
    manager.reset();
    catalogues.reset();
    db.reset();
  }
  void restart() {
    stop();
    start();
  }

  qint64 store(qint64 channel, const QByteArray& data = QByteArrayLiteral("c")) {
    const auto serial = run(
        manager->storeMessage(channel, data, 1, QStringLiteral("u1"), std::nullopt, std::nullopt));
    EXPECT_TRUE(serial.has_value());
    return serial.value_or(-1);
  }
  void storeMany(qint64 channel, qint64 n, const QByteArray& data = QByteArrayLiteral("c")) {
    for (qint64 i = 0; i < n; ++i) store(channel, data);
  }
  std::shared_ptr<MsgBoxManagerData> catalogue(qint64 channel) const {
    return catalogues->msgBoxManagerDataMap().value(channel);
  }
  bool boxFileExists(const QString& name) const {
    return QFile::exists(dir.filePath(name.toLower() + QStringLiteral(".stowbin")));
  }
  static QList<qint64> serialsOf(const QList<std::shared_ptr<MsgDataEnc>>& records) {
    QList<qint64> out;
    for (const auto& r : records) out.append(r->serial);
    return out;
  }
  // Every older page of `pageSize` after a recent window, joined, newest first.
  QList<qint64> pageThroughAll(qint64 channel, qint64 pageSize) {
    QList<qint64> all = serialsOf(run(manager->getRecentMsgsEnc(channel, pageSize)));
    for (;;) {
      const auto page = run(manager->getPrevMsgsEnc(channel, pageSize));
      if (page.isEmpty()) return all;
      all.append(serialsOf(page));
    }
  }
  static QList<qint64> descending(qint64 from, qint64 downTo, const QList<qint64>& except = {}) {
    QList<qint64> out;
    for (qint64 s = from; s >= downTo; --s) {
      if (!except.contains(s)) out.append(s);
    }
    return out;
  }
  bool logged(const QString& text) const {
    for (const QString& line : log->lines) {
      if (line.contains(text)) return true;
    }
    return false;
  }

  QTemporaryDir dir;
  std::unique_ptr<stowbin::StowbinImpl> db;
  std::unique_ptr<MsgBoxCatalogues> catalogues;
  std::shared_ptr<RecordingLogFilter> log;
  std::unique_ptr<MyStowbinMsgBoxManager> manager;
};

}  // namespace tzm::test
