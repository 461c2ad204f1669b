#include "stowbin/binary/raw_object_writer.h"

#include "stowbin/binary/type_codes.h"
#include "stowbin/util/stowbin_error.h"

namespace stowbin {

// Lists, sets and maps reach here for their elements too: BinaryWriterImpl::write hands every
// registered value to writeTyped.
void RawObjectWriter::writeTyped(const TypedValue& object) {
  const ResolvedAdapter* resolved = registry().findAdapterForValue(object);
  if (!resolved) {
    throw StowbinError("Cannot write, unknown type: " + typeName(typeid(object)) +
                       ". Did you forget to register an adapter?");
  }
  RawObjectWriter body(registry());
  resolved->adapter->writeValue(body, object);
  const auto bytes = body.toBytes();
  writeTypeCode(resolved->typeId);
  if (!typecode::isInternalTypeId(resolved->typeId)) {
    writeByte(object.isEnum() ? 1 : 0);
    writeCount(bytes.size());
  }
  writeRaw(bytes);
}

}  // namespace stowbin
