// What saving a ratchet state costs in the writer once its history is long: a state with 600
// public keys and 60 checkpoints (30,000 messages at one key per 50), written as a box frame
// (encoding and CRC) after each kind of change a message makes. The state is written whole, as a
// state stored by an earlier version is at its first save: the manager then keeps the older spans
// apart (ratchet_history_bench measures a message's store work with them). Prints medians in µs;
// run a Release build by hand.
//
//   ratchet_save_bench [--keys N] [--checkpoints N]

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "bench_stats.h"
#include "stowbin/stowbin_testing.h"
#include "tessamir_core/data/ratchet_state.h"
#include "tessamir_core/data/record_adapters.h"
#include "tessamir_core/data/record_sealing.h"

namespace {

using namespace tzm;
using tzm::bench::median;
using Clock = std::chrono::steady_clock;

ByteValues key32(qint64 seed) {
  ByteValues out(32, '\0');
  for (int i = 0; i < 32; ++i) out[i] = static_cast<char>((seed * 131 + i * 17) & 0xff);
  return out;
}

std::shared_ptr<RatchetState> longState(int keys, int checkpoints) {
  auto s = std::make_shared<RatchetState>(key32(1), key32(2),
                                          QStringLiteral("5b2f7c1e-0d3a-4c8e-9f61-2a7d4e8b9c10"),
                                          QStringLiteral("0f6e3c2a-91d4-4b7e-a8c5-3d2e1f0a9b87"));
  for (int i = 0; i < keys; ++i) s->asymmetricRatchetPublicKeys.insert(50 * (i + 1), key32(i));
  for (int i = 0; i < checkpoints; ++i) s->checkpoints.insert(500 * i, key32(10000 + i));
  s->dhPrivateKey = key32(3);
  s->dhPublicKey = key32(4);
  s->remoteDhPublicKey = key32(5);
  s->lastSentCounter = 50 * keys;
  s->lastAsymmetricRatchetCounter = 50 * keys;
  return s;
}

// Median µs of one save over `rounds` rounds of `perRound` saves. Each round starts from a
// state made by `make` and saved once outside the clock, as a running worker holds it; `change`
// runs before each save, inside the clock (it is what a message does to the state).
double measure(int rounds, int perRound, stowbin::BinaryWriterImpl& writer,
               const std::function<std::shared_ptr<RatchetState>()>& make,
               const std::function<void(RatchetState&, int)>& change) {
  const auto save = [&writer](const std::shared_ptr<RatchetState>& state) {
    writer.clear();
    writer.writeFrame(stowbin::Frame(stowbin::Key(std::string(64, 'a')), stowbin::Value(state)));
  };
  std::vector<double> samples;
  for (int r = 0; r < rounds + 1; ++r) {
    const auto state = make();
    save(state);
    const auto start = Clock::now();
    for (int i = 0; i < perRound; ++i) {
      change(*state, i);
      save(state);
    }
    const double us =
        std::chrono::duration<double, std::micro>(Clock::now() - start).count() / perRound;
    if (r > 0) samples.push_back(us);  // the first round warms up
  }
  return median(samples);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int keys = 600;
  int checkpoints = 60;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--keys") == 0) keys = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--checkpoints") == 0) checkpoints = std::atoi(argv[i + 1]);
  }
  auto sealing = std::make_shared<RecordSealing>(
      std::make_shared<SecretSealer>(QByteArray(SecretSealer::kKeyBytes, 'k')));
  stowbin::TypeRegistryImpl registry;
  registerRecordAdapters(registry, sealing);
  stowbin::BinaryWriterImpl writer(registry);

  std::printf("ratchet state save, %d public keys, %d checkpoints\n", keys, checkpoints);
  const auto row = [](const char* label, double us) {
    std::printf("  %-48s %10.2f us\n", label, us);
  };

  const auto longOne = [&] { return longState(keys, checkpoints); };
  row("sending step (chain key replaced)",
      measure(31, 100, writer, longOne, [](RatchetState& s, int n) {
        s.chainKey = key32(n);
        ++s.lastSentCounter;
      }));
  row("asymmetric step (a public key appended)",
      measure(31, 20, writer, longOne, [](RatchetState& s, int n) {
        s.chainKey = key32(n);
        s.lastSentCounter += 50;
        s.asymmetricRatchetPublicKeys.insert(s.lastSentCounter, key32(n));
      }));
  row("receiving step at a checkpoint",
      measure(31, 20, writer, longOne, [](RatchetState& s, int n) {
        s.chainKey = key32(n);
        s.lastReceivedCounter += 500;
        s.checkpoints.insert(1000000 + s.lastReceivedCounter, key32(n));
      }));
  // A state without its writer's cache: what a worker pays once per state after a start.
  row("first save of a state read from its box",
      measure(31, 1, writer, longOne, [](RatchetState& s, int) { s = *s.snapshot(); }));
  row("sending step, fresh state", measure(
                                       31, 100, writer, [] { return longState(0, 1); },
                                       [](RatchetState& s, int n) {
                                         s.chainKey = key32(n);
                                         ++s.lastSentCounter;
                                       }));
  return 0;
}
