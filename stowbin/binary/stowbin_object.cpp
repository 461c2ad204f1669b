/*
 * Binds records to a box and key, and counts for each linked list how many of its places hold the
 * record. Linking needs a bound record; dispose ends both binding and links, so a later unlink
 * finds no entry and returns.
 */
#include "stowbin/binary/stowbin_object.h"

#include <algorithm>

#include "stowbin/binary/stowbin_list.h"
#include "stowbin/util/stowbin_error.h"

namespace stowbin {
namespace {

// Lists match by address. As a template it serves const and mutable records alike.
template <class Links>
auto findLink(Links& links, const StowbinList& list) {
  return std::find_if(links.begin(), links.end(),
                      [&list](const auto& link) { return link.first == &list; });
}

}  // namespace

void StowbinObject::requireInitialized() const {
  if (!box_) throw StowbinError("This object is currently not in a box.");
}

void StowbinObjectInternal::init(StowbinObject& object, Key key, BoxBase* box) {
  object.key_ = std::move(key);
  object.box_ = box;
}

void StowbinObjectInternal::dispose(StowbinObject& object) {
  // Runs while box and key are still set; invalidate must not link or unlink this record, because
  // the loop is walking links_.
  for (const auto& [list, count] : object.links_) list->invalidate();
  object.links_.clear();
  object.box_ = nullptr;
  object.key_.reset();
}

void StowbinObjectInternal::linkStowbinList(StowbinObject& object, const StowbinList& list) {
  object.requireInitialized();
  auto it = findLink(object.links_, list);
  if (it == object.links_.end()) {
    object.links_.emplace_back(&list, 1);
  } else {
    ++it->second;
  }
}

void StowbinObjectInternal::unlinkStowbinList(StowbinObject& object, const StowbinList& list) {
  auto it = findLink(object.links_, list);
  // A record released since the list took it is no longer linked.
  if (it == object.links_.end()) return;
  // A stored count is at least 1, so it cannot wrap: 2 becomes 1, then 0 drops the entry.
  if (--it->second == 0) object.links_.erase(it);
}

bool StowbinObjectInternal::isInStowbinList(const StowbinObject& object, const StowbinList& list) {
  return findLink(object.links_, list) != object.links_.end();
}

std::size_t StowbinObjectInternal::linkCount(const StowbinObject& object, const StowbinList& list) {
  auto it = findLink(object.links_, list);
  return it == object.links_.end() ? 0 : it->second;
}

}  // namespace stowbin
