// Per-channel message boxes: 100,000 messages of 300 bytes stored in one channel, then paged
// back 50 at a time (a recent window, then older pages until none is left), then the first page
// after a reopen of the database (a worker restart: catalogue box opened, catalogues loaded,
// then the first recent window, whose range read walks the boxes newest first and stops at the
// page), beside the same newest records read by the paging walk down from the newest serial.
//
// Usage: msg_box_bench [folder]   (default: a fresh folder under the system's temp folder)
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>

#include "stowbin/stowbin.h"
#include "tessamir_core/data/record_adapters.h"
#include "tessamir_core/stores/msg_box_catalogues.h"
#include "tessamir_core/stores/my_stowbin_msg_box_manager.h"

namespace {

using Clock = std::chrono::steady_clock;
using tzm::MsgBoxCatalogues;
using tzm::MyStowbinMsgBoxManager;

constexpr int kMessages = 100000;
constexpr int kMessageBytes = 300;
constexpr int kPage = 50;
constexpr qint64 kChannel = 0;
constexpr const char* kCatalogueBox = "mcbench000catalogues0000";

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <class T>
T run(QCoro::Task<T> task) {
  return QCoro::waitFor(std::move(task));
}

struct Worker {
  explicit Worker(const QString& folder) {
    // Every record's adapter, as the main store registers them; no stored secret here, so any
    // data key serves.
    tzm::registerRecordAdapters(
        db, std::make_shared<tzm::RecordSealing>(std::make_shared<tzm::SecretSealer>(
                QByteArray(tzm::SecretSealer::kKeyBytes, 'b'))));
    db.init(folder.toStdString());
    catalogues.msgBoxManagerDataBox = db.openLazyBox<tzm::MsgBoxManagerData>(kCatalogueBox);
    catalogues.setMsgBoxManagerDataMap(run(catalogues.loadMsgBoxManagerData()));
  }
  ~Worker() { QCoro::waitFor(manager.closeAllBoxes()); }

  stowbin::StowbinImpl db;
  MsgBoxCatalogues catalogues;
  MyStowbinMsgBoxManager manager{catalogues, db};
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir tmp;
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();

  std::mt19937_64 random(20261214);
  QByteArray payload(kMessageBytes, '\0');
  for (char& c : payload) c = static_cast<char>(random());

  {
    Worker w(folder);
    auto start = Clock::now();
    for (int i = 0; i < kMessages; ++i) {
      payload[0] = static_cast<char>(i);  // a copy of its own per message
      if (!run(w.manager.storeMessage(kChannel, payload, i + 1, QStringLiteral("sender"), 1, i))) {
        std::fprintf(stderr, "store %d failed\n", i);
        return 1;
      }
    }
    const double storeMs = msSince(start);
    std::printf("store:  %d messages of %d bytes in %.0f ms: %.0f messages/s\n", kMessages,
                kMessageBytes, storeMs, kMessages / storeMs * 1000.0);

    start = Clock::now();
    qint64 paged = run(w.manager.getRecentMsgsEnc(kChannel, kPage)).size();
    const double firstWindowMs = msSince(start);
    int pages = 1;
    for (;;) {
      const auto page = run(w.manager.getPrevMsgsEnc(kChannel, kPage));
      if (page.isEmpty()) break;
      paged += page.size();
      ++pages;
    }
    const double pageMs = msSince(start);
    std::printf(
        "page:   %lld messages in %d pages of %d in %.0f ms: %.0f messages/s "
        "(recent window %.1f ms)\n",
        static_cast<long long>(paged), pages, kPage, pageMs, paged / pageMs * 1000.0,
        firstWindowMs);
    if (paged != kMessages) {
      std::fprintf(stderr, "paged %lld of %d\n", static_cast<long long>(paged), kMessages);
      return 1;
    }
  }

  {
    // The paging walk's cost for the same 50 records after a reopen, read from the newest
    // serial down, to set beside the first page below.
    Worker w(folder);
    const auto catalogue = run(w.catalogues.getOrCreateMsgBoxManagerData(kChannel));
    const auto start = Clock::now();
    const auto page = run(
        w.manager._getPrevMsgsBySerialCursor(kChannel, kPage, catalogue, catalogue->nextIndex - 1));
    std::printf(
        "walk:   the newest %lld records by a walk from the newest serial after a "
        "reopen: %.2f ms\n",
        static_cast<long long>(page.size()), msSince(start));
  }

  {
    auto start = Clock::now();
    Worker w(folder);
    const double openMs = msSince(start);
    start = Clock::now();
    const auto page = run(w.manager.getRecentMsgsEnc(kChannel, kPage));
    const double firstPageMs = msSince(start);
    start = Clock::now();
    run(w.manager.getPrevMsgsEnc(kChannel, kPage));
    const double olderPageMs = msSince(start);
    start = Clock::now();
    run(w.manager.getRecentMsgsEnc(kChannel, kPage));
    const double againMs = msSince(start);
    std::printf(
        "reopen: catalogues loaded in %.1f ms; first page (%lld records) %.1f ms "
        "(target < 20 ms); next older page %.1f ms; recent window again %.1f ms\n",
        openMs, static_cast<long long>(page.size()), firstPageMs, olderPageMs, againMs);
  }
  return 0;
}
