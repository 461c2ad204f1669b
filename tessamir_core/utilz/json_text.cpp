#include "tessamir_core/utilz/json_text.h"

#include <QVariantHash>
#include <QVariantList>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stowbin/stowbin.h"
#include "tessamir_core/utilz/record_value.h"

namespace tzm::jsontext {
namespace {

using Json = nlohmann::ordered_json;

std::string utf8(const QString& s) {
  const QByteArray b = s.toUtf8();
  return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// How a value of an integer type is written: as a signed or an unsigned integer; none for any
// other type.
enum class IntegerKind { none, signedInteger, unsignedInteger };

IntegerKind integerKindOf(int typeId) {
  switch (typeId) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::UShort:
      return IntegerKind::signedInteger;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
      return IntegerKind::unsignedInteger;
    default:
      return IntegerKind::none;
  }
}

Json toJson(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return nullptr;
  if (v.metaType() == QMetaType::fromType<OrderedVariantMap>()) {
    Json out = Json::object();
    for (const auto& [k, e] : v.value<OrderedVariantMap>()) out[utf8(k)] = toJson(e);
    return out;
  }
  switch (integerKindOf(v.metaType().id())) {
    case IntegerKind::signedInteger:
      return static_cast<std::int64_t>(v.toLongLong());
    case IntegerKind::unsignedInteger:
      return static_cast<std::uint64_t>(v.toULongLong());
    case IntegerKind::none:
      break;
  }
  switch (v.metaType().id()) {
    case QMetaType::Bool:
      return v.toBool();
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = v.toDouble();
      if (!std::isfinite(d)) throw stowbin::ArgumentError("JSON has no form for NaN or infinity");
      return d;
    }
    case QMetaType::QString:
      return utf8(v.toString());
    case QMetaType::QStringList: {
      Json out = Json::array();
      for (const QString& s : v.toStringList()) out.push_back(utf8(s));
      return out;
    }
    case QMetaType::QVariantList: {
      Json out = Json::array();
      for (const QVariant& e : v.toList()) out.push_back(toJson(e));
      return out;
    }
    case QMetaType::QVariantMap: {
      Json out = Json::object();
      const QVariantMap m = v.toMap();
      for (auto it = m.begin(); it != m.end(); ++it) out[utf8(it.key())] = toJson(it.value());
      return out;
    }
    default:
      throw RecordTypeError(std::string("JSON has no form for a value of type ") + v.typeName());
  }
}

// The writer below gives nlohmann's compact bytes for the values a payload holds (texts,
// integers, booleans, null, lists and maps of them) straight into one buffer; any other value
// (a double, a type JSON has no form for) sends the whole value through nlohmann. Every message
// is encoded once on its way out, and nlohmann's tree of it cost more than its cipher layer.

// As nlohmann writes a text: its UTF-8 as it stands, the quote, the backslash and the control
// characters escaped (these five by letter, the rest as lowercase \u00xx).
void appendText(std::string& out, const QString& text) {
  out.push_back('"');
  // Not utf16(), which copies a literal's text to give it a terminating zero.
  const auto* units = reinterpret_cast<const char16_t*>(text.constData());
  const auto count = static_cast<std::size_t>(text.size());
  std::size_t plain = 0;
  while (plain < count && units[plain] >= 0x20 && units[plain] < 0x7f && units[plain] != u'"' &&
         units[plain] != u'\\') {
    ++plain;
  }
  if (plain == count) {
    const std::size_t at = out.size();
    out.resize(at + count);
    std::copy(units, units + count, out.begin() + static_cast<std::ptrdiff_t>(at));
    out.push_back('"');
    return;
  }
  // The characters written by letter after a backslash, and their letters.
  static constexpr std::string_view kByLetter = "\"\\\b\f\n\r\t";
  static constexpr std::string_view kLetters = "\"\\bfnrt";
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : text.toUtf8()) {
    const auto b = static_cast<unsigned char>(c);
    if (const std::size_t at = kByLetter.find(c); at != std::string_view::npos) {
      out.push_back('\\');
      out.push_back(kLetters[at]);
    } else if (b < 0x20) {
      out.append("\\u00");
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xf]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

// A key of printable ASCII without quote or backslash, as it stands; false for any other (left to
// nlohmann, which would also merge two keys of the same UTF-8).
bool appendKey(std::string& out, const QString& key) {
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(key.size()) + 3);
  char* to = out.data() + at;
  *to++ = '"';
  for (const QChar c : key) {
    const char16_t u = c.unicode();
    if (u < 0x20 || u >= 0x7f || u == u'"' || u == u'\\') return false;
    *to++ = static_cast<char>(u);
  }
  *to++ = '"';
  *to = ':';
  return true;
}

template <class Int>
void appendInteger(std::string& out, Int value) {
  std::array<char, 24> digits{};
  const char* end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  out.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

// False for a value this writer leaves to nlohmann; `out` is then of no use.
bool appendPlain(std::string& out, const QVariant& v) {
  if (!v.isValid() || v.isNull()) {
    out.append("null");
    return true;
  }
  const auto members = [&out](const auto& entries) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, value] : entries) {
      if (!first) out.push_back(',');
      first = false;
      if (!appendKey(out, key) || !appendPlain(out, value)) return false;
    }
    out.push_back('}');
    return true;
  };
  const auto elements = [&out](const auto& list, const auto& appendElement) {
    out.push_back('[');
    bool first = true;
    for (const auto& e : list) {
      if (!first) out.push_back(',');
      first = false;
      if (!appendElement(e)) return false;
    }
    out.push_back(']');
    return true;
  };
  if (v.metaType() == QMetaType::fromType<OrderedVariantMap>()) {
    return members(*static_cast<const OrderedVariantMap*>(v.constData()));
  }
  switch (integerKindOf(v.metaType().id())) {
    case IntegerKind::signedInteger:
      appendInteger(out, static_cast<std::int64_t>(v.toLongLong()));
      return true;
    case IntegerKind::unsignedInteger:
      appendInteger(out, static_cast<std::uint64_t>(v.toULongLong()));
      return true;
    case IntegerKind::none:
      break;
  }
  switch (v.metaType().id()) {
    case QMetaType::Bool:
      out.append(v.toBool() ? "true" : "false");
      return true;
    case QMetaType::QString:
      appendText(out, *static_cast<const QString*>(v.constData()));
      return true;
    case QMetaType::QStringList:
      return elements(*static_cast<const QStringList*>(v.constData()), [&out](const QString& e) {
        appendText(out, e);
        return true;
      });
    case QMetaType::QVariantList:
      return elements(*static_cast<const QVariantList*>(v.constData()),
                      [&out](const QVariant& e) { return appendPlain(out, e); });
    case QMetaType::QVariantMap:
      return members(static_cast<const QVariantMap*>(v.constData())->asKeyValueRange());
    default:
      return false;
  }
}

