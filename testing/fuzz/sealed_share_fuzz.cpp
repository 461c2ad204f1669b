// The share package as an invitee fetches it: sealed under the invite code, opened, then read.
// The input is the package inside a valid seal, so the fuzzer reaches the package reader through
// the opener; the input as a sealed blob itself must open to nothing without crashing.
#include <qcoro/qcorotask.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "tessamir_core/share/share_park.h"
#include "tessamir_core/share/share_pkg.h"

namespace {

const QString kInviteCode = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QByteArray kNonce(tzm::kSealedShareNonceBytes, '\x5a');

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  tzm::fuzz::startApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tzm;
  const fuzz::LogLines log;
  const QByteArray input = fuzz::bytesOf(data, size);
  (void)openSharePackage(kInviteCode, input);

  const QByteArray sealed = sealSharePackage(kInviteCode, input, kNonce);
  const std::optional<QByteArray> opened = openSharePackage(kInviteCode.toUpper(), sealed);
  if (!opened || *opened != input) std::abort();
  (void)QCoro::waitFor(SharePkgData::fromBytes(*opened));
  if (log.anyForged()) std::abort();
  return 0;
}
