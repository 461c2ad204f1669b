// Cipher chain throughput: encrypt+decrypt of 1 KiB and 1 MiB payloads through single layers
// and the route of every combo 0-9 (one pass, with the key material of the channel's static
// key schedule), directly and through the worker pool, beside the raw cost of each primitive
// on the same bytes. Prints medians; run a Release build by hand.
//
//   ccc_chain_bench [--size=1k|1m] [--malloc-tuned]
//
// The chain/raw ratio alternates one chain round trip with one pass of the raw primitives of
// its layers, so that both see the same load on a shared machine. --malloc-tuned keeps glibc
// from mapping and unmapping every buffer of a megabyte (its default does so for buffers of
// exactly the size it last freed, and each fresh page then faults): the "faults" column shows
// how many page faults one chain encrypt+decrypt cost.

#include <malloc.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench_stats.h"
#include "tessamir_core/ccc/ccc_channel_profile.h"
#include "tessamir_core/ccc/ccc_iso.h"
#include "tessamir_core/ccc/ccc_iso_manager.h"
#include "tessamir_core/ccc/ccc_key_schedule.h"
#include "tessamir_core/ccc/ccc_primitives.h"
#include "tessamir_core/ccc/ccc_worker_pool.h"
#include "tessamir_core/ccc/cipher_constants.h"

