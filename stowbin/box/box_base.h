#pragma once
// What every open box is, whatever it holds and however it holds it. Stored records and the
// keystore know their box only through this interface.

#include <string>

namespace stowbin {

class BoxBase {
 public:
  virtual ~BoxBase() = default;
  // The lower-cased box name.
  virtual std::string name() const = 0;
};

}  // namespace stowbin
