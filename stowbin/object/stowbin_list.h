#pragma once
// A list of records of one box, stored by reference: the box name and the records' keys.

#include <string>
#include <utility>
#include <vector>

#include "stowbin/binary/value.h"

namespace stowbin {

class StowbinList {
 public:
  StowbinList(std::string boxName, std::vector<Key> keys)
      : boxName_(std::move(boxName)), keys_(std::move(keys)) {}
  virtual ~StowbinList() = default;

  const std::string& boxName() const { return boxName_; }
  // The keys as they were read from the file; used only to resolve the list.
  const std::vector<Key>& storedKeys() const { return keys_; }

  // The keys of the list's current elements, in order, as they are written to a file.
  virtual std::vector<Key> keysForWrite() const { return keys_; }

 private:
  std::string boxName_;
  std::vector<Key> keys_;
};

}  // namespace stowbin
