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
    const auto it = _index.constFind(key);
    if (it != _index.constEnd()) {
      _entries[*it].second = std::move(value);
      return;
    }
    _index.insert(key, _entries.size());
    _entries.append(Entry(key, std::move(value)));
  }

  const V* find(const QString& key) const {
    const auto it = _index.constFind(key);
    return it == _index.constEnd() ? nullptr : &_entries[*it].second;
  }
  // The value in place, when this map alone holds its entries (a copy shares them until either
  // changes); else null. For wiping a secret without touching another holder's copy.
  V* findIfSole(const QString& key) {
    if (!_entries.isDetached()) return nullptr;
    const auto it = _index.constFind(key);
    return it == _index.constEnd() ? nullptr : &_entries[*it].second;
  }
  [[nodiscard]] bool contains(const QString& key) const { return _index.contains(key); }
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
  QList<Entry> _entries;
  QHash<QString, qsizetype> _index;
};

using OrderedVariantMap = OrderedMap<QVariant>;

// The same map as Qt's map form, nested ordered maps included (for the IPC and fromMap side,
// where order no longer matters).
QVariantMap toVariantMap(const OrderedVariantMap& map);
// A value with every nested ordered map turned into a QVariantMap.
QVariant toPlainVariant(const QVariant& value);

}  // namespace tzm

Q_DECLARE_METATYPE(tzm::OrderedVariantMap)
