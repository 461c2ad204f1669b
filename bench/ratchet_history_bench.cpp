// What one message costs the ratchet and its store once a chat's history is long: a sender's own
// state and a receiver's state of that sender, each in its own ratchet box on disk, advanced and
// saved per message (the sender steps and saves; the receiver snapshots, steps, mixes in a new
// public key at each boundary, and saves) at two histories side by side in one run. The
// histories are built by real ratchet steps, saved once, and read back through a reopened box;
// 100 warm-up messages follow before any figure, as in a running worker.
//
// Outside valgrind it prints µs per message (medians of interleaved rounds) with the load
// average. Under callgrind it prints instructions per message, read from its own dumps:
//
//   valgrind --tool=callgrind --collect-atstart=no ratchet_history_bench [--histories A,B]
//
// The last line is "summary: ..." with the ratio of the longer history to the shorter.

#include <valgrind/callgrind.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench_stats.h"
#include "stowbin/stowbin.h"
#include "tessamir_core/ccc/ratchet_engine.h"
#include "tessamir_core/ccc/ratchet_state_manager.h"
#include "tessamir_core/data/record_adapters.h"
#include "tessamir_core/data/record_sealing.h"

namespace {

using namespace tzm;
using tzm::bench::median;
using Clock = std::chrono::steady_clock;

template <class T>
T run(QCoro::Task<T> task) {
  return QCoro::waitFor(std::move(task));
}
void run(QCoro::Task<> task) {
  QCoro::waitFor(std::move(task));
}

const QString sender = QStringLiteral("0f6e3c2a-91d4-4b7e-a8c5-3d2e1f0a9b87");

QString loadAverage() {
  QFile f(QStringLiteral("/proc/loadavg"));
  if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
  return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 0);
}

// One side's ratchet box in a folder of its own.
struct Side {
  explicit Side(std::shared_ptr<RecordSealing> sealing) : sealing(std::move(sealing)) { reopen(); }
  ~Side() {
    if (manager) run(manager->close());
  }
  void reopen() {
    if (manager) run(manager->close());
    manager.reset();
    db = std::make_unique<stowbin::StowbinImpl>();
    registerRecordAdapters(*db, sealing);
    db->init(dir.path().toStdString());
    manager = std::make_unique<RatchetStateManager>(QStringLiteral("ratchets"), sealing, *db);
  }
  void startCounting() {
    fileSize = QFileInfo(dir.filePath(QStringLiteral("ratchets.stowbin"))).size();
    appended = appends = compactions = 0;
  }
  // Notes the box file after a save: bytes appended, or a compaction when it shrank.
  void noteSave() {
    const qint64 size = QFileInfo(dir.filePath(QStringLiteral("ratchets.stowbin"))).size();
    if (size < fileSize) {
      ++compactions;
    } else {
      appended += size - fileSize;
      ++appends;
    }
    fileSize = size;
  }
  QTemporaryDir dir;
  qint64 fileSize = 0, appended = 0, appends = 0, compactions = 0;
  std::shared_ptr<RecordSealing> sealing;
  std::unique_ptr<stowbin::StowbinImpl> db;
  std::unique_ptr<RatchetStateManager> manager;
};

// A chat at a given history: both states stepped `history` messages, saved and read back.
class Chat {
 public:
  Chat(qint64 history, const QString& channel)
      : _channel(channel), _out(sealing()), _in(sealing()) {
    _own = run(RatchetEngine::initializeFromRoot(_ccc, _channel, QByteArray(32, 'r'), sender));
    for (qint64 i = 0; i < history; ++i) run(RatchetEngine::advanceSending(_ccc, _own));
    // The receiver holds the sender's keys (as a ratchet sync brings them) and walks to the end.
    _peer = run(RatchetEngine::initializeFromRoot(_ccc, _channel, QByteArray(32, 'r'), sender));
    _peer->asymmetricRatchetPublicKeys = _own->asymmetricRatchetPublicKeys;
    if (history > 0) run(RatchetEngine::advanceReceiving(_ccc, history, _peer));
    run(_out.manager->save(_own));
    run(_in.manager->save(_peer));
    _out.reopen();
    _in.reopen();
    _own = run(_out.manager->load(_channel, sender));
    _peer = run(_in.manager->load(_channel, sender));
    if (!_own || !_peer) qFatal("the states did not load back");
    messages(100);
  }

  // `count` messages sent, received and saved on both sides; `watch`: each save's file work is
  // noted.
  void messages(int count, bool watch = false) {
    for (int i = 0; i < count; ++i) {
      const RatchetAdvanceResult sent = run(RatchetEngine::advanceSending(_ccc, _own));
      run(_out.manager->save(_own));
      if (watch) _out.noteSave();
      const auto before = _peer->snapshot();  // the pipeline's roll-back copy
      const RatchetAdvanceResult got =
          run(RatchetEngine::advanceReceiving(_ccc, sent.counter, _peer));
      if (sent.newPublicKey) {
        run(RatchetEngine::applyRemoteAsymmetricRatchet(_ccc, *sent.newPublicKey, _peer));
      }
      if (got.messageKey != sent.messageKey) qFatal("the receiver derived another key");
      run(_in.manager->save(_peer));
      if (watch) _in.noteSave();
    }
  }

