// The main store's test fixture: a store over real box files in a temporary data directory,
// started, stopped and restarted through its own database instance and key folder.
#pragma once

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/user_data_protection.h"
#include "stowbin/stowbin.h"
#include "tessamir_core/data/chat_profile_defaults.h"
#include "tessamir_core/data/record_test_support.h"
#include "tessamir_core/stores/beta1_data_gen.h"
#include "tessamir_core/stores/my_stowbin.h"
#include "tessamir_core/stores/seed_config.h"

namespace tzm::mainstore_test {

inline const QString kToken1 =
    QStringLiteral("placeholder-seed-token-words-abcd");  // 33 characters
inline const QString kToken2 = QStringLiteral("tok0123456789abcdefghijk");
inline const QStringList kSeedChannels = {QStringLiteral("a00000000000000000000001"),
                                          QStringLiteral("b00000000000000000000002"),
                                          QStringLiteral("c00000000000000000000003")};

// Blocks the test until the coroutine ends. waitFor spins a nested event loop, so queued events
// still run meanwhile.
template <class T>
inline T run(QCoro::Task<T> task) {
  return QCoro::waitFor(std::move(task));
}
// Task<> has no result to return; where the template matches equally well, overload resolution
// picks this plain function.
inline void run(QCoro::Task<> task) {
  QCoro::waitFor(std::move(task));
}

inline stowbin::Key idKey(qint64 id) {
  return stowbin::Key(static_cast<std::int64_t>(id));
}

// Creates missing parent folders first, since open would fail without them. A failed ASSERT
// returns from this function alone, so the calling test goes on unless it checks for fatal
// failures.
inline void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// One arg call fills all five places in a single pass, so a token that itself holds "%2" is not
// expanded again. token1 is inserted without JSON escaping.
inline QByteArray seedJson(const QString& token1 = kToken1) {
  return QStringLiteral(R"({"relays":[{"host":"127.0.0.1","port":19760,"token":"%1"},)"
                        R"({"host":"127.0.0.1","port":19761,"token":"%2"}],)"
                        R"("channels":["%3","%4","%5"]})")
      .arg(token1, kToken2, kSeedChannels[0], kSeedChannels[1], kSeedChannels[2])
      .toUtf8();
}

inline QStringList filter(const QStringList& lines, const QString& text) {
  return lines.filter(text);
}

// A record body that names the record's type but lacks its required fields: count 1, field 0.
// One C++ type per record type id, as the registry writes a type with its first adapter.
template <int TypeId>
struct Damaged final : stowbin::TypedValue {};
template <int TypeId>
class DamagedAdapter final : public stowbin::TypeAdapter<Damaged<TypeId>> {
 public:
  DamagedAdapter() : stowbin::TypeAdapter<Damaged<TypeId>>(TypeId) {}
  std::shared_ptr<Damaged<TypeId>> read(stowbin::BinaryReader&) override {
    return std::make_shared<Damaged<TypeId>>();
  }
  void write(stowbin::BinaryWriter& w, const Damaged<TypeId>&) override {
    w.writeByte(1);
    w.writeByte(0);
    w.write(stowbin::Value(std::int64_t{1}));
  }
};
// A box can store this value only where an adapter for the same TypeId is registered, as writeRaw
// does.
template <int TypeId>
stowbin::Value damaged() {
  return stowbin::Value(std::make_shared<Damaged<TypeId>>());
}

// Members are destroyed in reverse order, so tmp, declared first, removes its directory after the
// rest are gone. The store is given bare pointers to db and protection, so both must outlive it.
class MainStoreTest : public ::testing::Test {
 protected:
  QTemporaryDir tmp;
  std::unique_ptr<UserDataProtection> protection;
  std::unique_ptr<stowbin::StowbinImpl> db;
  std::shared_ptr<MyStowbin> store;

  MainStoreTest() { useKeyFolder("keys"); }
  ~MainStoreTest() override { stop(); }

  // Call it only while no store runs: the old protection object is destroyed here, and a started
  // store was given its address.
  void useKeyFolder(const QString& folder) {
    protection = std::make_unique<UserDataProtection>(UserDataProtection::Options{
        .keyFileFolder = tmp.path() + "/" + folder, .useKeyring = false});
  }
  QString dataDir() const { return tmp.path() + QStringLiteral("/data"); }
  void writeSeed(const QByteArray& json = seedJson()) {
    writeFile(dataDir() + "/" + SeedConfig::kFileName, json);
  }

  // Replaces db without closing the previous one, so stop() has to come first. With init2 false
  // the store is left after its first stage.
  void start(bool init2 = true) {
    db = std::make_unique<stowbin::StowbinImpl>();
    store =
        run(MyStowbin::init1(dataDir(), {.database = db.get(), .protection = protection.get()}));
    ASSERT_TRUE(store);
    if (init2) run(store->init2());
  }
  // A start expected to fail: the error text.
  QString startFailure() {
    db = std::make_unique<stowbin::StowbinImpl>();
    QString error;
    // The closure is a temporary that lives to the end of this statement, and run() blocks within
    // it, so the coroutine does not outlive its captures. A start that succeeds leaves the text
    // empty and store set.
    run([&]() -> QCoro::Task<> {
      try {
        store = co_await MyStowbin::init1(dataDir(),
                                          {.database = db.get(), .protection = protection.get()});
      } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
      }
    }());
    return error;
  }
  // The store is released before the database whose address it was given, and the database is
  // closed before it is destroyed. A second call finds null pointers and does nothing, so the
  // destructor can follow a test that stopped by itself.
  void stop() {
    store.reset();
    if (db) db->close();
    db.reset();
  }
  void restart() {
    stop();
    ASSERT_NO_FATAL_FAILURE(start());
  }

  std::shared_ptr<ChannelData> newChannel(const QString& name) {
    return std::make_shared<ChannelData>(ChannelData::blank({.name = name}));
  }
  // A missing file and an empty one both give an empty array.
  QByteArray boxFile(const QString& name) const {
    QFile f(dataDir() + "/" + name + ".stowbin");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Writes values into boxes of the data directory while no store has it open, through a
  // database that knows the damaged body under each record type id.
  void writeRaw(const std::function<void(stowbin::StowbinImpl&)>& body) {
    stowbin::StowbinImpl raw;
    raw.registerAdapter<Damaged<ChannelData::kTypeId>>(
        std::make_shared<DamagedAdapter<ChannelData::kTypeId>>());
    raw.registerAdapter<Damaged<RelayData::kTypeId>>(
        std::make_shared<DamagedAdapter<RelayData::kTypeId>>());
    raw.registerAdapter<Damaged<RelayPoolData::kTypeId>>(
        std::make_shared<DamagedAdapter<RelayPoolData::kTypeId>>());
    raw.registerAdapter<Damaged<SomebodyData::kTypeId>>(
        std::make_shared<DamagedAdapter<SomebodyData::kTypeId>>());
    raw.registerAdapter<Damaged<MsgDataOutCache::kTypeId>>(
        std::make_shared<DamagedAdapter<MsgDataOutCache::kTypeId>>());
    // The adapters are registered before body can open a box. raw is closed right after body
    // returns, so body must not keep boxes for later use.
    raw.init(dataDir().toStdString());
    body(raw);
    raw.close();
  }
};

}  // namespace tzm::mainstore_test
