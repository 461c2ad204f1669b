// Feeds arbitrary bytes to the JPEG functions of the attachment preparation, which take pictures
// from the person's disk and from peers: they must never crash or read out of bounds, and a
// stripped picture must keep the orientation, hold no metadata and strip to itself again.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tessamir_core/utilz/attachment_format_utils.h"
#include "tessamir_core/utilz/attachment_naming_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const int orientation = tzm::readJpegExifOrientation(bytes);
  if (orientation < 1 || orientation > 8) std::abort();
  (void)tzm::verifyExifStripped(bytes);
  (void)tzm::tryExtractExifDate(bytes);

  const QByteArray out = tzm::stripJpegExifInPlace(bytes);
  if (out.constData() == bytes.constData()) return 0;
  if (out.size() > bytes.size() + 36) std::abort();
  if (!tzm::verifyExifStripped(out)) std::abort();
  if (tzm::readJpegExifOrientation(out) != orientation) std::abort();
  if (tzm::stripJpegExifInPlace(out) != out) std::abort();
  return 0;
}
