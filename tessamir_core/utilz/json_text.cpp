#include "tessamir_core/utilz/json_text.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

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

QVariant toVariant(const nlohmann::json& j) {
  using T = nlohmann::json::value_t;
  switch (j.type()) {
    case T::null:
      return QVariant();
    case T::boolean:
      return j.get<bool>();
    case T::number_integer:
      return QVariant::fromValue(static_cast<qint64>(j.get<std::int64_t>()));
    case T::number_unsigned: {
      const auto u = j.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
        return QVariant::fromValue(static_cast<qint64>(u));
      }
      return static_cast<double>(u);
    }
    case T::number_float:
      return j.get<double>();
    case T::string: {
      const auto& s = j.get_ref<const std::string&>();
      return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    }
    case T::array: {
      QVariantList out;
      for (const auto& e : j) out.append(toVariant(e));
      return out;
    }
    case T::object: {
      QVariantMap out;
      for (auto it = j.begin(); it != j.end(); ++it) {
        out.insert(QString::fromStdString(it.key()), toVariant(it.value()));
      }
      return out;
    }
    default:
      throw RecordTypeError("JSON text holds a value of no JSON kind");
  }
}

struct TooDeep {};

}  // namespace

QByteArray encode(const OrderedVariantMap& object) {
  return encode(QVariant::fromValue(object));
}

QByteArray encode(const QVariant& value) {
  return QByteArray::fromStdString(toJson(value).dump());
}

QVariantMap decodeObject(const QByteArray& utf8Text) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(utf8Text.constData());
  const auto size = static_cast<std::size_t>(utf8Text.size());
  if (!stowbin::isValidUtf8(data, size)) throw stowbin::FormatError("JSON text is not valid UTF-8");
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(data, data + size,
                                   [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
                                     if (depth > kMaxDepth) throw TooDeep{};
                                     return true;
                                   });
  } catch (const TooDeep&) {
    throw stowbin::FormatError("JSON text nests deeper than " + std::to_string(kMaxDepth) +
                               " levels");
  } catch (const nlohmann::json::parse_error& e) {
    throw stowbin::FormatError("JSON text does not parse (byte " + std::to_string(e.byte) + ")");
  } catch (const nlohmann::json::exception& e) {
    throw stowbin::FormatError("JSON text does not parse (error " + std::to_string(e.id) + ")");
  }
  if (!parsed.is_object()) throw RecordTypeError("JSON text is not an object");
  return toVariant(parsed).toMap();
}

}  // namespace tzm::jsontext
