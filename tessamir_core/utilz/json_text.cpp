#include "tessamir_core/utilz/json_text.h"

#include <QVariantHash>
#include <QVariantList>
#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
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

Json toJson(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return nullptr;
  if (v.metaType() == QMetaType::fromType<OrderedVariantMap>()) {
    Json out = Json::object();
    for (const auto& [k, e] : v.value<OrderedVariantMap>()) out[utf8(k)] = toJson(e);
    return out;
  }
  switch (v.metaType().id()) {
    case QMetaType::Bool:
      return v.toBool();
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::UShort:
      return static_cast<std::int64_t>(v.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
      return static_cast<std::uint64_t>(v.toULongLong());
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

QVariantMap decodeWith(const QByteArray& utf8Text, VariantBuilder& builder) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(utf8Text.constData());
  const auto size = static_cast<std::size_t>(utf8Text.size());
  if (!stowbin::isValidUtf8(data, size)) throw stowbin::FormatError("JSON text is not valid UTF-8");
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

}  // namespace

QByteArray encode(const OrderedVariantMap& object) {
  return encode(QVariant::fromValue(object));
}

QByteArray encode(const QVariant& value) {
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
  VariantBuilder builder;
  return decodeWith(utf8Text, builder);
}

QVariantMap decodeObject(const QByteArray& utf8Text,
                         const std::function<bool(std::string_view)>& skip, qsizetype& members) {
  VariantBuilder builder(&skip);
  QVariantMap kept = decodeWith(utf8Text, builder);
  members = kept.size() + builder.skippedNames();
  return kept;
}

}  // namespace tzm::jsontext
