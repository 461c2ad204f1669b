#pragma once
// A list of records that live in one box, stored by reference: the box name and the records'
// keys (value code 12). The codec writes and reads lists through this interface; the engine's
// implementation (object/stowbin_list_impl.h) resolves the keys into the records themselves,
// against the box of that name in the database the list was read for.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "stowbin/binary/value.h"

namespace stowbin {

class StowbinObject;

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

}  // namespace stowbin
