// Start-up cost of the main store: a data directory with 100 channels, 20 relays and 1,000
// members, opened from its files (init1 and init2, as the worker runs them) again and again.
// Prints the median and the slowest time to init2 done, in milliseconds; target under 100 ms.
// Run a Release build by hand.
//
//   main_store_bench [runs] [--log]    (runs default 20; --log: every line to a log file, as the
//                                        worker writes them, instead of no logging)

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/user_data_protection.h"
#include "tessamir_core/stores/my_stowbin.h"
#include "tessamir_core/utilz/zlog.h"

namespace {

using namespace tzm;
using Clock = std::chrono::steady_clock;

template <class T>
T run(QCoro::Task<T> task) {
  return QCoro::waitFor(std::move(task));
}

void fill(const QString& dataDir, const UserDataProtection& protection) {
  stowbin::StowbinImpl db;
  auto store = run(MyStowbin::init1(dataDir, {.database = &db, .protection = &protection}));
  QCoro::waitFor(store->init2());
  auto pool = run(store->addRelayPool(std::make_shared<RelayPoolData>(RelayPoolData::blank("p"))));
  for (int i = 0; i < 20; ++i) {
    auto relay = run(store->addRelay(std::make_shared<RelayData>(
        RelayData::blank(QStringLiteral("relay %1").arg(i), QStringLiteral("127.0.0.1"), 20000 + i,
                         QStringLiteral("token-%1").arg(i)))));
    pool->relayDbIdList.append(relay->dbid);
  }
  for (int i = 0; i < 100; ++i) {
    auto channel = std::make_shared<ChannelData>(
        ChannelData::blank({.name = QStringLiteral("channel %1").arg(i), .relayPoolDbid = 0}));
    for (int j = 0; j < 10; ++j) {
      auto member = run(store->addSomebody(std::make_shared<SomebodyData>(SomebodyData::blank())));
      channel->othersDbIdList.append(member->dbid);
    }
    pool->channelDbIdList.append(run(store->addChannel(channel))->dbid);
  }
  if (!QCoro::waitFor(store->storeRelayPool(pool))) {
    throw std::runtime_error("the pool was not stored");
  }
  store.reset();
  db.close();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int runs = 20;
  bool logToFile = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--log") == 0) {
      logToFile = true;
    } else {
      runs = std::max(1, std::atoi(argv[i]));
    }
  }

  QTemporaryDir tmp;
  Zlog::setLog(logToFile ? Zlog::logFileConsoleUI(tmp.path() + QStringLiteral("/tzm_bg.log"))
                         : Zlog::logOff());
  const QString dataDir = tmp.path() + QStringLiteral("/data");
  const UserDataProtection protection(
      {.keyFileFolder = tmp.path() + QStringLiteral("/keys"), .useKeyring = false});
  fill(dataDir, protection);

  std::vector<double> ms;
  std::size_t channels = 0, relays = 0, members = 0;
  for (int i = 0; i < runs; ++i) {
    stowbin::StowbinImpl db;
    const auto t0 = Clock::now();
    auto store = run(MyStowbin::init1(dataDir, {.database = &db, .protection = &protection}));
    QCoro::waitFor(store->init2());
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    channels = store->channelDataMap->size();
    relays = store->relayDataMap->size();
    members = store->somebodyDataMap->size();
    store.reset();
    db.close();
  }
  std::sort(ms.begin(), ms.end());
  std::printf(
      "main store start (init1 + init2), %zu channels, %zu relays, %zu members, %d runs, %s\n",
      channels, relays, members, runs, logToFile ? "logging to a file" : "no logging");
  std::printf("  median %.2f ms, fastest %.2f ms, slowest %.2f ms (target < 100 ms)\n",
              ms[ms.size() / 2], ms.front(), ms.back());
  return 0;
}
