// Ratchet cost per operation, through the engine's own coroutine calls: a symmetric step (the
// sending step between boundaries), an asymmetric step (a new X25519 key pair mixed in), a
// sending step at a boundary, a receiving step, old-key derivation at distance 1, 100 and the
// walk limit from the nearest checkpoint, and a forward walk of the whole limit, for each hash
// a channel may use. Prints medians in microseconds; run a Release build by hand.
//
//   ratchet_bench [--quick]    (--quick: sha256 only)

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench_stats.h"
#include "tessamir_core/ccc/ccc_key_schedule.h"
#include "tessamir_core/ccc/ratchet_engine.h"

namespace {

using tzm::bench::median;

using namespace tzm;
using Clock = std::chrono::steady_clock;

const QString channel = QStringLiteral("5b2f7c1e-0d3a-4c8e-9f61-2a7d4e8b9c10");
const QString sender = QStringLiteral("0f6e3c2a-91d4-4b7e-a8c5-3d2e1f0a9b87");

CCCData profile(qint64 kdf, qint64 frequency) {
  CCCData d;
  d.kdfFunction = kdf;
  d.ratchetFrequency = frequency;
  return d;
}

std::shared_ptr<RatchetState> fresh(const CCCData& d) {
  return QCoro::waitFor(RatchetEngine::initializeFromRoot(d, channel, QByteArray(32, 'r'), sender));
}

// Median time of one operation in µs: `rounds` batches of `perBatch` operations each, the batch
// run inside one coroutine so that only the engine's own awaiting is counted. `prepare` runs
// before each batch, outside the clock.
double measure(int rounds, int perBatch, const std::function<void()>& prepare,
               const std::function<QCoro::Task<>()>& operation) {
  std::vector<double> samples;
  for (int r = 0; r < rounds + 1; ++r) {
    prepare();
    const auto batch = [&]() -> QCoro::Task<double> {
      const auto start = Clock::now();
      for (int i = 0; i < perBatch; ++i) co_await operation();
      co_return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    };
    const double us = QCoro::waitFor(batch()) / perBatch;
    if (r > 0) samples.push_back(us);  // the first round warms up
  }
  return median(samples);
}

void benchHash(qint64 kdf) {
  const QString name = cccKdfFunctionName(cccKdfFunctionFromInt(kdf));
  std::printf("== %s ==\n", qPrintable(name));
  const CCCData plain = profile(kdf, 0);
  const CCCData everyMessage = profile(kdf, 1);
  std::shared_ptr<RatchetState> state;

  auto row = [](const char* label, double us) { std::printf("  %-44s %12.2f us\n", label, us); };

  row("symmetric step (advanceSending, no boundary)",
      measure(
          31, 2000, [&] { state = fresh(plain); },
          [&]() -> QCoro::Task<> { co_await RatchetEngine::advanceSending(plain, state); }));
  row("asymmetric step (performAsymmetricRatchet)",
      measure(
          31, 500, [&] { state = fresh(plain); },
          [&]() -> QCoro::Task<> {
            co_await RatchetEngine::performAsymmetricRatchet(plain, state);
          }));
  row("sending step at a boundary (frequency 1)",
      measure(
          31, 500, [&] { state = fresh(everyMessage); },
          [&]() -> QCoro::Task<> { co_await RatchetEngine::advanceSending(everyMessage, state); }));
  row("receiving step (advanceReceiving by 1)",
      measure(
          31, 2000, [&] { state = fresh(plain); },
          [&]() -> QCoro::Task<> {
            co_await RatchetEngine::advanceReceiving(plain, state->lastReceivedCounter + 1, state);
          }));
  // A state with checkpoint 0 only: each derivation walks its whole distance and adds nothing.
  for (const qint64 distance : {qint64{1}, qint64{100}}) {
    const QByteArray label = "old-key derivation at distance " + QByteArray::number(distance);
    row(label.constData(), measure(
                               31, distance == 1 ? 2000 : 200, [&] { state = fresh(plain); },
                               [&]() -> QCoro::Task<> {
                                 co_await RatchetEngine::deriveKeyForOldMessage(plain, state,
                                                                                distance);
                               }));
  }
  const qint64 limit = RatchetEngine::maxWalkSteps;
  row("old-key derivation at the limit (2^20)",
      measure(
          5, 1, [&] { state = fresh(plain); },
          [&]() -> QCoro::Task<> {
            co_await RatchetEngine::deriveKeyForOldMessage(plain, state, limit);
          }));
  // What a new member or a resync pays at most: 2^20 steps with checkpoints every 500 and an
  // asymmetric key mixed in every 50 counters.
  row("forward walk of the limit (advanceReceiving)",
      measure(
          5, 1,
          [&] {
            state = fresh(plain);
            for (qint64 c = 50; c < limit; c += 50) {
              state->asymmetricRatchetPublicKeys.insert(c, ByteValues(QByteArray(32, 'p')));
            }
          },
          [&]() -> QCoro::Task<> {
            co_await RatchetEngine::advanceReceiving(plain, limit, state);
          }));
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const bool quick = QCoreApplication::arguments().contains(QStringLiteral("--quick"));
  std::printf("ratchet benchmark: medians in microseconds per operation; walk limit %lld steps\n\n",
              static_cast<long long>(RatchetEngine::maxWalkSteps));
  for (qint64 kdf = 1; kdf <= (quick ? 1 : 4); ++kdf) benchHash(kdf);
  return 0;
}
