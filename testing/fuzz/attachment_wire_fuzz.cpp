// Feeds arbitrary bytes to the attachment envelope reader, which takes what peers send through
// relays: it must give an envelope or an error value, never crash, read out of bounds or
// allocate what a length field claims; and whatever it reads must write and read back the same.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>

#include "tessamir_core/data/attachment_wire_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tzm::AttachmentWireData;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const auto result = AttachmentWireData::fromBytes(bytes);
  const auto* envelope = std::get_if<AttachmentWireData>(&result);
  if (!envelope) return 0;

  // The notification form leaves file data out by design.
  const AttachmentWireData sent(envelope->attachments, envelope->thumbnails);
  const QByteArray written = sent.toNotificationBytes();
  const auto again = AttachmentWireData::fromBytes(written);
  const auto* back = std::get_if<AttachmentWireData>(&again);
  if (!back || !(*back == sent) || back->toNotificationBytes() != written) std::abort();
  return 0;
}