struct TooDeep {};

// Builds the Qt values straight from the parser's events: no document tree in between, whose
// nodes and strings would be allocated only to be copied once more and freed.
class VariantBuilder {
 public:
  using Binary = nlohmann::json::binary_t;
  using Skip = std::function<bool(std::string_view)>;

  VariantBuilder() = default;
  explicit VariantBuilder(const Skip* skip) : skip_(skip) {}

  bool null() { return add(QVariant()); }
  bool boolean(bool v) { return add(v); }
  bool number_integer(std::int64_t v) { return add(QVariant::fromValue(static_cast<qint64>(v))); }
  bool number_unsigned(std::uint64_t v) {
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
      return add(QVariant::fromValue(static_cast<qint64>(v)));
    }
    return add(static_cast<double>(v));
  }
  bool number_float(double v, const std::string&) { return add(v); }
  bool string(std::string& s) {
    if (skipping()) return add(QVariant());
    return add(text(s));
  }
  bool binary(Binary&) { throw RecordTypeError("JSON text holds a value of no JSON kind"); }
  bool start_object(std::size_t) {
    checkDepth();
    stack_.push_back(Frame{true, {}, {}, {}});
    return true;
  }
  bool key(std::string& k) {
    checkDepth();
    if (skip_ && stack_.size() == 1 && (*skip_)(k)) {
      skipped_.push_back(std::move(k));
      skippingMember_ = true;
      return true;
    }
    stack_.back().key = text(k);
    return true;
  }
  bool end_object() { return leave(); }
  bool start_array(std::size_t) {
    checkDepth();
    stack_.push_back(Frame{false, {}, {}, {}});
    return true;
  }
  bool end_array() { return leave(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception& e) {
    if (dynamic_cast<const nlohmann::json::parse_error*>(&e) != nullptr) {
      throw stowbin::FormatError("JSON text does not parse (byte " + std::to_string(position) +
                                 ")");
    }
    throw stowbin::FormatError("JSON text does not parse (error " + std::to_string(e.id) + ")");
  }

  QVariant& root() { return root_; }
  // Distinct names of the top-level members skipped.
  qsizetype skippedNames() {
    std::sort(skipped_.begin(), skipped_.end());
    return std::unique(skipped_.begin(), skipped_.end()) - skipped_.begin();
  }

 private:
  struct Frame {
    bool object;
    QVariantMap map;
    QVariantList list;
    QString key;
  };

  static QString text(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
  }

  // A value, key or container counts its enclosing containers, the top-level one included.
  void checkDepth() const {
    if (stack_.size() > static_cast<std::size_t>(kMaxDepth)) throw TooDeep{};
  }
  bool add(QVariant v) {
    checkDepth();
    place(std::move(v));
    return true;
  }

  // Within the value of a skipped top-level member.
  bool skipping() const { return skippingMember_ && stack_.size() == 1; }

  void place(QVariant v) {
    if (stack_.empty()) {
      root_ = std::move(v);
    } else if (skipping()) {
      skippingMember_ = false;
    } else if (Frame& top = stack_.back(); top.object) {
      top.map.insert(top.key, std::move(v));  // a repeated key keeps its last value
    } else {
      top.list.append(std::move(v));
    }
  }

  bool leave() {
    Frame done = std::move(stack_.back());
    stack_.pop_back();
    place(done.object ? QVariant(std::move(done.map)) : QVariant(std::move(done.list)));
    return true;
  }

  std::vector<Frame> stack_;
  QVariant root_;
  const Skip* skip_ = nullptr;
  std::vector<std::string> skipped_;
  bool skippingMember_ = false;
};

