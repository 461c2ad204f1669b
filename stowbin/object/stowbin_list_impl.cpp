/*
 * Keeps a list of records as shared pointers, which it can build from a box name and keys. Methods
 * reach the records through delegate(), which looks the keys up at first use and filters out
 * departed records after invalidate(). Places and links stay in step: add() and the resolution
 * link a record, setLength() and the destructor unlink it, and set() does both. The remaining
 * changes are built from set() and setLength(), so they keep that pairing too.
 */
#include "stowbin/object/stowbin_list_impl.h"

#include <algorithm>
#include <utility>

#include "stowbin/box/box_impl.h"
#include "stowbin/box/key_comparator.h"
#include "stowbin/util/stowbin_error.h"

namespace stowbin {
namespace {

// Throws both for a frame without a value and for a value of another type. The reference points
// into the frame's value, so it is good while something still owns that value.
StowbinObject& objectOf(const FramePtr& frame, const std::string& boxName) {
  if (frame->value) {
    if (const auto* typed = frame->value->getIf<TypedPtr>()) {
      if (auto* object = dynamic_cast<StowbinObject*>(typed->get())) return *object;
    }
  }
  throw StowbinError("The value of key \"" + keyToString(frame->key) + "\" in box \"" + boxName +
                     "\" is not a StowbinObject.");
}

}  // namespace

StowbinListImpl::StowbinListImpl(const BoxOwner& database, std::string boxName,
                                 std::vector<Key> keys)
    : database_(&database), boxName_(std::move(boxName)), keys_(std::move(keys)) {}

// Setting delegate_ to an empty list marks it resolved, so keys_ is not consulted, and box_ being
// set means box() needs no database.
StowbinListImpl::StowbinListImpl(const std::shared_ptr<BoxImpl>& box)
    : database_(nullptr), boxName_(box->name()), delegate_(Elements{}), box_(box) {}

// An unresolved list has linked nothing. Otherwise there is one unlink for each place, so a record
// held twice is unlinked twice.
StowbinListImpl::~StowbinListImpl() {
  if (!delegate_) return;
  for (const Element& record : *delegate_) {
    StowbinObjectInternal::unlinkStowbinList(*record, *this);
  }
}

BoxImpl& StowbinListImpl::box() const {
  if (box_) return *box_;
  std::shared_ptr<BoxBaseImpl> found =
      database_ ? database_->getBoxWithoutCheckInternal(boxName_) : nullptr;
  if (!found) {
    throw StowbinError("To use this list, you have to open the box \"" + boxName_ + "\" first.");
  }
  // Must come before the cast below, which does not check the type itself.
  if (found->lazy()) {
    throw StowbinError("The box \"" + boxName_ +
                       "\" is a lazy box. You can only use StowbinLists with normal boxes.");
  }
  // Keeping the box here means the look-up and the lazy test run once, and the list shares
  // ownership of the box from now on.
  box_ = std::static_pointer_cast<BoxImpl>(std::move(found));
  return *box_;
}

StowbinList::Elements& StowbinListImpl::delegate() const {
  if (invalidated_ && delegate_) {
    Elements kept;
    kept.reserve(delegate_->size());
    for (Element& record : *delegate_) {
      // Asked for each place, so a departed record loses all its places: [a, b, a] becomes [b]
      // when a has left. The order of the others is kept.
      if (StowbinObjectInternal::isInStowbinList(*record, *this)) kept.push_back(std::move(record));
    }
    delegate_ = std::move(kept);
    invalidated_ = false;
    return *delegate_;
  }
  if (delegate_) return *delegate_;

  Elements resolved;
  resolved.reserve(keys_.size());
  try {
    for (const Key& key : keys_) {
      // Looked up inside the loop, so a list without keys resolves even when its box is not open.
      BoxImpl& records = box();
      if (!records.isOpen()) throw StowbinError("Box has already been closed.");
      const FramePtr frame = records.keystore().get(key);
      if (!frame) continue;  // the entry is gone
      StowbinObject& object = objectOf(frame, boxName_);
      object.requireInitialized();
      // The space was reserved above, so the push that follows does not allocate, and a linked
      // record reaches "resolved", where the handler below can find it.
      StowbinObjectInternal::linkStowbinList(object, *this);
      resolved.push_back(std::static_pointer_cast<StowbinObject>(frame->value->as<TypedPtr>()));
    }
  } catch (...) {
    // A failed resolution leaves the list unresolved and its records unlinked.
    for (const Element& record : resolved) {
      StowbinObjectInternal::unlinkStowbinList(*record, *this);
    }
    throw;
  }
  delegate_ = std::move(resolved);
  return *delegate_;
}

// Takes the keys from the current records, not from keys_, so changes and dropped entries show in
// what is written.
std::vector<Key> StowbinListImpl::keysForWrite() const {
  std::vector<Key> keys;
  keys.reserve(delegate().size());
  for (const Element& record : delegate()) {
    record->requireInitialized();
    keys.push_back(*record->key());
  }
  return keys;
}

// Compares box instances, not names, so a record from a different box object of the same name is
// refused. The null tests come first because the record is dereferenced next.
void StowbinListImpl::checkElementIsValid(const Element& record) const {
  if (!record || record->box() == nullptr || record->box() != static_cast<BoxBase*>(&box())) {
    throw StowbinError("StowbinObjects needs to be in the box \"" + boxName_ + "\".");
  }
}

const StowbinList::Element& StowbinListImpl::at(std::size_t index) const {
  const Elements& elements = delegate();
  if (index >= elements.size()) {
    throw RangeError("Index out of range: " + std::to_string(index) + " (length " +
                     std::to_string(elements.size()) + ").");
  }
  return elements[index];
}

const StowbinList::Element& StowbinListImpl::first() const {
  const Elements& elements = delegate();
  if (elements.empty()) throw StateError("No element");
  return elements.front();
}

const StowbinList::Element& StowbinListImpl::last() const {
  const Elements& elements = delegate();
  if (elements.empty()) throw StateError("No element");
  return elements.back();
}

// Matches the same instance or one that equals() accepts, which is wider than remove(), where only
// the same instance counts. A null record gives false.
bool StowbinListImpl::contains(const Element& record) const {
  const Elements& elements = delegate();
  return std::any_of(elements.begin(), elements.end(), [&record](const Element& e) {
    return e == record || (e && record && e->equals(*record));
  });
}

void StowbinListImpl::forEach(const std::function<void(const Element&)>& action) const {
  const std::size_t length = delegate().size();
  for (std::size_t i = 0; i < length; ++i) {
    // A copy: the action may change the list.
    const Element record = delegate()[i];
    action(record);
    // Only the length is compared, so replacing a record with set() is allowed and a later step
    // sees the new one. The check also keeps the next index in range.
    if (delegate().size() != length) throw ConcurrentModificationError();
  }
}

// The end is exclusive and defaults to the length: of five records, sublist(2) gives places 2 to 4
// and sublist(2, 4) gives 2 and 3. The result is a plain vector, so it adds no links.
StowbinList::Elements StowbinListImpl::sublist(std::size_t start,
                                               std::optional<std::size_t> end) const {
  const Elements& elements = delegate();
  const std::size_t stop = end.value_or(elements.size());
  if (start > stop || stop > elements.size()) {
    throw RangeError("Invalid range " + std::to_string(start) + ".." + std::to_string(stop) +
                     " (length " + std::to_string(elements.size()) + ").");
  }
  return Elements(elements.begin() + static_cast<std::ptrdiff_t>(start),
                  elements.begin() + static_cast<std::ptrdiff_t>(stop));
}

void StowbinListImpl::add(Element record) {
  checkElementIsValid(record);
  Elements& elements = delegate();
  StowbinObjectInternal::linkStowbinList(*record, *this);
  elements.push_back(std::move(record));
}

void StowbinListImpl::addAll(const Elements& records) {
  // Every record is checked before any is added, so a refusal changes nothing.
  for (const Element& record : records) checkElementIsValid(record);
  for (const Element& record : records) add(record);
}

void StowbinListImpl::set(std::size_t index, Element record) {
  checkElementIsValid(record);
  Elements& elements = delegate();
  if (index >= elements.size()) {
    throw RangeError("Index out of range: " + std::to_string(index) + " (length " +
                     std::to_string(elements.size()) + ").");
  }
  // Linking before unlinking keeps a record that replaces itself linked throughout: its count goes
  // from 1 to 2 and back to 1.
  StowbinObjectInternal::linkStowbinList(*record, *this);
  Element old = std::exchange(elements[index], std::move(record));
  StowbinObjectInternal::unlinkStowbinList(*old, *this);
}

void StowbinListImpl::setLength(std::size_t length) {
  Elements& elements = delegate();
  if (length > elements.size()) {
    throw RangeError("A linked list cannot grow by its length: " + std::to_string(length) + " > " +
                     std::to_string(elements.size()) + ".");
  }
  // Unlinks the tail while its pointers still exist; going from 5 to 3 unlinks places 3 and 4. An
  // equal length changes nothing.
  for (std::size_t i = length; i < elements.size(); ++i) {
    StowbinObjectInternal::unlinkStowbinList(*elements[i], *this);
  }
  elements.resize(length);
}

bool StowbinListImpl::remove(const Element& record) {
  Elements& elements = delegate();
  auto it = std::find(elements.begin(), elements.end(), record);
  if (it == elements.end()) return false;
  // Shifts the later records down through set(). Removing b from [a, b, c] gives [a, c, c], and
  // setLength(2) then drops the spare c, leaving c with one link. Only the first match is removed.
  for (auto i = static_cast<std::size_t>(it - elements.begin()); i + 1 < elements.size(); ++i) {
    set(i, elements[i + 1]);
  }
  setLength(elements.size() - 1);
  return true;
}

StowbinList::Element StowbinListImpl::removeLast() {
  Elements& elements = delegate();
  if (elements.empty()) throw StateError("No element");
  // Copied first, as setLength() destroys the list's own pointer.
  Element record = elements.back();
  setLength(elements.size() - 1);
  return record;
}

// Collects the survivors before writing anything, so a throw from the test leaves the list as it
// was. Dropping b from [a, b, c, d] writes a, c, d over the front, giving [a, c, d, d], and then
// cuts the length to 3.
void StowbinListImpl::removeWhere(const std::function<bool(const Element&)>& test) {
  const std::size_t length = delegate().size();
  Elements kept;
  for (std::size_t i = 0; i < length; ++i) {
    const Element record = delegate()[i];
    const bool drop = test(record);
    if (delegate().size() != length) throw ConcurrentModificationError();
    if (!drop) kept.push_back(record);
  }
  if (kept.size() == length) return;
  setRange(0, kept.size(), kept);
  setLength(kept.size());
}

void StowbinListImpl::setRange(std::size_t start, std::size_t end, const Elements& source,
                               std::size_t skipCount) {
  Elements& elements = delegate();
  if (start > end || end > elements.size()) {
    throw RangeError("Invalid range " + std::to_string(start) + ".." + std::to_string(end) +
                     " (length " + std::to_string(elements.size()) + ").");
  }
  const std::size_t count = end - start;
  if (count == 0) return;
  // Written as a subtraction so that a large skipCount cannot overflow a sum: with 3 records,
  // skipCount 2 and count 2, one is left and the call throws. An empty range has already returned,
  // whatever the source holds.
  if (source.size() < skipCount || source.size() - skipCount < count) {
    throw StateError("Too few elements");
  }
  // The source may be this very list: copy what is read before anything is written.
  const Elements from(source.begin() + static_cast<std::ptrdiff_t>(skipCount),
                      source.begin() + static_cast<std::ptrdiff_t>(skipCount + count));
  // All records are checked before the first set(), so a refused one leaves the list unchanged.
  for (const Element& record : from) checkElementIsValid(record);
  for (std::size_t i = 0; i < count; ++i) set(start + i, from[i]);
}

void StowbinListImpl::sort(const std::function<bool(const Element&, const Element&)>& less) {
  // Sorts a copy, so a throwing comparison leaves the list untouched. The sort is stable: records
  // that compare equal keep their order.
  Elements sorted = delegate();
  if (less) {
    std::stable_sort(sorted.begin(), sorted.end(), less);
  } else {
    std::stable_sort(sorted.begin(), sorted.end(), [](const Element& a, const Element& b) {
      return defaultKeyComparator(*a->key(), *b->key()) < 0;
    });
  }
  // Writing back through set() links and unlinks once per place, so the records end with as many
  // links as before.
  setRange(0, sorted.size(), sorted);
}

}  // namespace stowbin
