/*
 * Decodes frames and values from a byte span it does not own, moving offset_ forward and never
 * reading past limit_. readFrame checks a frame's length and CRC, narrows limit_ to that frame,
 * then decodes the key and, if asked, the value. read picks the decoder by type code and calls
 * itself for nested lists, maps and sets; other type ids go to registered adapters, which read on
 * through this same object. An incomplete frame or a wrong CRC gives nullopt, while content that
 * cannot be decoded throws.
 */
#include "stowbin/binary/binary_reader_impl.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "stowbin/binary/binary_writer_impl.h"
#include "stowbin/binary/crc32.h"
#include "stowbin/binary/stowbin_list.h"
#include "stowbin/binary/type_codes.h"
#include "stowbin/util/stowbin_error.h"
#include "stowbin/util/utf8.h"

namespace stowbin {
namespace {

constexpr double kTwoPow63 = 9223372036854775808.0;
// The largest integer a double below 2^63 holds: 2^63 - 1024.
constexpr std::int64_t kLargestStoredInteger = 9223372036854774784;

std::int64_t truncateToInt(double d) {
  // NaN has to be caught here: it compares false in both range checks below, and converting it to
  // an integer is undefined behavior.
  if (!std::isfinite(d)) throw FormatError("Stored integer is not a finite number.");
  // Earlier writers stored integers from 2^63 - 512 up as 2^63. They read back as the largest
  // integer the format holds, so their box opens and the value can be written again.
  if (d == kTwoPow63) return kLargestStoredInteger;
  // -2^63 itself is a valid integer and passes; +2^63 was already handled above.
  if (d < -kTwoPow63 || d > kTwoPow63) {
    throw RangeError("Stored integer is outside the 64-bit range.");
  }
  return static_cast<std::int64_t>(d);  // truncates toward zero
}

// Each element takes at least this many bytes, so a count can be checked before reserving.
std::size_t boundedReserve(std::size_t count, std::size_t available, std::size_t minElementSize) {
  // A damaged count must not cause a huge allocation: a count of 4000000000 with 100 bytes left
  // and 4 bytes per element reserves room for 25. Reading the elements then fails at the limit.
  return std::min(count, available / minElementSize);
}

// Puts the limit back on scope exit, also when a key or value throws, so the reader is not left
// confined to one frame.
struct LimitRestore {
  std::size_t& limit;
  std::size_t saved;
  ~LimitRestore() { limit = saved; }
};

}  // namespace

BinaryReaderImpl::BinaryReaderImpl(std::span<const std::uint8_t> buffer,
                                   const TypeRegistry& registry)
    : data_(buffer.data()), registry_(registry), limit_(buffer.size()) {}

void BinaryReaderImpl::failShort() {
  throw RangeError("Not enough bytes available.");
}

int BinaryReaderImpl::readWord() {
  return static_cast<int>(readLE(2));
}

double BinaryReaderImpl::readDouble() {
  return std::bit_cast<double>(readLE(8));
}

std::int64_t BinaryReaderImpl::readInt() {
  return truncateToInt(readDouble());
}

// The view points into the reader's buffer and is valid only as long as that is. offset_ moves
// only after the text has passed the check.
std::string_view BinaryReaderImpl::readUtf8(std::size_t n) {
  require(n);
  const std::uint8_t* p = data_ + offset_;
  if (!isValidUtf8(p, n)) throw FormatError("Stored text is not valid UTF-8.");
  offset_ += n;
  return {reinterpret_cast<const char*>(p), n};
}

std::string BinaryReaderImpl::readString(std::optional<std::size_t> byteCount) {
  return std::string(readUtf8(byteCount ? *byteCount : readCount()));
}

Bytes BinaryReaderImpl::readByteList() {
  const std::size_t n = readCount();
  require(n);
  Bytes bytes(data_ + offset_, data_ + offset_ + n);
  offset_ += n;
  return bytes;
}

IntList BinaryReaderImpl::readIntList() {
  const std::size_t n = readCount();
  // The product is taken in 64 bits, as 2^29 elements times 8 would wrap to 0 in a 32-bit size_t.
  // Checking the full size first also bounds the reserve below.
  require(std::uint64_t{n} * 8);
  IntList list;
  list.reserve(n);
  for (std::size_t i = 0; i < n; ++i) list.push_back(readInt());
  return list;
}

DoubleList BinaryReaderImpl::readDoubleList() {
  const std::size_t n = readCount();
  require(std::uint64_t{n} * 8);
  DoubleList list;
  list.reserve(n);
  for (std::size_t i = 0; i < n; ++i) list.push_back(readDouble());
  return list;
}

BoolList BinaryReaderImpl::readBoolList() {
  const std::size_t n = readCount();
  require(n);
  BoolList list;
  list.reserve(n);
  // Any nonzero byte counts as true.
  for (std::size_t i = 0; i < n; ++i) list.push_back(data_[offset_ + i] != 0);
  offset_ += n;
  return list;
}

StringList BinaryReaderImpl::readStringList() {
  const std::size_t n = readCount();
  StringList list;
  // Even an empty string takes the 4 bytes of its count.
  list.reserve(boundedReserve(n, availableBytes(), 4));
  for (std::size_t i = 0; i < n; ++i) list.push_back(readString());
  return list;
}

ValueList BinaryReaderImpl::readList() {
  const std::size_t n = readCount();
  ValueList list;
  list.reserve(boundedReserve(n, availableBytes(), 1));
  for (std::size_t i = 0; i < n; ++i) list.push_back(read());
  return list;
}

ValueMap BinaryReaderImpl::readMap() {
  const std::size_t n = readCount();
  ValueMap map;
  map.reserve(boundedReserve(n, availableBytes(), 2));
  for (std::size_t i = 0; i < n; ++i) {
    // Key and value are read in separate statements because C++ does not fix the order in which
    // call arguments are evaluated.
    Value key = read();
    Value value = read();
    map.set(std::move(key), std::move(value));
  }
  return map;
}

StowbinListPtr BinaryReaderImpl::readStowbinList() {
  const std::size_t n = readCount();
  const std::size_t nameLength = static_cast<std::size_t>(readByte());
  // The loop below reads data_ directly, so the name's bytes must be checked here; the length is a
  // single byte, at most 255.
  require(nameLength);
  // One byte per character: decode as Latin-1.
  std::string name;
  for (std::size_t i = 0; i < nameLength; ++i) {
    const std::uint8_t b = data_[offset_ + i];
    if (b < 0x80) {
      name.push_back(static_cast<char>(b));
    } else {
      // Characters from 0x80 up become two UTF-8 bytes: 0xE9 turns into 0xC3 0xA9.
      name.push_back(static_cast<char>(0xC0 | (b >> 6)));
      name.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  offset_ += nameLength;
  std::vector<Key> keys;
  // The shortest key is an empty string: one type byte and one length byte.
  keys.reserve(boundedReserve(n, availableBytes(), 2));
  for (std::size_t i = 0; i < n; ++i) keys.push_back(readKey());
  // The list is resolved against the boxes of the database it is read for.
  return registry_.makeStowbinList(std::move(name), std::move(keys));
}

Key BinaryReaderImpl::readKey() {
  return readKeyView().toKey();
}

// Type 0 is an unsigned 32-bit integer, type 1 a string of at most 255 bytes. A string key refers
// to the reader's buffer, so it must not outlive that; readKey makes an independent key from it.
KeyView BinaryReaderImpl::readKeyView() {
  const int type = readByte();
  if (type == 0) return KeyView::ofInteger(std::int64_t{readUint32()});
  if (type == 1) {
    const int n = readByte();
    return KeyView::ofString(readUtf8(static_cast<std::size_t>(n)));
  }
  throw StowbinError("Unsupported key type. Frame might be corrupted.");
}

// Moves past a value with the same checks as read, but builds nothing. Lists, maps, generic sets,
// StowbinLists, extension ids and adapter types return false with the position unchanged, so the
// caller can still decode them with read.
bool BinaryReaderImpl::skipPlainValue() {
  const std::size_t start = offset_;
  const auto skipNumbers = [this](bool integers) {
    const std::size_t n = readCount();
    require(std::uint64_t{n} * 8);
    if (!integers) {
      offset_ += n * 8;
      return;
    }
    // Integers are decoded rather than jumped over, since a non-finite or out-of-range one must
    // fail here as it does in read. Doubles accept every bit pattern.
    for (std::size_t i = 0; i < n; ++i) readInt();
  };
  switch (readByte()) {
    case typecode::null:
      return true;
    case typecode::integer:
      readInt();
      return true;
    case typecode::float64:
      skip(8);
      return true;
    case typecode::boolean:
      skip(1);
      return true;
    case typecode::string:
      readUtf8(readCount());
      return true;
    case typecode::byteList:
    case typecode::boolList:
      skip(readCount());
      return true;
    case typecode::intList:
    case typecode::intSet:
      skipNumbers(true);
      return true;
    case typecode::doubleList:
    case typecode::doubleSet:
      skipNumbers(false);
      return true;
    case typecode::stringList:
    case typecode::stringSet: {
      const std::size_t n = readCount();
      for (std::size_t i = 0; i < n; ++i) readUtf8(readCount());
      return true;
    }
    default:
      // Goes back to before the type byte, which a following read needs.
      offset_ = start;
      return false;
  }
}

Value BinaryReaderImpl::read() {
  int typeId = readByte();
  // The extension code announces a two-byte type id, for ids that do not fit in the single byte.
  if (typeId == typecode::extension) typeId = readWord();

  // Bounds the recursion so that deeply nested data cannot exhaust the stack; values an adapter
  // reads through this reader count as well. The constructor takes its increment back before
  // throwing, because the destructor does not run for an object whose constructor failed.
  struct Depth {
    int& d;
    explicit Depth(int& depth) : d(depth) {
      if (++d > kMaxValueDepth) {
        --d;
        throw FormatError("Stored value is nested too deeply.");
      }
    }
    ~Depth() { --d; }
  } depth(depth_);

  switch (typeId) {
    case typecode::null:
      return Value();
    case typecode::integer:
      return Value(readInt());
    case typecode::float64:
      return Value(readDouble());
    case typecode::boolean:
      return Value(readByte() != 0);
    case typecode::string:
      return Value(readString());
    case typecode::byteList:
      return Value(readByteList());
    case typecode::intList:
      return Value(readIntList());
    case typecode::doubleList:
      return Value(readDoubleList());
    case typecode::boolList:
      return Value(readBoolList());
    case typecode::stringList:
      return Value(readStringList());
    case typecode::list:
      return Value(readList());
    case typecode::map:
      return Value(readMap());
    case typecode::stowbinList:
      return Value(readStowbinList());
    case typecode::intSet: {
      IntSet set;
      for (auto v : readIntList()) set.insert(v);
      return Value(std::move(set));
    }
    case typecode::doubleSet: {
      DoubleSet set;
      for (auto v : readDoubleList()) set.insert(v);
      return Value(std::move(set));
    }
    case typecode::stringSet: {
      StringSet set;
      for (auto& v : readStringList()) set.insert(std::move(v));
      return Value(std::move(set));
    }
    case typecode::set: {
      ValueSet set;
      for (auto& v : readList()) set.insert(std::move(v));
      return Value(std::move(set));
    }
    default:
      break;
  }
  const ResolvedAdapter* resolved = registry_.findAdapterForTypeId(typeId);
  if (!resolved) {
    throw StowbinError(
        "Cannot read, unknown typeId: " + std::to_string(typeId) +
        ". Did you forget to register an adapter?\n"
        "If this type id was never used by the program, the box file is corrupted.\n"
        "Nothing recovers such a box automatically: restore it from a backup or delete it.");
  }
  // The adapter shares offset_, limit_ and the depth count, so it continues right behind the type
  // id and stops at the frame's end.
  return Value(resolved->adapter->readValue(*this));
}

// Reads one frame from the current position. "lazy" keeps only the key, and "verbatim" keeps the
// value as its raw encoded bytes. After nullopt the position may already lie behind the length
// field, so the caller cannot count on it being unchanged.
std::optional<Frame> BinaryReaderImpl::readFrame(bool lazy, std::int64_t frameOffset,
                                                 bool verbatim) {
  const std::size_t start = offset_;
  if (availableBytes() < 4) return std::nullopt;
  const std::uint32_t length = readUint32();
  if (length < Frame::kMinLength) return std::nullopt;
  // The length counts its own 4 bytes, which are already read. A frame of length 30 starting at
  // 100 needs 26 more bytes and has its CRC at 126, computed over bytes 100 to 125.
  if (availableBytes() < length - 4) return std::nullopt;
  const std::size_t crcOffset = start + length - 4;
  std::uint32_t storedCrc = 0;
  for (int i = 0; i < 4; ++i) storedCrc |= std::uint32_t{data_[crcOffset + i]} << (8 * i);
  if (Crc32::compute(data_, start, length - 4) != storedCrc) return std::nullopt;

  std::optional<Frame> frame;
  {
    LimitRestore restore{limit_, limit_};
    limit_ = crcOffset;  // the key and value cannot read past their frame
    Key key = readKey();
    // A key that reaches right up to the CRC has no value and marks a deletion. A stored null
    // differs, as it still takes one type byte.
    if (offset_ == limit_) {
      frame.emplace(Frame::deletion(std::move(key)));
    } else if (lazy) {
      // The value is not decoded, so an unknown type id in it goes unnoticed here. The real length
      // and offset are filled in below.
      frame.emplace(Frame::lazyFrame(std::move(key), std::nullopt, -1));
    } else if (verbatim) {
      frame.emplace(std::move(key), Value(Bytes(data_ + offset_, data_ + limit_)));
    } else {
      frame.emplace(std::move(key), read());
    }
  }
  frame->length = length;
  // This is the caller's position for the frame, such as its place in the file, and not an index
  // into the buffer.
  frame->offset = frameOffset;
  offset_ = crcOffset + 4;  // bytes the value left unread are skipped with the CRC
  return frame;
}

}  // namespace stowbin
