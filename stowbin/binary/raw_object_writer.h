#pragma once
// The form in which the inspection hooks hand a stored value to a developer tool. It equals the
// file form except for values of registered types, which gain an enumeration flag and their
// length: (type code) (1 byte: is an enum) (u32 length) (the adapter's bytes).

#include "stowbin/binary/binary_writer_impl.h"

namespace stowbin {

class RawObjectWriter final : public BinaryWriterImpl {
 public:
  using BinaryWriterImpl::BinaryWriterImpl;
  void writeTyped(const TypedValue& value) override;
  bool writesFileForm() const override { return false; }
};

}  // namespace stowbin
