/*
 * Keeps a process-wide list of registered boxes and answers a tool's requests from it. A request
 * passes from the channel to handle, which parses its "args" text, runs the function for the
 * action and wraps the answer as "result". Changes flow the other way, from a box's watch to a
 * posted event, but only once listBoxes has subscribed to that box.
 */
#include "stowbin/connect/stowbin_connect.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "stowbin/binary/raw_object_writer.h"
#include "stowbin/connect/connect_names.h"
#include "stowbin/connect/dev_tool_channel.h"
#include "stowbin/connect/inspector_frame.h"

namespace stowbin {
namespace {

using nlohmann::json;

// The entry shares ownership of the box, so the box lives at least as long as it is registered.
// Members are destroyed in reverse order, so the subscription goes before the box it watches.
struct Registered {
  std::string name;
  std::shared_ptr<InspectableBox> box;
  std::optional<ChangeNotifier::Subscription> subscription;
};

struct ConnectState {
  std::vector<Registered> boxes;  // registration order
  bool extensionsRegistered = false;
};

ConnectState& state() {
  static ConnectState* s = new ConnectState();  // lives for the whole process
  return *s;
}

// The pointer leads into the vector and is good only until a box is registered or unregistered.
Registered* find(const std::string& name) {
  auto& boxes = state().boxes;
  auto it = std::find_if(boxes.begin(), boxes.end(),
                         [&name](const Registered& r) { return r.name == name; });
  return it == boxes.end() ? nullptr : &*it;
}

void post(ConnectEvent event, const json& data) {
  DevToolChannel::instance().postEvent(channelName(event), data);
}

// A value in the raw form of the hooks, which starts with a 4096-byte buffer.
Bytes writeValue(const TypeRegistryImpl& registry, const Value& value) {
  RawObjectWriter writer(registry);
  writer.write(value);
  const auto bytes = writer.toBytes();
  return Bytes(bytes.begin(), bytes.end());
}

json listBoxes() {
  json names = json::array();
  for (Registered& registered : state().boxes) {
    // Until a tool first lists the boxes, no value is encoded for events. A later listing finds
    // the subscription set, so changes are not reported twice.
    if (!registered.subscription) {
      InspectableBox* box = registered.box.get();
      std::string name = registered.name;
      // The name is captured by copy because entries move when the vector grows or shrinks.
      registered.subscription = box->watch([box, name](const BoxEvent& event) {
        // The lazy flag is false even for a lazy box, since an event brings its value along. A
        // deletion's null value is encoded too, giving bytes rather than JSON null.
        const InspectorFrame frame{event.key, writeValue(box->typeRegistry(), event.value), false,
                                   event.deleted};
        post(ConnectEvent::boxEvent, BoxEventPayload{name, frame}.toJson());
      });
    }
    names.push_back(registered.name);
  }
  return names;
}

json getBoxFrames(const json& args) {
  json frames = json::array();
  const Registered* registered = find(args.at("name").get<std::string>());
  if (!registered) return frames;
  const InspectableBox& box = *registered->box;
  for (const Frame& frame : box.getFrames()) {
    std::optional<Bytes> value;
    // A key-only frame of a lazy box keeps its value absent here; loadValue is the way to read it.
    if (frame.value) value = writeValue(box.typeRegistry(), *frame.value);
    frames.push_back(InspectorFrame::fromFrame(frame).copyWith(std::move(value)).toJson());
  }
  return frames;
}

json loadValue(const json& args) {
  const Registered* registered = find(args.at("name").get<std::string>());
  if (!registered) return nullptr;
  InspectableBox& box = *registered->box;
  // An absent key yields the encoded null value, so JSON null is left to mean that no such box is
  // registered.
  return writeValue(box.typeRegistry(), box.loadValue(keyFromJson(args.at("key"))));
}

DevToolChannel::Response handle(ConnectAction action, const DevToolChannel::Params& params) {
  try {
    // Without "args" this stays JSON null, which listBoxes ignores; in the other two actions at()
    // then throws, and the caller gets a failure.
    json args;
    if (auto it = params.find("args"); it != params.end()) args = json::parse(it->second);
    json result;
    switch (action) {
      case ConnectAction::listBoxes:
        result = listBoxes();
        break;
      case ConnectAction::getBoxFrames:
        result = getBoxFrames(args);
        break;
      case ConnectAction::loadValue:
        result = loadValue(args);
        break;
    }
    return {true, json{{"result", std::move(result)}}.dump()};
  } catch (const std::exception& e) {
    // Malformed JSON, missing fields, bad keys and failed reads all end here as an answer.
    return {false, e.what()};
  }
}

void registerExtensions() {
  for (ConnectAction action :
       {ConnectAction::listBoxes, ConnectAction::getBoxFrames, ConnectAction::loadValue}) {
    DevToolChannel::instance().registerExtension(
        channelName(action),
        [action](const DevToolChannel::Params& params) { return handle(action, params); });
  }
}

}  // namespace

void StowbinConnect::registerBox(std::shared_ptr<InspectableBox> box) {
  std::string name = box->name();
  if (find(name)) return;
  ConnectState& s = state();
  // The channel throws on a repeated name, so the extensions are registered once per process and
  // not per box.
  if (!s.extensionsRegistered) {
    registerExtensions();
    s.extensionsRegistered = true;
  }
  s.boxes.push_back(Registered{name, std::move(box), std::nullopt});
  // Posted after the entry is stored, so a listener that asks for the list at once finds the box
  // in it.
  post(ConnectEvent::boxRegistered, json{{"name", name}});
}

void StowbinConnect::unregisterBox(const InspectableBox& box) {
  auto& boxes = state().boxes;
  auto it = std::find_if(boxes.begin(), boxes.end(),
                         [&box](const Registered& r) { return r.box.get() == &box; });
  if (it == boxes.end()) return;
  // Cancels the subscription, if any, as the entry goes.
  Registered gone = std::move(*it);
  // Erasing shifts later entries over this slot, hence the move beforehand; the event below still
  // needs the name.
  boxes.erase(it);
  post(ConnectEvent::boxUnregistered, json{{"name", gone.name}});
}

}  // namespace stowbin
