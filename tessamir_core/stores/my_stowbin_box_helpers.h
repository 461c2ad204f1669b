// Small box helpers the main store's sources share.
#pragma once

#include <QString>
#include <algorithm>
#include <exception>
#include <memory>
#include <variant>

#include "stowbin/stowbin.h"

namespace tzm::store_detail {

inline stowbin::Key idKey(qint64 id) {
  return stowbin::Key(static_cast<std::int64_t>(id));
}

inline QString what(const std::exception& e) {
  return QString::fromUtf8(e.what());
}

template <class Box>
[[nodiscard]] bool isOpen(const std::shared_ptr<Box>& box) {
  return box && box->isOpen();
}

// The highest integer key of a box, or -1; integer keys come first in key order.
inline qint64 highestIntKey(const stowbin::BoxBase* box) {
  if (!box || !box->isOpen()) return -1;
  qint64 highest = -1;
  for (const stowbin::Key& key : box->keys()) {
    if (const auto* id = std::get_if<std::int64_t>(&key)) highest = std::max<qint64>(highest, *id);
  }
  return highest;
}

}  // namespace tzm::store_detail