  // "<n> bytes appended per save, <n> compactions per 1,000 messages" of the sender's box, then
  // the receiver's, over `count` messages.
  QString fileWork(int count) {
    for (Side* side : {&_out, &_in}) side->startCounting();
    messages(count, true);
    QStringList out;
    for (const Side* side : {&_out, &_in}) {
      out << QStringLiteral("%1 bytes appended per save, %2 compactions per 1,000 messages")
                 .arg(side->appends ? side->appended / side->appends : 0)
                 .arg(side->compactions * 1000.0 / count, 0, 'f', 1);
    }
    return QStringLiteral("sender's box: ") + out[0] + QStringLiteral("; receiver's: ") + out[1];
  }

  // "<n> public keys, <n> checkpoints (<n> and <n> in its own record)" of a state.
  static QString describe(const RatchetState& s) {
    const auto own = [&](const ByteValuesMap& m) {
      return QString::number(m.end() - m.lowerBound(s.storedFrom()));
    };
    return QStringLiteral("%1 public keys, %2 checkpoints (%3 and %4 in its own record)")
        .arg(s.asymmetricRatchetPublicKeys.size())
        .arg(s.checkpoints.size())
        .arg(own(s.asymmetricRatchetPublicKeys), own(s.checkpoints));
  }
  QString describe() const {
    return QStringLiteral("sender's own state: ") + describe(*_own) +
           QStringLiteral("; receiver's: ") + describe(*_peer);
  }

 private:
  static std::shared_ptr<RecordSealing> sealing() {
    static const auto s = std::make_shared<RecordSealing>(
        std::make_shared<SecretSealer>(QByteArray(SecretSealer::kKeyBytes, 'k')));
    return s;
  }
  CCCData _ccc;
  QString _channel;
  Side _out, _in;
  std::shared_ptr<RatchetState> _own, _peer;
};

// Instructions of the dump callgrind just wrote (callgrind.out.<pid>.<n> in the working
// folder); 0 when it cannot be read.
double dumpedInstructions(int dump) {
  QFile f(QStringLiteral("callgrind.out.%1.%2").arg(QCoreApplication::applicationPid()).arg(dump));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  static const QRegularExpression totals(QStringLiteral("^(?:totals|summary): (\\d+)"),
                                         QRegularExpression::MultilineOption);
  const auto m = totals.match(QString::fromLatin1(f.readAll()));
  return m.hasMatch() ? m.captured(1).toDouble() : 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<qint64> histories{1000, 100000};
  const QStringList args = QCoreApplication::arguments();
  if (const qsizetype at = args.indexOf(QStringLiteral("--histories"));
      at >= 0 && at + 1 < args.size()) {
    histories.clear();
    for (const QString& h : args[at + 1].split(QLatin1Char(',')))
      histories.push_back(h.toLongLong());
  }
  const bool callgrind = RUNNING_ON_VALGRIND;
  const QString loadBefore = loadAverage();

  std::vector<std::unique_ptr<Chat>> chats;
  for (std::size_t i = 0; i < histories.size(); ++i) {
    chats.push_back(std::make_unique<Chat>(
        histories[i],
        QStringLiteral("5b2f7c1e-0d3a-4c8e-9f61-2a7d4e8b9c%1").arg(i, 2, 10, QLatin1Char('0'))));
  }
  std::printf(
      "ratchet send+receive+save per message (history built, saved, reopened, 100 warm-up "
      "messages)\n");
  std::vector<double> perMessage(histories.size());
  if (callgrind) {
    // A whole history span per figure: the state's own record holds between one and two spans
    // of counters, by where the counter stands in its span.
    constexpr int kMessages = static_cast<int>(RatchetStateManager::kHistorySpan);
    for (std::size_t i = 0; i < histories.size(); ++i) {
      CALLGRIND_ZERO_STATS;
      CALLGRIND_TOGGLE_COLLECT;
      chats[i]->messages(kMessages);
      CALLGRIND_TOGGLE_COLLECT;
      CALLGRIND_DUMP_STATS;
      perMessage[i] = dumpedInstructions(static_cast<int>(i) + 1) / kMessages;
    }
  } else {
    constexpr int kRounds = 21;
    constexpr int kMessages = 100;
    std::vector<std::vector<double>> samples(histories.size());
    for (int r = 0; r < kRounds; ++r) {
      for (std::size_t i = 0; i < histories.size(); ++i) {
        const auto start = Clock::now();
        chats[i]->messages(kMessages);
        samples[i].push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kMessages);
      }
    }
    for (std::size_t i = 0; i < histories.size(); ++i) perMessage[i] = median(samples[i]);
    for (std::size_t i = 0; i < histories.size(); ++i) {
      std::printf("  history %7lld, over 1,000 more messages: %s\n",
                  static_cast<long long>(histories[i]), qPrintable(chats[i]->fileWork(1000)));
    }
  }
  const char* unit = callgrind ? "instructions" : "us";
  for (std::size_t i = 0; i < histories.size(); ++i) {
    std::printf("  history %7lld: %12.1f %s per message\n    %s\n",
                static_cast<long long>(histories[i]), perMessage[i], unit,
                qPrintable(chats[i]->describe()));
  }
  const double ratio = perMessage.front() > 0 ? perMessage.back() / perMessage.front() : 0;
  std::printf(
      "summary: %s per message at history %lld %.1f, at %lld %.1f, ratio %.3f, load %s "
      "before, %s after\n",
      unit, static_cast<long long>(histories.front()), perMessage.front(),
      static_cast<long long>(histories.back()), perMessage.back(), ratio, qPrintable(loadBefore),
      qPrintable(loadAverage()));
  return 0;
}