void checkUtf8(const QByteArray& utf8Text) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(utf8Text.constData());
  if (!stowbin::isValidUtf8(data, static_cast<std::size_t>(utf8Text.size()))) {
    throw stowbin::FormatError("JSON text is not valid UTF-8");
  }
}

QVariantMap decodeWith(const QByteArray& utf8Text, VariantBuilder& builder) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(utf8Text.constData());
  const auto size = static_cast<std::size_t>(utf8Text.size());
  try {
    nlohmann::json::sax_parse(data, data + size, &builder);
  } catch (const TooDeep&) {
    throw stowbin::FormatError("JSON text nests deeper than " + std::to_string(kMaxDepth) +
                               " levels");
  }
  if (builder.root().metaType().id() != QMetaType::QVariantMap) {
    throw RecordTypeError("JSON text is not an object");
  }
  return std::move(builder.root()).toMap();
}

// Reads what payloads hold straight into Qt values, a good deal faster than nlohmann's lexer
// (every message is decoded once on its way in). It takes only texts it reads exactly as
// nlohmann does; anything else (an error of any kind, deep nesting, an integer of more than 18
// digits, a double strtod and from_chars might not agree on, a byte-order mark) makes it give
// up, and nlohmann's reading decides, errors and their texts included. Valid UTF-8 is checked
// before, as nlohmann's lexer checks it in texts.
class DirectReader {
 public:
  using Skip = std::function<bool(std::string_view)>;

  DirectReader(const QByteArray& text, const Skip* skip)
      : _p(text.constData()), _end(text.constData() + text.size()), _skip(skip) {}

  std::optional<QVariantMap> read() {
    blanks();
    if (_p == _end || *_p != '{') return std::nullopt;
    ++_p;
    std::map<QString, QVariant> members;
    if (!object(members, 0, true)) return std::nullopt;
    blanks();
    if (_p != _end) return std::nullopt;
    return QVariantMap(std::move(members));
  }

  // Distinct names of the top-level members skipped.
  qsizetype skippedNames() {
    std::sort(_skipped.begin(), _skipped.end());
    return std::unique(_skipped.begin(), _skipped.end()) - _skipped.begin();
  }

 private:
  // Deeper texts are left to nlohmann, whose limit is kMaxDepth: the recursion here stays short.
  static constexpr int kDirectDepth = 64;

