// Feeds arbitrary bytes to the share package reader, which takes what an inviter (or anyone who
// knows an invite code) parked on a relay: it must give a package or none, never crash or let a
// malformed entry through, and log the sender's texts only escaped; and a package it reads must
// write bytes that read again.
#include <qcoro/qcorotask.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "tessamir_core/share/share_pkg.h"

namespace {

// The package and whether its own bytes read again.
QCoro::Task<bool> readWriteRead(QByteArray bytes) {
  const std::optional<tzm::SharePkgData> pkg = co_await tzm::SharePkgData::fromBytes(bytes);
  if (!pkg) co_return true;
  QByteArray written;
  try {
    written = co_await pkg->toBytes();
  } catch (...) {
    co_return false;
  }
  co_return (co_await tzm::SharePkgData::fromBytes(written)).has_value();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  tzm::fuzz::startApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tzm::fuzz::LogLines log;
  if (!QCoro::waitFor(readWriteRead(tzm::fuzz::bytesOf(data, size)))) std::abort();
  if (log.anyForged()) std::abort();
  return 0;
}
