// Feeds arbitrary bytes to the ordered JSON reader, which every payload, share package and seed
// file passes through: it must give an object or one of its errors, never crash, recurse without
// bound or quote the input; and what it reads must write and read back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "fuzz_support.h"
#include "tessamir_core/utilz/json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tzm;
  QVariantMap object;
  try {
    object = jsontext::decodeObject(fuzz::bytesOf(data, size));
  } catch (const std::exception&) {
    return 0;
  }
  const QByteArray written = jsontext::encode(QVariant(object));
  const QByteArray again = jsontext::encode(QVariant(jsontext::decodeObject(written)));
  if (again != written) std::abort();
  return 0;
}