  void blanks() {
    while (_p != _end && (*_p == ' ' || *_p == '\n' || *_p == '\r' || *_p == '\t')) ++_p;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(_end - _p) < word.size() ||
        std::string_view(_p, word.size()) != word) {
      return false;
    }
    _p += word.size();
    return true;
  }

  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hex digits after "\u".
  bool codeUnit(char32_t& unit) {
    if (_end - _p < 4) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hexDigit(_p[i]);
      if (d < 0) return false;
      unit = unit << 4 | static_cast<char32_t>(d);
    }
    _p += 4;
    return true;
  }

  static void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xc0 | c >> 6));
      out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xe0 | c >> 12));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else {
      out.push_back(static_cast<char>(0xf0 | c >> 18));
      out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
  }

  // The UTF-8 of a text whose opening quote has been read: a view of the input when it holds no
  // escape, else `_unescaped`.
  bool text(std::string_view& out) {
    const char* start = _p;
    while (_p != _end) {
      const auto b = static_cast<unsigned char>(*_p);
      if (b == '"') {
        out = std::string_view(start, static_cast<std::size_t>(_p - start));
        ++_p;
        return true;
      }
      if (b == '\\') break;
      if (b < 0x20) return false;
      ++_p;
    }
    _unescaped.assign(start, _p);
    while (_p != _end) {
      const char c = *_p++;
      if (c == '"') {
        out = _unescaped;
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        _unescaped.push_back(c);
        continue;
      }
      if (_p == _end) return false;
      // The characters escaped by a letter, and their letters.
      static constexpr std::string_view kLetters = "\"\\/bfnrt";
      static constexpr std::string_view kByLetter = "\"\\/\b\f\n\r\t";
      const char letter = *_p++;
      if (const std::size_t at = kLetters.find(letter); at != std::string_view::npos) {
        _unescaped.push_back(kByLetter[at]);
        continue;
      }
      if (letter != 'u') return false;
      char32_t unit = 0;
      if (!codeUnit(unit)) return false;
      if (unit >= 0xdc00 && unit <= 0xdfff) return false;
      if (unit >= 0xd800 && unit <= 0xdbff) {
        char32_t low = 0;
        if (!literal("\\u") || !codeUnit(low) || low < 0xdc00 || low > 0xdfff) return false;
        unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
      }
      appendUtf8(_unescaped, unit);
    }
    return false;
  }

  static QString qtText(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  }

  // Member names repeat from payload to payload: a short one is made a QString once per thread
  // and shared after. The set is bounded: names beyond it, or longer ones, are made afresh.
  static QString name(std::string_view utf8) {
    constexpr std::size_t kLongest = 32;
    constexpr std::size_t kKept = 64;
    struct Known {
      std::string utf8;
      QString text;
    };
    thread_local std::vector<Known> known;
    if (utf8.size() > kLongest) return qtText(utf8);
    for (const Known& k : known) {
      if (k.utf8 == utf8) return k.text;
    }
    QString text = qtText(utf8);
    if (known.size() < kKept) known.push_back({std::string(utf8), text});
    return text;
  }

  bool number(QVariant& out) {
    const char* start = _p;
    const bool negative = _p != _end && *_p == '-';
    if (negative) ++_p;
    const char* digits = _p;
    const auto digit = [this] { return _p != _end && *_p >= '0' && *_p <= '9'; };
    if (!digit()) return false;
    if (*_p == '0') {
      ++_p;
    } else {
      while (digit()) ++_p;
    }
    const char* integerEnd = _p;
    bool fraction = false;
    if (_p != _end && *_p == '.') {
      ++_p;
      if (!digit()) return false;
      while (digit()) ++_p;
      fraction = true;
    }
    if (_p != _end && (*_p == 'e' || *_p == 'E')) {
      ++_p;
      if (_p != _end && (*_p == '+' || *_p == '-')) ++_p;
      if (!digit()) return false;
      while (digit()) ++_p;
      fraction = true;
    }
    if (!fraction) {
      // Up to 18 digits always fit a signed 64-bit integer; longer ones are nlohmann's to read.
      if (integerEnd - digits > 18) return false;
      qint64 v = 0;
      for (const char* d = digits; d != integerEnd; ++d) v = v * 10 + (*d - '0');
      out = QVariant::fromValue(negative ? -v : v);
      return true;
    }
    double v = 0;
    const auto [end, error] = std::from_chars(start, _p, v);
    if (error != std::errc() || end != _p || !std::isfinite(v)) return false;
    out = v;
    return true;
  }

  bool value(QVariant& out, int depth) {
    if (_p == _end) return false;
    switch (*_p) {
      case '"': {
        ++_p;
        std::string_view s;
        if (!text(s)) return false;
        out = qtText(s);
        return true;
      }
      case '{': {
        ++_p;
        std::map<QString, QVariant> members;
        if (!object(members, depth + 1, false)) return false;
        out = QVariantMap(std::move(members));
        return true;
      }
      case '[': {
        ++_p;
        QVariantList elements;
        if (!array(elements, depth + 1)) return false;
        out = std::move(elements);
        return true;
      }
      case 't':
        if (!literal("true")) return false;
        out = true;
        return true;
      case 'f':
        if (!literal("false")) return false;
        out = false;
        return true;
      case 'n':
        if (!literal("null")) return false;
        out = QVariant();
        return true;
      default:
        return number(out);
    }
  }

  // After its opening brace; `depth` counts the containers around its members.
  bool object(std::map<QString, QVariant>& out, int depth, bool topLevel) {
    if (depth > kDirectDepth) return false;
    blanks();
    if (_p != _end && *_p == '}') {
      ++_p;
      return true;
    }
    for (;;) {
      if (_p == _end || *_p != '"') return false;
      ++_p;
      std::string_view key;
      if (!text(key)) return false;
      blanks();
      if (_p == _end || *_p != ':') return false;
      ++_p;
      blanks();
      QVariant v;
      if (topLevel && _skip != nullptr && (*_skip)(key)) {
        _skipped.emplace_back(key);
        if (!value(v, depth)) return false;
      } else {
        QString member = name(key);
        if (!value(v, depth)) return false;
        out.insert_or_assign(std::move(member),
                             std::move(v));  // a repeated key keeps its last value
      }
      blanks();
      if (_p == _end) return false;
      if (*_p == '}') {
        ++_p;
        return true;
      }
      if (*_p != ',') return false;
      ++_p;
      blanks();
    }
  }

  bool array(QVariantList& out, int depth) {
    if (depth > kDirectDepth) return false;
    blanks();
    if (_p != _end && *_p == ']') {
      ++_p;
      return true;
    }
    for (;;) {
      QVariant v;
      if (!value(v, depth)) return false;
      out.append(std::move(v));
      blanks();
      if (_p == _end) return false;
      if (*_p == ']') {
        ++_p;
        return true;
      }
      if (*_p != ',') return false;
      ++_p;
      blanks();
    }
  }

  const char* _p;
  const char* _end;
  const Skip* _skip;
  std::vector<std::string> _skipped;
  std::string _unescaped;  // the current text with escapes, once it has one
};

}  // namespace

