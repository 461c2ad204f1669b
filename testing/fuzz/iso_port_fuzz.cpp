// Feeds an arbitrary byte stream to the port between the UI context and the worker, as either
// end reads it: the frame reader (length prefix, type name, id, map payload), then each record
// through its end's table (commands on the worker's end, replies and pushes on the UI's end).
// The reader must give records or fail, never crash, read out of bounds or allocate a declared
// size; the stream cut in two must give the same records; and a record read must cross again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "fuzz_support.h"
#include "tessamir_core/iso_records/iso_records.h"
#include "tessamir_core/proc/port/iso_frame.h"

namespace {

using namespace tzm;

// How many record types the ends know; a payload of a type name no end knows is read as the
// type its id picks, so the fuzzer reaches every record reader without spelling its name.
constexpr std::size_t kTypeCount = IsoCommandTypes::size + IsoReplyTypes::size + IsoPushTypes::size;

template <class R>
void readAs(const IsoEnvelope& record, bool byName) {
  if (byName && !record.is<R>()) return;
  R read;
  try {
    read = byName ? record.as<R>() : R::fromMap(record.payload);
  } catch (const std::exception&) {
    return;
  }
  const QByteArray frame = encodeIsoFrame(IsoEnvelope::of(read));
  IsoFrameReader again;
  const QList<IsoEnvelope> back = again.feed(frame);
  if (back.size() != 1 || again.failed()) std::abort();
  try {
    if (encodeIsoFrame(IsoEnvelope::of(back[0].as<R>())) != frame) std::abort();
  } catch (const std::exception&) {
    std::abort();
  }
}

void dispatch(const IsoEnvelope& record) {
  // The worker's end, then the UI context's.
  IsoCommandTypes::forEach([&]<class R>() { readAs<R>(record, true); });
  IsoReplyTypes::forEach([&]<class R>() { readAs<R>(record, true); });
  IsoPushTypes::forEach([&]<class R>() { readAs<R>(record, true); });

  const std::size_t pick = static_cast<std::size_t>(record.id) % kTypeCount;
  std::size_t i = 0;
  const auto byIndex = [&]<class R>() {
    if (i++ == pick) readAs<R>(record, false);
  };
  IsoCommandTypes::forEach(byIndex);
  IsoReplyTypes::forEach(byIndex);
  IsoPushTypes::forEach(byIndex);

  // What was read writes and reads back the same.
  try {
    const QByteArray frame = encodeIsoFrame(record);
    IsoFrameReader reader;
    const QList<IsoEnvelope> back = reader.feed(frame);
    if (back.size() != 1 || encodeIsoFrame(back[0]) != frame) std::abort();
  } catch (const IsoFrameError&) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::startApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray stream = fuzz::bytesOf(data, size);
  IsoFrameReader whole;
  const QList<IsoEnvelope> records = whole.feed(stream);

  // Cut where the first byte says: the same records, the same outcome.
  const qsizetype cut = size > 0 ? data[0] % (stream.size() + 1) : 0;
  IsoFrameReader pieces;
  QList<IsoEnvelope> again = pieces.feed(stream.left(cut));
  again += pieces.feed(stream.mid(cut));
  if (pieces.failed() != whole.failed() || pieces.buffered() != whole.buffered() ||
      again.size() != records.size()) {
    std::abort();
  }
  for (qsizetype i = 0; i < records.size(); ++i) {
    if (encodeIsoFrame(again[i]) != encodeIsoFrame(records[i])) std::abort();
  }
  for (const IsoEnvelope& record : records) dispatch(record);
  return 0;
}
