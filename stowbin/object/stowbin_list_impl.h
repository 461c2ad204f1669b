#pragma once
// A list of records that live in one box, stored by reference: the box name and the records'
// keys (value code 12). It is resolved into the records themselves when first used, against
// the box of that name in its database, which must then be open and not lazy.
//
// Records and lists keep each other informed: every place of a list that holds a record
// counts as one link of that record, and a record that leaves its box (deleted, replaced by
// another instance, the box cleared) marks its lists invalidated; they drop it at their next
// use. Single-context use only, like the boxes.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "stowbin/binary/stowbin_list.h"
#include "stowbin/binary/stowbin_object.h"
#include "stowbin/binary/value.h"
#include "stowbin/box/box_owner.h"

namespace stowbin {

class BoxImpl;

class StowbinListImpl final : public StowbinList {
 public:
  // As the reader of value code 12 makes it: nothing is resolved yet. "database" is the one
  // whose boxes the list was read for; it must outlive the list.
  StowbinListImpl(const BoxOwner& database, std::string boxName, std::vector<Key> keys);
  // A new list of records of the open box "box".
  explicit StowbinListImpl(const std::shared_ptr<BoxImpl>& box);
  ~StowbinListImpl() override;
  StowbinListImpl(const StowbinListImpl&) = delete;
  StowbinListImpl& operator=(const StowbinListImpl&) = delete;

  const std::string& boxName() const override { return boxName_; }
  // The keys as they were read from the file; used only by the first resolution.
  const std::vector<Key>& storedKeys() const { return keys_; }
  std::vector<Key> keysForWrite() const override;
  void invalidate() const override { invalidated_ = true; }

  // The box the records live in: open, not lazy (checked at the first look-up only).
  BoxImpl& box() const;

  std::size_t length() const override { return delegate().size(); }
  const Element& at(std::size_t index) const override;
  const Element& first() const override;
  const Element& last() const override;
  bool contains(const Element& record) const override;
  const Elements& elements() const override { return delegate(); }
  void forEach(const std::function<void(const Element&)>& action) const override;
  Elements sublist(std::size_t start, std::optional<std::size_t> end = {}) const override;

  void add(Element record) override;
  void addAll(const Elements& records) override;
  void set(std::size_t index, Element record) override;
  void setLength(std::size_t length) override;
  bool remove(const Element& record) override;
  Element removeLast() override;
  void removeWhere(const std::function<bool(const Element&)>& test) override;
  void setRange(std::size_t start, std::size_t end, const Elements& source,
                std::size_t skipCount = 0) override;
  void sort(const std::function<bool(const Element&, const Element&)>& less = {}) override;

 private:
  // The resolved records: built from the keys at the first use, rebuilt without departed
  // records after an invalidation.
  Elements& delegate() const;
  void checkElementIsValid(const Element& record) const;

  const BoxOwner* database_;
  std::string boxName_;
  std::vector<Key> keys_;
  // Resolution is a cache of what the keys name, so reading a list may build it.
  mutable std::optional<Elements> delegate_;
  mutable std::shared_ptr<BoxImpl> box_;
  mutable bool invalidated_ = false;
};

}  // namespace stowbin