QByteArray encode(const OrderedVariantMap& object) {
  return encode(QVariant::fromValue(object));
}

QByteArray encode(const QVariant& value) {
  std::string out;
  out.reserve(512);
  if (appendPlain(out, value)) return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
  return QByteArray::fromStdString(toJson(value).dump());
}

QVariant canonicalForm(const QVariant& value, CanonicalBytes bytes) {
  if (value.metaType() == QMetaType::fromType<OrderedVariantMap>()) {
    QVariantMap out;
    for (const auto& [key, element] : *static_cast<const OrderedVariantMap*>(value.constData())) {
      out.insert(key, canonicalForm(element, bytes));
    }
    return out;
  }
  switch (value.typeId()) {
    case QMetaType::QVariantMap: {
      const auto& in = *static_cast<const QVariantMap*>(value.constData());
      QVariantMap out;
      for (auto it = in.cbegin(); it != in.cend(); ++it) {
        out.insert(it.key(), canonicalForm(it.value(), bytes));
      }
      return out;
    }
    case QMetaType::QVariantHash: {
      const auto& in = *static_cast<const QVariantHash*>(value.constData());
      QVariantMap out;
      for (auto it = in.cbegin(); it != in.cend(); ++it) {
        out.insert(it.key(), canonicalForm(it.value(), bytes));
      }
      return out;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
      QVariantList out;
      for (const QVariant& element : value.toList()) out.append(canonicalForm(element, bytes));
      return out;
    }
    case QMetaType::QByteArray: {
      if (bytes == CanonicalBytes::kept) return value;
      QVariantList out;
      for (const char byte : *static_cast<const QByteArray*>(value.constData())) {
        out.append(static_cast<qint64>(static_cast<unsigned char>(byte)));
      }
      return out;
    }
    default:
      return value;
  }
}

QVariantMap decodeObject(const QByteArray& utf8Text) {
  checkUtf8(utf8Text);
  if (auto direct = DirectReader(utf8Text, nullptr).read()) return *std::move(direct);
  VariantBuilder builder;
  return decodeWith(utf8Text, builder);
}

QVariantMap decodeObject(const QByteArray& utf8Text,
                         const std::function<bool(std::string_view)>& skip, qsizetype& members) {
  checkUtf8(utf8Text);
  DirectReader direct(utf8Text, &skip);
  if (auto kept = direct.read()) {
    members = kept->size() + direct.skippedNames();
    return *std::move(kept);
  }
  VariantBuilder builder(&skip);
  QVariantMap kept = decodeWith(utf8Text, builder);
  members = kept.size() + builder.skippedNames();
  return kept;
}

namespace detail {

std::optional<QVariantMap> decodeObjectDirect(const QByteArray& utf8Text) {
  checkUtf8(utf8Text);
  return DirectReader(utf8Text, nullptr).read();
}

QVariantMap decodeObjectGeneral(const QByteArray& utf8Text) {
  checkUtf8(utf8Text);
  VariantBuilder builder;
  return decodeWith(utf8Text, builder);
}

}  // namespace detail

}  // namespace tzm::jsontext
