// A string-keyed map that keeps its insertion order, for map forms whose key order reaches
// bytes (a JSON text that is encrypted or sent); Qt's maps sort their keys.
#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <initializer_list>
#include <utility>

namespace tzm {

template <class V>
class OrderedMap {
 public:
  using Entry = std::pair<QString, V>;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<Entry> entries) {
    for (const auto& [k, v] : entries) insert(k, v);
  }

  // A key already present keeps its place and takes the new value.
  void insert(const QString& key, V value) {
    const qsizetype at = _indexOf(key);
    if (at >= 0) {
      _entries[at].second = std::move(value);
      return;
    }
    if (!_index.isEmpty()) {
      _index.insert(key, _entries.size());
    } else if (_entries.size() == kLinearLimit) {
      _index.reserve(kLinearLimit * 2);
      for (qsizetype i = 0; i < _entries.size(); ++i) _index.insert(_entries[i].first, i);
      _index.insert(key, _entries.size());
    }
    _entries.append(Entry(key, std::move(value)));
  }

  // Sets the value of the entry at `at` (0 <= at < size()); a copy keeps sharing the key index.
  void setValueAt(qsizetype at, V value) { _entries[at].second = std::move(value); }

  const V* find(const QString& key) const {
    const qsizetype at = _indexOf(key);
    return at < 0 ? nullptr : &_entries[at].second;
  }
  // True when this map alone holds its entries (a copy shares them until either changes).
  [[nodiscard]] bool isSole() const { return _entries.isDetached(); }
  // The value in place, when this map alone holds its entries; else null. For wiping a secret
  // without touching another holder's copy.
  V* findIfSole(const QString& key) {
    if (!isSole()) return nullptr;
    const qsizetype at = _indexOf(key);
    return at < 0 ? nullptr : &_entries[at].second;
  }
  [[nodiscard]] bool contains(const QString& key) const { return _indexOf(key) >= 0; }
  // The entry's place, or -1.
  [[nodiscard]] qsizetype indexOf(const QString& key) const { return _indexOf(key); }
  V value(const QString& key, const V& defaultValue = V()) const {
    const V* v = find(key);
    return v ? *v : defaultValue;
  }

  qsizetype size() const { return _entries.size(); }
  [[nodiscard]] bool isEmpty() const { return _entries.isEmpty(); }
  QStringList keys() const {
    QStringList out;
    out.reserve(_entries.size());
    for (const auto& e : _entries) out.append(e.first);
    return out;
  }
  const QList<Entry>& entries() const { return _entries; }
  auto begin() const { return _entries.cbegin(); }
  auto end() const { return _entries.cend(); }

  // Same entries in the same order.
  bool operator==(const OrderedMap& other) const { return _entries == other._entries; }
  bool operator!=(const OrderedMap& other) const { return !(*this == other); }

 private:
  // Up to this many entries a key is found by a scan: most maps here are a payload's dozen keys,
  // and a hash index costs more to build and copy than it saves on them.
  static constexpr qsizetype kLinearLimit = 16;

  qsizetype _indexOf(const QString& key) const {
    if (_index.isEmpty()) {
      for (qsizetype i = 0; i < _entries.size(); ++i) {
        if (_entries[i].first == key) return i;
      }
      return -1;
    }
    const auto it = _index.constFind(key);
    return it == _index.constEnd() ? -1 : *it;
  }

  QList<Entry> _entries;
  QHash<QString, qsizetype> _index;  // empty while the map holds at most kLinearLimit entries
};

using OrderedVariantMap = OrderedMap<QVariant>;

// The same map as Qt's map form, nested ordered maps included (for the IPC and fromMap side,
// where order no longer matters).
QVariantMap toVariantMap(const OrderedVariantMap& map);
// A value with every nested ordered map turned into a QVariantMap.
QVariant toPlainVariant(const QVariant& value);

}  // namespace tzm

Q_DECLARE_METATYPE(tzm::OrderedVariantMap)
