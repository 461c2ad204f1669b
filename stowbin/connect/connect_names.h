#pragma once
// The names the inspection hooks use on the developer-tool channel: each service extension
// and event is "ext.stowbin_ce." followed by its name.

#include <string>
#include <string_view>

namespace stowbin {

enum class ConnectAction { listBoxes, getBoxFrames, loadValue };
enum class ConnectEvent { boxRegistered, boxUnregistered, boxEvent };

inline constexpr std::string_view kConnectPrefix = "ext.stowbin_ce.";

constexpr std::string_view nameOf(ConnectAction action) {
  switch (action) {
    case ConnectAction::listBoxes:
      return "listBoxes";
    case ConnectAction::getBoxFrames:
      return "getBoxFrames";
    case ConnectAction::loadValue:
      return "loadValue";
  }
  return {};
}

constexpr std::string_view nameOf(ConnectEvent event) {
  switch (event) {
    case ConnectEvent::boxRegistered:
      return "boxRegistered";
    case ConnectEvent::boxUnregistered:
      return "boxUnregistered";
    case ConnectEvent::boxEvent:
      return "boxEvent";
  }
  return {};
}

// "ext.stowbin_ce.listBoxes", "ext.stowbin_ce.boxEvent", ...
template <class Name>
std::string channelName(Name name) {
  return std::string(kConnectPrefix) + std::string(nameOf(name));
}

// "ConnectAction.listBoxes", "ConnectEvent.boxEvent", ...
inline std::string toString(ConnectAction action) {
  return "ConnectAction." + std::string(nameOf(action));
}
inline std::string toString(ConnectEvent event) {
  return "ConnectEvent." + std::string(nameOf(event));
}

}  // namespace stowbin
