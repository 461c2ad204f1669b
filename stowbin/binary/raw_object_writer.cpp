#include "stowbin/binary/raw_object_writer.h"

#include "stowbin/binary/type_codes.h"
#include "stowbin/util/stowbin_error.h"

namespace stowbin {

void RawObjectWriter::write(const Value& value) {
  const TypedPtr* typed = value.getIf<TypedPtr>();
  if (!typed || !*typed) {
    // Lists, sets and maps call back into this writer for their elements.
    BinaryWriterImpl::write(value);
    return;
  }
  const TypedValue& object = **typed;
  const ResolvedAdapter* resolved = registry().findAdapterForValue(object);
  if (!resolved) {
    throw StowbinError("Cannot write, unknown type: " + typeName(typeid(object)) +
                       ". Did you forget to register an adapter?");
  }
  RawObjectWriter body(registry());
  resolved->adapter->writeValue(body, **typed);
  const auto bytes = body.toBytes();
  writeTypeCode(resolved->typeId);
  if (!typecode::isInternalTypeId(resolved->typeId)) {
    writeByte((*typed)->isEnum() ? 1 : 0);
    writeCount(bytes.size());
  }
  for (std::uint8_t b : bytes) writeByte(b);
}

}  // namespace stowbin
