/*
 * One mutex guards the extension table and the listener, and it is held just long enough to look
 * them up or change them. Callbacks are copied out and run unlocked.
 */
#include "stowbin/connect/dev_tool_channel.h"

#include <stdexcept>
#include <utility>

namespace stowbin {

DevToolChannel& DevToolChannel::instance() {
  static DevToolChannel* channel = new DevToolChannel();  // lives for the whole process
  return *channel;
}

void DevToolChannel::registerExtension(const std::string& method, Extension extension) {
  std::lock_guard lock(mutex_);
  // With a duplicate name, emplace leaves the first extension in place.
  if (!extensions_.emplace(method, std::move(extension)).second) {
    throw std::invalid_argument("Extension already registered: " + method);
  }
}

bool DevToolChannel::hasExtension(const std::string& method) const {
  std::lock_guard lock(mutex_);
  return extensions_.contains(method);
}

DevToolChannel::Response DevToolChannel::callExtension(const std::string& method,
                                                       const Params& params) const {
  // The copy outlives the lock, so an extension may post events or register others: the mutex is
  // not recursive and would deadlock if still held.
  Extension extension;
  {
    std::lock_guard lock(mutex_);
    auto it = extensions_.find(method);
    if (it == extensions_.end()) return {false, "Unknown method: " + method};
    extension = it->second;
  }
  return extension(params);
}

void DevToolChannel::setEventListener(EventListener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void DevToolChannel::postEvent(const std::string& kind, const nlohmann::json& data) {
  EventListener listener;
  {
    std::lock_guard lock(mutex_);
    listener = listener_;
  }
  // The JSON text is built only when a listener is attached.
  if (listener) listener(kind, data.dump());
}

}  // namespace stowbin
