/*
 * Turns values, keys and frames into little-endian bytes appended to one growing buffer. write
 * picks a type code from the value's kind and hands the body to the matching method; lists and
 * maps call write again for what they hold. The bytes end up in putBytes, putLE or putDoubles,
 * which make room with reserve, store, and then advance offset_. writeFrame puts a length before a
 * key and value and a CRC after them. Frames gather one behind the other until clear rewinds the
 * buffer, so toBytes can return a whole batch.
 */
#include "stowbin/binary/binary_writer_impl.h"

#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "stowbin/binary/crc32.h"
#include "stowbin/binary/stowbin_list.h"
#include "stowbin/binary/type_codes.h"
#include "stowbin/util/stowbin_error.h"
#include "stowbin/util/stowbin_logger.h"
#include "stowbin/util/utf8.h"

namespace stowbin {
namespace {

// Up to this bound a double holds each non-negative integer exactly.
constexpr std::int64_t kPrecisionLimit = std::int64_t{1} << 53;
constexpr double kTwoPow63 = 9223372036854775808.0;

// The reader refuses 2^63 as an integer: see storedInteger.
double storableDouble(std::int64_t value) {
  const auto d = static_cast<double>(value);
  // The test is on the rounded double: 2^63 - 513 rounds down to 2^63 - 1024 and passes, while
  // 2^63 - 512 lies halfway, rounds up to 2^63 and is refused. The low end needs no test, since
  // -2^63 is itself a double.
  if (d >= kTwoPow63) {
    throw ArgumentError("Cannot store the integer " + std::to_string(value) +
                        ": from 2^63 - 512 up, integers have no stored form.");
  }
  return d;
}

// Out of line, so that the writes of a byte or a number, which rarely grow the buffer, stay
// small enough to keep their values in registers.
[[gnu::noinline]] void growBuffer(std::unique_ptr<std::uint8_t[]>& buffer, std::size_t& capacity,
                                  std::size_t used, std::size_t n) {
  // Doubling keeps a batch of many frames to a few copies.
  const std::size_t grownCapacity = std::bit_ceil(2 * (used + n));
  // For example, 4090 bytes used and 8 more wanted give bit_ceil(8196) = 16384.
  auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(grownCapacity);
  if (used != 0) std::memcpy(grown.get(), buffer.get(), used);
  // The old block is freed here, so pointers and spans into it are dead once the buffer has grown.
  buffer = std::move(grown);
  capacity = grownCapacity;
}

}  // namespace

// Shares its check and rounding with putInt, so both refuse the same integers. For example, 2^53 +
// 1 comes back as 2^53.
std::int64_t storedInteger(std::int64_t value) {
  return static_cast<std::int64_t>(storableDouble(value));
}

std::vector<std::uint8_t> encodedValue(const Value& value) {
  BinaryWriterImpl writer(NullTypeRegistry::instance());
  writer.write(value);
  // This is a view into the local writer's buffer, so the bytes are copied out before the writer
  // is destroyed.
  const auto bytes = writer.toBytes();
  return {bytes.begin(), bytes.end()};
}

BinaryWriterImpl::BinaryWriterImpl(const TypeRegistry& registry)
    : registry_(registry),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kInitialBufferSize)),
      capacity_(kInitialBufferSize) {}

BinaryWriterImpl::DepthGuard::DepthGuard(BinaryWriterImpl& w) : writer(w) {
  if (++writer.depth_ > kMaxValueDepth) {
    // The destructor does not run when a constructor throws, so the count is taken back here;
    // otherwise each refusal would leave the writer one level deeper.
    --writer.depth_;
    throw ArgumentError("Values nested more than " + std::to_string(kMaxValueDepth) +
                        " levels deep cannot be stored.");
  }
}

void BinaryWriterImpl::clear() {
  offset_ = 0;
  depth_ = 0;
  // Up to 64 KiB the grown buffer is kept, so that ordinary batches need not grow it again.
  if (capacity_ > kRetainedBufferSize) {
    buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kInitialBufferSize);
    capacity_ = kInitialBufferSize;
  }
}

void BinaryWriterImpl::reserve(std::size_t n) {
  // offset_ never exceeds capacity_, so the subtraction cannot wrap, whereas offset_ + n could.
  if (capacity_ - offset_ >= n) [[likely]] return;
  growBuffer(buffer_, capacity_, offset_, n);
}

// The source must not lie in this writer's own buffer, because reserve may free that buffer before
// the copy.
void BinaryWriterImpl::putBytes(const void* data, std::size_t n) {
  reserve(n);
  // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (n != 0) std::memcpy(buffer_.get() + offset_, data, n);
  offset_ += n;
}

