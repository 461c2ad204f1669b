#pragma once
// The value type codes of the box file format. Codes 16, 17, 18 and 20 belong to the
// built-in adapters; 32 and above to registered adapters.

namespace stowbin::typecode {

inline constexpr int null = 0;
inline constexpr int integer = 1;  // converted to an 8-byte double
inline constexpr int float64 = 2;
inline constexpr int boolean = 3;
inline constexpr int string = 4;        // u32 byte length, UTF-8
inline constexpr int byteList = 5;      // u32 count, bytes
inline constexpr int intList = 6;       // u32 count, 8-byte doubles
inline constexpr int doubleList = 7;    // u32 count, 8-byte doubles
inline constexpr int boolList = 8;      // u32 count, 1 byte each
inline constexpr int stringList = 9;    // u32 count, (u32 length, UTF-8) each
inline constexpr int list = 10;         // u32 count, complete values
inline constexpr int map = 11;          // u32 count, (key value, value) pairs
inline constexpr int stowbinList = 12;  // u32 count, name length byte, name, keys
inline constexpr int intSet = 13;
inline constexpr int doubleSet = 14;
inline constexpr int stringSet = 15;
inline constexpr int dateTimeWithoutTZ = 16;
inline constexpr int bigInt = 17;
inline constexpr int dateTime = 18;
inline constexpr int set = 19;
inline constexpr int duration = 20;
inline constexpr int extension = 21;  // then the stored type id as u16 (ids 256 and above)

// Stored type ids up to this one are written as one byte; larger ones after `extension`.
inline constexpr int maxOneByteTypeId = 255;

// The stored ids of the engine's own adapters: 0-31 (the codec's kinds and the built-in
// adapters) and 256-319.
constexpr bool isInternalTypeId(int storedId) {
  return (storedId >= 0 && storedId <= 31) || (storedId >= 256 && storedId <= 319);
}

}  // namespace stowbin::typecode
