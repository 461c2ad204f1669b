// Base of every record that crosses between the UI context and the background worker, and the
// one field loop that gives each record its map form.
//
// A record lists its fields once, as (map key, member) pairs in declaration order:
//
//   class SetRelayActiveCmd final : public IsoRecord<SetRelayActiveCmd> {
//    public:
//     static constexpr const char* kTypeName = "SetRelayActiveCmd";
//     qint64 relayDbid = 0;
//     bool isActive = false;
//     static constexpr auto fields() {
//       return std::tuple(isoField("relayDbid", &SetRelayActiveCmd::relayDbid),
//                         isoField("isActive", &SetRelayActiveCmd::isActive));
//     }
//   };
//
// `id` is not part of the map form: it travels beside it (see IsoEnvelope). Reading a map is
// strict about kinds and lenient about absence: a key that is absent or null leaves the field at
// its default, a value of the wrong kind is a RecordTypeError naming the key (never the value).
#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <cstddef>
#include <tuple>

#include "tessamir_core/iso_records/iso_value.h"

namespace tzm {

class IsoCmd {
 public:
  // A command carries the id the UI context chose; its reply carries the same id. Pushes
  // carry 0; MiscError carries the failed command's id, or -1 for an error no handler caught.
  qint64 id = 0;
};

template <class R, class T>
struct IsoField {
  const char* key;
  T R::*member;
};

template <class R, class T>
constexpr IsoField<R, T> isoField(const char* key, T R::*member) {
  return {key, member};
}

// toMap / fromMap / blank for a record R with `static constexpr auto fields()`. Plain records
// (not IsoCmd) derive from this alone.
template <class R>
class IsoMapForm {
 public:
  static R blank() { return R(); }

  QVariantMap toMap() const {
    QVariantMap map;
    const auto& keys = fieldKeys();
    std::apply(
        [&](const auto&... field) {
          std::size_t i = 0;
          ((map.insert(keys[i++],
                       IsoValue<std::remove_cvref_t<decltype(self().*(field.member))>>::toVariant(
                           self().*(field.member)))),
           ...);
        },
        R::fields());
    return map;
  }

  static R fromMap(const QVariantMap& map) {
    R record;
    const auto& keys = fieldKeys();
    std::apply(
        [&](const auto&... field) {
          std::size_t i = 0;
          (readField(map, record, field, keys[i++]), ...);
        },
        R::fields());
    return record;
  }

 private:
  const R& self() const { return static_cast<const R&>(*this); }

  // The fields' keys as map keys, made once per record type: a text made and freed per field
  // of every record read or written was a good part of a small record's cost.
  static const auto& fieldKeys() {
    static const auto keys = std::apply(
        [](const auto&... field) {
          return std::array<QString, sizeof...(field)>{QString::fromLatin1(field.key)...};
        },
        R::fields());
    return keys;
  }

  template <class T>
  static void readField(const QVariantMap& map, R& record, const IsoField<R, T>& field,
                        const QString& key) {
    const auto it = map.constFind(key);
    if (it == map.cend() || isoIsNull(*it)) return;
    record.*(field.member) = IsoValue<T>::fromVariant(*it, field.key);
  }
};

// Every command, reply and push derives from this.
template <class R>
class IsoRecord : public IsoCmd, public IsoMapForm<R> {};

}  // namespace tzm
