// Cipher chain throughput: encrypt+decrypt of 1 KiB and 1 MiB payloads through single layers
// and the four-layer route 12 13 32 33, directly and through the worker pool, beside the raw
// cost of each primitive on the same bytes. Prints medians; run a Release build by hand.
//
//   ccc_chain_bench [--size=1k|1m] [--malloc-tuned]
//
// --malloc-tuned keeps glibc from mapping and unmapping every buffer of a megabyte (its default
// does so for buffers of exactly the size it last freed, and each fresh page then faults): the
// "faults" column shows how many page faults one encrypt+decrypt cost.

#include <malloc.h>
#include <qcoro/qcorotask.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include "tessamir_core/ccc/ccc_iso.h"
#include "tessamir_core/ccc/ccc_iso_manager.h"
#include "tessamir_core/ccc/ccc_primitives.h"
#include "tessamir_core/ccc/ccc_worker_pool.h"
#include "tessamir_core/ccc/cipher_constants.h"

namespace {

using namespace tzm;
namespace prim = tzm::ccc_primitives;
using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

QVariantMap chainParams() {
  QVariantMap ad{
      {"v", "phase2-ratchet"},    {"channel_uuid", "5b2f7c1e-0d3a-4c8e-9f61-2a7d4e8b9c10"},
      {"ccc_combo", 1},           {"ccc_iterations", 1},
      {"message_sequence", 42},   {"direction", "out"},
      {"kdf_function", "sha256"}, {"kdf_function_value", 1}};
  return {{ccc_iso::rootKeyParam, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8"},
          {ccc_iso::associatedDataParam, ad}};
}

// Median over `iterations` calls of `f`, after a few warm-up calls.
double medianMicros(int iterations, const std::function<void()>& f) {
  for (int i = 0; i < std::max(3, iterations / 20); ++i) f();
  std::vector<double> samples;
  samples.reserve(iterations);
  for (int i = 0; i < iterations; ++i) {
    const auto t0 = Clock::now();
    f();
    samples.push_back(micros(Clock::now() - t0));
  }
  return median(samples);
}

// Raw encrypt+verify/decrypt cost of one primitive on `bytes`, nothing else around it.
double rawLayerMicros(int cipher, const QByteArray& bytes, int iterations) {
  const std::vector<std::uint8_t> key(64, 0x42), nonce(24, 0x24);
  const prim::Bytes in(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size());
  std::vector<std::uint8_t> sealed(bytes.size()), plain(bytes.size()), tag(16), mac(64);
  const std::vector<std::uint8_t> aad(140, 'a');
  switch (cipher) {
    case 12:
    case 13:
    case 14: {
      const prim::Aead aead = cipher == 12   ? prim::Aead::aes256Gcm
                              : cipher == 13 ? prim::Aead::chacha20Poly1305
                                             : prim::Aead::xchacha20Poly1305;
      const prim::Bytes k(key.data(), 32), n(nonce.data(), prim::nonceBytes(aead));
      return medianMicros(iterations, [&] {
        prim::aeadSeal(aead, k, n, aad, in, sealed, tag);
        if (!prim::aeadOpen(aead, k, n, aad, sealed, tag, plain)) std::abort();
      });
    }
    case 32:
      return medianMicros(iterations, [&] {
        prim::hmacSha512(key, in, mac);
        prim::hmacSha512(key, in, mac);
      });
    case 33:
      return medianMicros(iterations, [&] {
        prim::blake2b512(in, mac);
        prim::blake2b512(in, mac);
      });
  }
  return 0;
}

long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

struct Figures {
  double encrypt = 0, decrypt = 0, roundTrip = 0, faults = 0;
};

Figures direct(const QByteArray& payload, const QList<int>& route, int iterations) {
  const QVariantMap params = chainParams();
  QByteArray sealed = ccc_iso::_executeCipherChain(payload, route, params, OperationType::encrypt);
  Figures f;
  f.encrypt = medianMicros(iterations, [&] {
    sealed = ccc_iso::_executeCipherChain(payload, route, params, OperationType::encrypt);
  });
  f.decrypt = medianMicros(iterations, [&] {
    if (ccc_iso::_executeCipherChain(sealed, route, params, OperationType::decrypt).size() !=
        payload.size()) {
      std::abort();
    }
  });
  const long faultsBefore = minorFaults();
  f.roundTrip = medianMicros(iterations, [&] {
    const QByteArray s =
        ccc_iso::_executeCipherChain(payload, route, params, OperationType::encrypt);
    (void)ccc_iso::_executeCipherChain(s, route, params, OperationType::decrypt);
  });
  f.faults = static_cast<double>(minorFaults() - faultsBefore) /
             (iterations + std::max(3, iterations / 20));
  return f;
}

QCoro::Task<double> poolRoundTrips(CryptoIsolateManager& manager, QByteArray payload,
                                   QList<int> route, int iterations) {
  const QVariantMap params = chainParams();
  std::vector<double> samples;
  for (int i = 0; i < iterations + std::max(3, iterations / 20); ++i) {
    const auto t0 = Clock::now();
    const CryptoResult sealed = co_await manager.encrypt(payload, "chan", route, true, 42, params);
    const CryptoResult opened = co_await manager.decrypt(sealed.data, "chan", route, 42, params);
    if (!opened.success || opened.data.size() != payload.size()) std::abort();
    if (i >= std::max(3, iterations / 20)) samples.push_back(micros(Clock::now() - t0));
  }
  co_return median(samples);
}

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
  const QString onlySize = args.filter("--size=").value(0).mid(7);
  if (tunedMalloc) {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
  }
  CryptoIsolateManager manager;
  QCoro::waitFor(manager.initialize());

  std::printf("cipher chain benchmark: %d processors, pool of %d workers\n",
              QThread::idealThreadCount(), CryptoWorkerPool::shared().maxThreadCount());
  std::printf("allocator: %s\n", tunedMalloc ? "glibc, mmap threshold 64 MiB" : "glibc defaults");
  std::printf("times are medians in microseconds; MB/s = payload bytes / encrypt+decrypt time\n\n");

  const QList<QList<int>> routes = {{12}, {13}, {14}, {32}, {33}, {12, 13, 32, 33}};
  struct Size {
    const char* name;
    qsizetype bytes;
    int iterations;
  };
  for (const Size size : {Size{"1 KiB", 1024, 4000}, Size{"1 MiB", 1 << 20, 60}}) {
    if (!onlySize.isEmpty() && onlySize != (size.bytes == 1024 ? "1k" : "1m")) continue;
    const QByteArray payload = payloadOf(size.bytes);
    const QByteArray padded = ccc_iso::_applyPadding(payload, {});

    std::map<int, double> raw;
    std::printf("== %s payload (%lld bytes padded) ==\n", size.name,
                static_cast<long long>(padded.size()));
    std::printf("raw primitive, encrypt+decrypt (or tag+verify) on the padded bytes:\n");
    for (int cipher : {12, 13, 14, 32, 33}) {
      raw[cipher] = rawLayerMicros(cipher, padded, size.iterations);
      std::printf("  %-20s %10.2f us  %9.1f MB/s\n",
                  CipherConstants::getCipherName(cipher).toUtf8().constData(), raw[cipher],
                  size.bytes / raw[cipher]);
    }
    std::printf("%-14s %9s %9s %9s %8s %7s %12s %9s %10s\n", "route", "enc", "dec", "enc+dec",
                "MB/s", "faults", "pool enc+dec", "pool MB/s", "chain/raw");
    for (const QList<int>& route : routes) {
      const Figures d = direct(payload, route, size.iterations);
      const double pool = QCoro::waitFor(poolRoundTrips(manager, payload, route, size.iterations));
      double rawSum = 0;
      QString name;
      for (int c : route) {
        rawSum += raw[c];
        name += (name.isEmpty() ? "" : " ") + QString::number(c);
      }
      std::printf("%-14s %9.2f %9.2f %9.2f %8.1f %7.1f %12.2f %9.1f %10.2f\n",
                  name.toUtf8().constData(), d.encrypt, d.decrypt, d.roundTrip,
                  size.bytes / d.roundTrip, d.faults, pool, size.bytes / pool,
                  d.roundTrip / rawSum);
    }
    std::printf("\n");
  }
  return 0;
}
