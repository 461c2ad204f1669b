// Compact JSON text (RFC 8259, UTF-8, no blanks) of map forms, and the object of a JSON text.
// Ordered maps are written in their insertion order, so a map form whose key order is fixed
// gives the same bytes on every peer.
#pragma once

#include <QByteArray>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <string_view>

#include "tessamir_core/utilz/ordered_map.h"

namespace tzm::jsontext {

// Containers nested inside the top-level one beyond this are refused rather than followed,
// so hostile input cannot exhaust the stack.
inline constexpr int kMaxDepth = 512;

// Values: null, bools, integers, finite doubles, strings, lists, QVariantMap (in key order)
// and OrderedVariantMap (in insertion order). Anything else is a RecordTypeError, a NaN or an
// infinity a stowbin::ArgumentError.
QByteArray encode(const OrderedVariantMap& object);
QByteArray encode(const QVariant& value);

// How canonicalForm gives byte arrays.
enum class CanonicalBytes {
  kept,        // as they are (the cipher chain's bound associated data, whose writer takes text)
  asIntegers,  // as lists of their byte values, 0 to 255 (what encode can write)
};
// The value with every map (plain, ordered or hashed) as a QVariantMap, whose keys are in
// ascending UTF-16 code-unit order, nested through lists: its JSON is the same bytes on every
// peer whatever order the maps were built in. Other values stay as they are.
QVariant canonicalForm(const QVariant& value, CanonicalBytes bytes);

// Malformed UTF-8, JSON that does not parse or nests deeper than kMaxDepth: stowbin::FormatError;
// a JSON value that is not an object: RecordTypeError. Integers come back as qint64 (larger
// ones as doubles); a key given twice keeps its last value. Error texts never quote the input.
QVariantMap decodeObject(const QByteArray& utf8);
// The same, but the top-level members whose names `skip` accepts are read and checked, not
// kept; `members` gets the number of distinct top-level names, skipped ones included.
QVariantMap decodeObject(const QByteArray& utf8, const std::function<bool(std::string_view)>& skip,
                         qsizetype& members);

// The two readers decodeObject combines, for tests that hold them side by side: the direct one
// gives nothing for a text it does not take, and the general one (nlohmann's) then decides.
namespace detail {
std::optional<QVariantMap> decodeObjectDirect(const QByteArray& utf8);
QVariantMap decodeObjectGeneral(const QByteArray& utf8);
}  // namespace detail

}  // namespace tzm::jsontext
