#pragma once
// What the inspection hooks see of an open box.

#include <string>
#include <vector>

#include "stowbin/binary/frame.h"
#include "stowbin/box/change_notifier.h"
#include "stowbin/registry/type_registry_impl.h"

namespace stowbin {

class InspectableBox {
 public:
  virtual ~InspectableBox() = default;

  virtual std::string name() const = 0;
  // The latest frame of every key, in key order; a lazy box's frames carry no value.
  virtual std::vector<Frame> getFrames() const = 0;
  // The value of the key (read from the file for a lazy box), null when absent.
  virtual Value loadValue(const Key& key) = 0;
  [[nodiscard]] virtual ChangeNotifier::Subscription watch(
      ChangeNotifier::Listener onEvent, ChangeNotifier::DoneListener onDone = {}) = 0;
  // The registry the box's values are written with.
  virtual const TypeRegistryImpl& typeRegistry() const = 0;
};

}  // namespace stowbin