template <class T>
void BinaryWriterImpl::putLE(T value, std::size_t byteCount) {
  reserve(byteCount);
  if constexpr (std::endian::native == std::endian::little) {
    // One store once inlined: byteCount is a constant at every call.
    std::memcpy(buffer_.get() + offset_, &value, byteCount);
  } else {
    // On other processors the shifts put the lowest byte first: 0x0102 in two bytes becomes 02 01.
    for (std::size_t i = 0; i < byteCount; ++i) {
      buffer_[offset_ + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  }
  offset_ += byteCount;
}

template <class T>
void BinaryWriterImpl::putDoubles(std::span<const T> list) {
  reserve(list.size() * 8);
  // Taken after reserve, which may have moved the buffer.
  std::uint8_t* out = buffer_.get() + offset_;
  for (const T v : list) {
    double stored;
    if constexpr (std::is_same_v<T, std::int64_t>) {
      // Only 64-bit integers can fall outside the storable range; bytes and doubles convert
      // without a check. A refusal here throws before offset_ has moved past any of the numbers.
      stored = storableDouble(v);
    } else {
      stored = static_cast<double>(v);
    }
    const auto bits = std::bit_cast<std::uint64_t>(stored);
    for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    out += 8;
  }
  offset_ += list.size() * 8;
}

void BinaryWriterImpl::putByte(int byte) {
  putLE(static_cast<std::uint8_t>(byte), 1);
}

void BinaryWriterImpl::putInt(std::int64_t value) {
  // Checked first, so a refused integer is neither logged nor written. Large integers that pass
  // are logged but still stored, rounded.
  const double stored = storableDouble(value);
  if (value >= kPrecisionLimit) [[unlikely]] {
    StowbinLogger::i(
        "WARNING: Writing integer values greater than 2^53 will result in precision loss. This "
        "is due to Stowbin storing all numbers as 64 bit floats. Consider using a BigInt.");
  }
  putDouble(stored);
}

void BinaryWriterImpl::putDouble(double value) {
  putLE(std::bit_cast<std::uint64_t>(value), 8);
}

void BinaryWriterImpl::writeByte(int byte) {
  putByte(byte);
}

void BinaryWriterImpl::writeWord(int word) {
  putLE(static_cast<std::uint16_t>(word), 2);
}

void BinaryWriterImpl::writeInt32(std::int64_t value) {
  putLE(static_cast<std::uint32_t>(value), 4);
}

void BinaryWriterImpl::writeInt(std::int64_t value) {
  putInt(value);
}

void BinaryWriterImpl::writeDouble(double value) {
  putDouble(value);
}

void BinaryWriterImpl::writeCount(std::size_t count) {
  // Counts take four bytes in the file. A larger one would be cut to its low 32 bits, and the
  // reader would then lose its place in the bytes that follow.
  if (count > std::numeric_limits<std::uint32_t>::max()) {
    throw ArgumentError(
        "Too many elements or bytes for one stored value: " + std::to_string(count) + ".");
  }
  putLE(static_cast<std::uint32_t>(count), 4);
}

void BinaryWriterImpl::writeString(std::string_view text, bool writeByteCount) {
  // A string the reader would refuse must never reach the file: it would make the box unreadable.
  if (!isValidUtf8(text)) throw ArgumentError("Cannot store a string that is not valid UTF-8.");
  // The count is in bytes, not characters. Without it the caller has to record the length in some
  // other way, as nothing marks the end of the text.
  if (writeByteCount) writeCount(text.size());
  putBytes(text.data(), text.size());
}

void BinaryWriterImpl::writeRaw(std::span<const std::uint8_t> bytes) {
  putBytes(bytes.data(), bytes.size());
}

void BinaryWriterImpl::writeByteList(std::span<const std::uint8_t> bytes) {
  writeCount(bytes.size());
  putBytes(bytes.data(), bytes.size());
}

void BinaryWriterImpl::writeIntList(std::span<const std::int64_t> list) {
  writeCount(list.size());
  putDoubles(list);
}

void BinaryWriterImpl::writeDoubleList(std::span<const double> list) {
  writeCount(list.size());
  putDoubles(list);
}

void BinaryWriterImpl::writeBoolList(const BoolList& list) {
  writeCount(list.size());
  // Room for the whole list is made once, so the putByte calls below do not grow the buffer.
  reserve(list.size());
  for (bool v : list) putByte(v ? 1 : 0);
}

void BinaryWriterImpl::writeStringList(std::span<const std::string> list) {
  writeCount(list.size());
  for (const auto& s : list) writeString(s);
}

void BinaryWriterImpl::writeList(std::span<const Value> list) {
  // Sets also come through here, so they count as a nesting level just as lists do.
  DepthGuard guard(*this);
  writeCount(list.size());
  for (const auto& v : list) write(v);
}

void BinaryWriterImpl::writeMap(const ValueMap& map) {
  DepthGuard guard(*this);
  writeCount(map.size());
  // Key and value alternate, and both are complete values with their own type codes; the count
  // above is of pairs, not of values.
  for (const auto& [k, v] : map) {
    write(k);
    write(v);
  }
}

void BinaryWriterImpl::writeStowbinList(const StowbinList& list) {
  // Only keys are written, not the values they lead to, so no DepthGuard is needed here.
  const std::vector<Key> keys = list.keysForWrite();
  writeCount(keys.size());
  // The name is stored one byte per character, so only names of code points below 256 fit.
  std::string latin1;
  const auto& name = list.boxName();
  for (std::size_t i = 0; i < name.size();) {
    const auto b = static_cast<std::uint8_t>(name[i]);
    if (b < 0x80) {
      latin1.push_back(static_cast<char>(b));
      ++i;
    } else if ((b & 0xE0) == 0xC0 && i + 1 < name.size()) {
      // Joins the five low bits of the lead byte with six bits of the next: C3 A9 gives (3 << 6) |
      // 0x29 = 0xE9.
      const unsigned cp = ((b & 0x1Fu) << 6) | (static_cast<std::uint8_t>(name[i + 1]) & 0x3Fu);
      latin1.push_back(static_cast<char>(cp & 0xFF));
      i += 2;
    } else {
      throw ArgumentError("A linked list's box name must be Latin-1 text.");
    }
  }
  // The length goes into a single byte and counts converted characters, not the UTF-8 bytes of the
  // name.
  if (latin1.size() > 255) throw ArgumentError("A linked list's box name is too long.");
  putByte(static_cast<int>(latin1.size()));
  putBytes(latin1.data(), latin1.size());
  for (const auto& key : keys) writeKey(key);
}

// Small ids take one byte. Larger ones take three: the extension marker, then the low 16 bits of
// the id.
void BinaryWriterImpl::writeTypeCode(int typeId) {
  if (typeId <= typecode::maxOneByteTypeId) {
    putByte(typeId);
  } else {
    putByte(typecode::extension);
    putLE(static_cast<std::uint16_t>(typeId), 2);
  }
}

void BinaryWriterImpl::write(const Value& value) {
  using K = Value::Kind;
  // The code written here must match the body that follows, since the body does not say what it
  // is.
  switch (value.kind()) {
    case K::null:
      putByte(typecode::null);
      return;
    case K::integer:
      putByte(typecode::integer);
      putInt(value.as<std::int64_t>());
      return;
    case K::float64:
      putByte(typecode::float64);
      putDouble(value.as<double>());
      return;
    case K::boolean:
      putByte(typecode::boolean);
      putByte(value.as<bool>() ? 1 : 0);
      return;
    case K::string:
      putByte(typecode::string);
      writeString(value.as<std::string>());
      return;
    case K::stowbinList: {
      const auto& list = value.as<StowbinListPtr>();
      // An empty pointer is stored as a plain null, so it reads back as null and not as an empty
      // list.
      if (!list) {
        putByte(typecode::null);
        return;
      }
      putByte(typecode::stowbinList);
      writeStowbinList(*list);
      return;
    }
    case K::bytes:
      putByte(typecode::byteList);
      writeByteList(value.as<Bytes>());
      return;
    case K::intList:
      putByte(typecode::intList);
      writeIntList(value.as<IntList>());
      return;
    case K::doubleList:
      putByte(typecode::doubleList);
      writeDoubleList(value.as<DoubleList>());
      return;
    case K::boolList:
      putByte(typecode::boolList);
      writeBoolList(value.as<BoolList>());
      return;
    case K::stringList:
      putByte(typecode::stringList);
      writeStringList(value.as<StringList>());
      return;
    case K::list:
      putByte(typecode::list);
      writeList(value.as<ValueList>());
      return;
    // Sets have the same body as the lists of their items; the type code alone tells them apart.
    case K::intSet:
      putByte(typecode::intSet);
      writeIntList(value.as<IntSet>().items());
      return;
    case K::doubleSet:
      putByte(typecode::doubleSet);
      writeDoubleList(value.as<DoubleSet>().items());
      return;
    case K::stringSet:
      putByte(typecode::stringSet);
      writeStringList(value.as<StringSet>().items());
      return;
    case K::set:
      putByte(typecode::set);
      writeList(value.as<ValueSet>().items());
      return;
    case K::map:
      putByte(typecode::map);
      writeMap(value.as<ValueMap>());
      return;
    case K::typed: {
      const auto& typed = value.as<TypedPtr>();
      if (!typed) {
        putByte(typecode::null);
        return;
      }
      // writeTyped writes the type code itself, because the code comes from the registry and not
      // from the kind.
      writeTyped(*typed);
      return;
    }
  }
}

void BinaryWriterImpl::writeNull() {
  putByte(typecode::null);
}

void BinaryWriterImpl::writeIntValue(std::int64_t value) {
  putByte(typecode::integer);
  putInt(value);
}

void BinaryWriterImpl::writeBoolValue(bool value) {
  putByte(typecode::boolean);
  putByte(value ? 1 : 0);
}

void BinaryWriterImpl::writeDoubleValue(double value) {
  putByte(typecode::float64);
  putDouble(value);
}

void BinaryWriterImpl::writeStringValue(std::string_view text) {
  if (!isValidUtf8(text)) throw ArgumentError("Cannot store a string that is not valid UTF-8.");
  // Five bytes are the type code and the count. Reserving them with the text makes the direct
  // store below fit.
  reserve(5 + text.size());
  buffer_[offset_++] = typecode::string;
  writeCount(text.size());
  putBytes(text.data(), text.size());
}

void BinaryWriterImpl::writeByteIntListValue(std::span<const std::uint8_t> bytes) {
  putByte(typecode::intList);
  writeCount(bytes.size());
  // Each byte becomes an 8-byte double, so 32 bytes take 1 + 4 + 256 = 261 bytes in all.
  putDoubles(bytes);
}

void BinaryWriterImpl::writeTyped(const TypedValue& object) {
  const ResolvedAdapter* resolved = registry_.findAdapterForValue(object);
  // Looked up before anything is appended, so an unknown type adds no bytes of its own.
  if (!resolved) {
    throw StowbinError("Cannot write, unknown type: " + typeName(typeid(object)) +
                       ". Did you forget to register an adapter?");
  }
  writeTypeCode(resolved->typeId);
  // The adapter gets this same writer and may write further typed values through it, so its
  // nesting has to count too.
  DepthGuard guard(*this);
  resolved->adapter->writeValue(*this, object);
}

void BinaryWriterImpl::writeKey(const Key& key) {
  if (const auto* i = std::get_if<std::int64_t>(&key)) {
    if (*i < 0 || *i > std::int64_t{0xFFFFFFFF}) {
      throw StowbinError("Integer keys need to be in the range 0 - 4294967295, got " +
                         std::to_string(*i) + ".");
    }
    putByte(0);
    putLE(static_cast<std::uint32_t>(*i), 4);
    return;
  }
  const auto& s = std::get<std::string>(key);
  if (s.size() > 255) {
    throw StowbinError("String keys can be at most 255 UTF-8 bytes long, got " +
                       std::to_string(s.size()) + ".");
  }
  if (!isValidUtf8(s)) throw StowbinError("String keys must be valid UTF-8.");
  // The key "ab" becomes 01 02 61 62: the string tag, the byte length, then the text.
  putByte(1);
  putByte(static_cast<int>(s.size()));
  putBytes(s.data(), s.size());
}

std::uint32_t BinaryWriterImpl::writeFrame(const Frame& frame) {
  if (!frame.deleted && !frame.value) {
    throw ArgumentError("Only frames with a value or deletions can be written.");
  }
  // The null pointer is what marks a deletion, so a value left in a deleted frame is ignored.
  return writeFrame(frame.key, frame.deleted ? nullptr : &*frame.value);
}

std::uint32_t BinaryWriterImpl::writeFrame(const Key& key, const Value* value) {
  const std::size_t start = offset_;
  // Holds the place of the length, which is known only once the key and value are encoded.
  putLE(std::uint32_t{0}, 4);
  writeKey(key);
  if (value) write(*value);
  // The difference already covers the length field; the 4 added is the CRC still to come. Deleting
  // an integer key gives 4 + 5 + 4 = 13.
  const std::size_t length = offset_ - start + 4;
  if (length > std::numeric_limits<std::uint32_t>::max()) {
    // Drops the oversized frame, so the frames before it stay usable.
    offset_ = start;
    throw ArgumentError("A frame cannot be larger than 4 GiB.");
  }
  const auto l = static_cast<std::uint32_t>(length);
  // Indexed from start rather than through a saved pointer, as the writes above may have moved the
  // buffer.
  for (int i = 0; i < 4; ++i) buffer_[start + i] = static_cast<std::uint8_t>(l >> (8 * i));
  // The CRC covers the length field, so it must be computed after the length is filled in.
  const std::uint32_t crc = Crc32::compute(buffer_.get(), start, offset_ - start);
  putLE(crc, 4);
  return l;
}

}  // namespace stowbin
