#pragma once
// The process's developer-tool channel, as the inspection hooks speak to it: named service
// extensions that an attached tool calls, and named events that the process posts to it.
// Nothing is attached in a shipped build, so posted events go nowhere and no extension is
// ever called; a test attaches itself with setEventListener and calls extensions directly.

#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace stowbin {

class DevToolChannel {
 public:
  // A success carries the JSON text of the answer, a failure the failure's text.
  struct Response {
    bool ok = false;
    std::string body;
  };
  using Params = std::map<std::string, std::string>;
  using Extension = std::function<Response(const Params& params)>;
  using EventListener = std::function<void(const std::string& kind, const std::string& json)>;

  static DevToolChannel& instance();

  // Fails with std::invalid_argument when the method is registered already.
  void registerExtension(const std::string& method, Extension extension);
  bool hasExtension(const std::string& method) const;
  // What an attached tool does; an unknown method is answered with a failure.
  Response callExtension(const std::string& method, const Params& params = {}) const;

  // One attached tool at a time; an empty listener detaches it.
  void setEventListener(EventListener listener);
  void postEvent(const std::string& kind, const nlohmann::json& data);

 private:
  DevToolChannel() = default;

  mutable std::mutex mutex_;
  std::map<std::string, Extension, std::less<>> extensions_;
  EventListener listener_;
};

}  // namespace stowbin
