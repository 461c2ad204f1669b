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

#include "stowbin/binary/value.h"
#include "stowbin/object/stowbin_object.h"

namespace stowbin {

class BoxImpl;
class StowbinImpl;

class StowbinList {
 public:
  using Element = std::shared_ptr<StowbinObject>;
  using Elements = std::vector<Element>;

  virtual ~StowbinList() = default;

  virtual const std::string& boxName() const = 0;
  // The keys of the list's current elements, in order, as they are written to a file; this
  // resolves the list, so its box must be open.
  virtual std::vector<Key> keysForWrite() const = 0;
  // Called by a record that left its box; the list drops it at its next use.
  virtual void invalidate() const = 0;

  // Reading; every operation works on the resolved list.
  virtual std::size_t length() const = 0;
  bool isEmpty() const { return length() == 0; }
  bool isNotEmpty() const { return length() != 0; }
  // RangeError for an index outside the list; StateError "No element" for first or last of
  // an empty list.
  virtual const Element& at(std::size_t index) const = 0;
  const Element& operator[](std::size_t index) const { return at(index); }
  virtual const Element& first() const = 0;
  virtual const Element& last() const = 0;
  virtual bool contains(const Element& record) const = 0;
  // The resolved elements; iterators and references stay valid until the list next changes.
  virtual const Elements& elements() const = 0;
  Elements::const_iterator begin() const { return elements().begin(); }
  Elements::const_iterator end() const { return elements().end(); }
  // Fails with ConcurrentModificationError when "action" changes the list's length.
  virtual void forEach(const std::function<void(const Element&)>& action) const = 0;
  virtual Elements sublist(std::size_t start, std::optional<std::size_t> end = {}) const = 0;
  Elements toList() const { return elements(); }

  // Writing; a record must live in the list's box, checked before anything changes.
  virtual void add(Element record) = 0;
  virtual void addAll(const Elements& records) = 0;
  virtual void set(std::size_t index, Element record) = 0;
  // Only shortens: the list holds no empty places.
  virtual void setLength(std::size_t length) = 0;
  virtual bool remove(const Element& record) = 0;
  virtual Element removeLast() = 0;
  virtual void removeWhere(const std::function<bool(const Element&)>& test) = 0;
  virtual void setRange(std::size_t start, std::size_t end, const Elements& source,
                        std::size_t skipCount = 0) = 0;
  // Without a comparison, by key (every record of the list has one).
  virtual void sort(const std::function<bool(const Element&, const Element&)>& less = {}) = 0;
};

class StowbinListImpl final : public StowbinList {
 public:
  // As the reader of value code 12 makes it: nothing is resolved yet. "database" must outlive
  // the list; the reader passes the database whose boxes it reads for, else Stowbin().
  StowbinListImpl(const StowbinImpl& database, std::string boxName, std::vector<Key> keys);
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

  const StowbinImpl* database_;
  std::string boxName_;
  std::vector<Key> keys_;
  // Resolution is a cache of what the keys name, so reading a list may build it.
  mutable std::optional<Elements> delegate_;
  mutable std::shared_ptr<BoxImpl> box_;
  mutable bool invalidated_ = false;
};

}  // namespace stowbin
