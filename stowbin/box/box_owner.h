#pragma once
// The database that opened a box, as the box and the linked lists of its records see it.
// StowbinImpl implements it; the boxes never reach the entry object itself.

#include <memory>
#include <string>
#include <string_view>

namespace stowbin {

class BoxBaseImpl;
class TypeRegistryImpl;

class BoxOwner {
 public:
  virtual ~BoxOwner() = default;

  // The registry the owner's boxes write and read their values with.
  virtual const TypeRegistryImpl& typeRegistry() const = 0;
  // The open box of that name or null, without checks.
  virtual std::shared_ptr<BoxBaseImpl> getBoxWithoutCheckInternal(std::string_view name) const = 0;
  // Called once by a box that closes or is deleted: it leaves the owner's books and whatever
  // the owner has connected it to.
  virtual void retireBox(const BoxBaseImpl& box) = 0;
  // Deletes the files of a box that has closed (refused while another instance or process
  // holds a box of that name).
  virtual void deleteClosedBoxFiles(const std::string& name) = 0;
};

}  // namespace stowbin