namespace {

using tzm::bench::median;

using namespace tzm;
namespace prim = tzm::ccc_primitives;
using Clock = std::chrono::steady_clock;

// The double-based duration keeps fractions of a microsecond, so 1500 ns becomes 1.5 instead of
// being cut to 1.
double micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// Passes to run and throw away before sampling: a twentieth of the kept ones, but at least 3. For
// 4000 iterations that is 200, for 60 it is 3. Callers loop over the sum of both, so the number of
// kept samples stays at the requested count.
int warmUps(int iterations) {
  return std::max(3, iterations / 20);
}

// The counter covers the whole process and only grows, so a caller reads it before and after the
// work and takes the difference. Faults of other threads in that window count too.
long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Fixed params for the single-layer rows; the combo rows get theirs from the key schedule instead.
// The same map serves both directions, so decrypt sees the associated data that encrypt used.
QVariantMap chainParams() {
  QVariantMap ad{
      {"v", "phase2-ratchet"},    {"channel_uuid", "5b2f7c1e-0d3a-4c8e-9f61-2a7d4e8b9c10"},
      {"ccc_combo", 1},           {"ccc_iterations", 1},
      {"message_sequence", 42},   {"direction", "out"},
      {"kdf_function", "sha256"}, {"kdf_function_value", 1}};
  return {{ccc_iso::rootKeyParam, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8"},
          {ccc_iso::associatedDataParam, ad}};
}

// One primitive alone on fixed buffers: encrypt and decrypt (AEAD) or tag twice (tag layers).
class RawLayer {
 public:
  // Only a view of the input is kept, so the byte array must outlive this object and stay
  // unchanged. The output buffers get their full size here, which keeps their allocation out of
  // the timed passes.
  RawLayer(int cipher, const QByteArray& bytes)
      : cipher_(cipher),
        in_(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size()),
        sealed_(bytes.size()),
        plain_(bytes.size()) {}

  // Tag layers run twice because a round trip computes the tag once when sealing and again when
  // checking. Id 14 has no branch of its own: it takes the last arm of the choice below, as would
  // any id not listed.
  void once() {
    switch (cipher_) {
      case 32:
        prim::hmacSha512(key_, in_, mac_);
        prim::hmacSha512(key_, in_, mac_);
        return;
      case 33:
        prim::blake2b512(in_, mac_);
        prim::blake2b512(in_, mac_);
        return;
      default: {
        const prim::Aead aead = cipher_ == 12   ? prim::Aead::aes256Gcm
                                : cipher_ == 13 ? prim::Aead::chacha20Poly1305
                                                : prim::Aead::xchacha20Poly1305;
        // Both are views into larger buffers: the AEADs use the first 32 of the 64 key bytes, and
        // as many of the 24 nonce bytes as the chosen algorithm wants.
        const prim::Bytes key(key_.data(), 32), nonce(nonce_.data(), prim::nonceBytes(aead));
        prim::aeadSeal(aead, key, nonce, aad_, in_, sealed_, tag_);
        // A failed open would make the timing meaningless, so the run stops. Unlike an assert,
        // this check stays active in a Release build.
        if (!prim::aeadOpen(aead, key, nonce, aad_, sealed_, tag_, plain_)) std::abort();
      }
    }
  }

 private:
  int cipher_;
  prim::Bytes in_;
  std::vector<std::uint8_t> sealed_, plain_,
      tag_ = std::vector<std::uint8_t>(16), mac_ = std::vector<std::uint8_t>(64),
      key_ = std::vector<std::uint8_t>(64, 0x42), nonce_ = std::vector<std::uint8_t>(24, 0x24),
      aad_ = std::vector<std::uint8_t>(140, 'a');
};

// With 60 iterations the loop runs 63 times and keeps the last 60 samples.
double rawMedian(int cipher, const QByteArray& bytes, int iterations) {
  RawLayer layer(cipher, bytes);
  std::vector<double> samples;
  for (int i = 0; i < iterations + warmUps(iterations); ++i) {
    const auto t0 = Clock::now();
    layer.once();
    if (i >= warmUps(iterations)) samples.push_back(micros(Clock::now() - t0));
  }
  return median(samples);
}

// Times are median microseconds per pass; faults is a mean per round trip. rawSum is the median of
// whole passes over the route's layers, not a sum of per-layer medians.
struct Figures {
  double encrypt = 0, decrypt = 0, roundTrip = 0, rawSum = 0, faults = 0;
};

// One row of the table: a cipher sequence and the params it runs under.
struct Route {
  QString name;
  QList<int> sequence;
  QVariantMap params;
};

// Yields five single-layer rows, then ten combo rows. The key schedule is a coroutine and is
// waited for here, so deriving keys never falls inside a timed section.
QList<Route> routes() {
  QList<Route> out;
  for (int cipher : {12, 13, 14, 32, 33})
    out.append({QString::number(cipher), {cipher}, chainParams()});
  for (int combo = 0; combo <= 9; ++combo) {
    CCCData ccc;
    ccc.combo = combo;
    ccc.iterrations = 1;
    const ChannelCccProfile profile = ChannelCccProfile::fromCccData(ccc);
    const CccPhase1KeyMaterial material = QCoro::waitFor(CccKeySchedule::buildMessageParams(
        profile.params, ccc, "5b2f7c1e-0d3a-4c8e-9f61-2a7d4e8b9c10", true));
    QString name = QStringLiteral("combo %1:").arg(combo);
    for (int c : profile.cipherSequence) name += " " + QString::number(c);
    out.append({name, profile.cipherSequence, toVariantMap(material.params)});
  }
  return out;
}

Figures direct(const QByteArray& payload, const QList<int>& route, const QVariantMap& params,
               int iterations) {
  // The raw layers hold views of this buffer, so it has to live as long as they do. It is padded
  // so that they process the padded length rather than the bare payload.
  const QByteArray padded = ccc_iso::_applyPadding(payload, {});
  std::vector<RawLayer> raw;
  for (int c : route) raw.emplace_back(c, padded);

  std::vector<double> enc, dec, both, rawSums;
  long faults = 0;
  for (int i = 0; i < iterations + warmUps(iterations); ++i) {
    const long f0 = minorFaults();
    const auto t0 = Clock::now();
    const QByteArray sealed =
        ccc_iso::_executeCipherChain(payload, route, params, OperationType::encrypt);
    const auto t1 = Clock::now();
    const QByteArray opened =
        ccc_iso::_executeCipherChain(sealed, route, params, OperationType::decrypt);
    const auto t2 = Clock::now();
    const long f1 = minorFaults();
    // Compares lengths only: it catches a round trip that came back short or empty, but does not
    // compare contents.
    if (opened.size() != payload.size()) std::abort();
    for (RawLayer& layer : raw) layer.once();
    const auto t3 = Clock::now();
    // The skip comes after the raw pass, so warm-up covers the raw layers as well as the chain.
    if (i < warmUps(iterations)) continue;
    enc.push_back(micros(t1 - t0));
    dec.push_back(micros(t2 - t1));
    both.push_back(micros(t2 - t0));
    rawSums.push_back(micros(t3 - t2));
    faults += f1 - f0;
  }
  // Each median is taken on its own, so encrypt and decrypt need not add up to the round trip.
  // Encrypt samples 1, 2, 9 with decrypt samples 5, 1, 1 give medians 2 and 1, while the sums 6,
  // 3, 10 have median 6.
  return {median(enc), median(dec), median(both), median(rawSums),
          static_cast<double>(faults) / iterations};
}

// Each call is awaited before the next starts, so the figure is the latency of one round trip at a
// time, not the throughput of a busy pool. Payload, route and params are taken by value so that
// the coroutine owns them across suspensions; the manager is a reference and must outlive the
// task.
QCoro::Task<double> poolRoundTrips(CryptoIsolateManager& manager, QByteArray payload,
                                   QList<int> route, QVariantMap params, int iterations) {
  std::vector<double> samples;
  for (int i = 0; i < iterations + warmUps(iterations); ++i) {
    const auto t0 = Clock::now();
    const CryptoResult sealed = co_await manager.encrypt(payload, "chan", route, true, 42, params);
    const CryptoResult opened = co_await manager.decrypt(sealed.data, "chan", route, 42, params);
    if (!opened.success || opened.data.size() != payload.size()) std::abort();
    if (i >= warmUps(iterations)) samples.push_back(micros(Clock::now() - t0));
  }
  co_return median(samples);
}

// The buffer can start uninitialized because random bytes then overwrite its full length.
QByteArray payloadOf(qsizetype size) {
  QByteArray b(size, Qt::Uninitialized);
  prim::secureRandom({reinterpret_cast<std::uint8_t*>(b.data()), static_cast<std::size_t>(size)});
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  const bool tunedMalloc = args.contains("--malloc-tuned");
  // The prefix is 7 characters long, so "--size=1k" leaves "1k". Without the option the result is
  // empty and both sizes run; a value other than 1k or 1m matches neither size and prints no
  // table.
  const QString onlySize = args.filter("--size=").value(0).mid(7);
  if (tunedMalloc) {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
  }
  CryptoIsolateManager manager;
  // Waiting here keeps the manager's start-up out of the pool samples.
  QCoro::waitFor(manager.initialize());

  std::printf("cipher chain benchmark: %d processors, pool of %d workers\n",
              QThread::idealThreadCount(), CryptoWorkerPool::shared().maxThreadCount());
  std::printf("allocator: %s\n", tunedMalloc ? "glibc, mmap threshold 64 MiB" : "glibc defaults");
  std::printf("times are medians in microseconds; MB/s = payload bytes / encrypt+decrypt time\n\n");

  // Built once, so both payload sizes run with the same key material.
  const QList<Route> table = routes();
  struct Size {
    const char* name;
    qsizetype bytes;
    int iterations;
  };
  // The larger payload gets fewer iterations to limit the run time.
  for (const Size size : {Size{"1 KiB", 1024, 4000}, Size{"1 MiB", 1 << 20, 60}}) {
    if (!onlySize.isEmpty() && onlySize != (size.bytes == 1024 ? "1k" : "1m")) continue;
    const QByteArray payload = payloadOf(size.bytes);
    const QByteArray padded = ccc_iso::_applyPadding(payload, {});

    std::printf("== %s payload (%lld bytes padded) ==\n", size.name,
                static_cast<long long>(padded.size()));
    std::printf("raw primitive alone, encrypt+decrypt (or tag twice) on the padded bytes:\n");
    for (int cipher : {12, 13, 14, 32, 33}) {
      const double us = rawMedian(cipher, padded, size.iterations);
      // Bytes per microsecond equal decimal megabytes per second: 1048576 bytes in 500 us print as
      // 2097.2. The payload counts once although it is processed twice, and without its padding.
      std::printf("  %-20s %10.2f us  %9.1f MB/s\n",
                  CipherConstants::getCipherName(cipher).toUtf8().constData(), us, size.bytes / us);
    }
    // The column widths mirror the row format further down; change both together.
    std::printf("%-22s %9s %9s %9s %8s %7s %9s %10s %12s %9s\n", "route", "enc", "dec", "enc+dec",
                "MB/s", "faults", "raw sum", "chain/raw", "pool enc+dec", "pool MB/s");
    for (const Route& route : table) {
      const Figures d = direct(payload, route.sequence, route.params, size.iterations);
      const double pool = QCoro::waitFor(
          poolRoundTrips(manager, payload, route.sequence, route.params, size.iterations));
      // Without layers there is no raw cost to compare with.
      const QByteArray ratio = route.sequence.isEmpty()
                                   ? QByteArray("-")
                                   : QByteArray::number(d.roundTrip / d.rawSum, 'f', 2);
      // A round trip of 30 us against a raw sum of 24 us shows as 1.25. The temporary UTF-8 name
      // lives until the end of this call, so passing its pointer is valid.
      std::printf("%-22s %9.2f %9.2f %9.2f %8.1f %7.1f %9.2f %10s %12.2f %9.1f\n",
                  route.name.toUtf8().constData(), d.encrypt, d.decrypt, d.roundTrip,
                  size.bytes / d.roundTrip, d.faults, d.rawSum, ratio.constData(), pool,
                  size.bytes / pool);
    }
    std::printf("\n");
  }
  return 0;
}
