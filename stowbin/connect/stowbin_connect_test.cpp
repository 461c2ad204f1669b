// The inspection hooks, through the developer-tool channel as an attached tool sees it.
#include <nlohmann/json.hpp>

#include "stowbin/binary/codec_test_support.h"
#include "stowbin/connect/connect_names.h"
#include "stowbin/connect/dev_tool_channel.h"
#include "testing/stowbin/box_test_support.h"

namespace stowbin {
namespace {

using nlohmann::json;
using test::BoxTest;
using test::record;

// An attached tool: every posted event, and calls of the service extensions.
class Tool {
 public:
  // The listener captures this object's address, so a Tool must stay where it was built, and its
  // destructor detaches the listener before the events are destroyed.
  Tool() {
    DevToolChannel::instance().setEventListener(
        [this](const std::string& kind, const std::string& data) {
          events.emplace_back(kind, json::parse(data));
        });
  }
  ~Tool() { DevToolChannel::instance().setEventListener({}); }

  // Without args the "args" parameter is left out altogether, not sent as null. Use this only for
  // calls that should succeed: a failure's text would go on to the JSON parser.
  json call(const std::string& method, const std::optional<json>& args = {}) {
    DevToolChannel::Params params;
    if (args) params["args"] = args->dump();
    const auto response = DevToolChannel::instance().callExtension(method, params);
    EXPECT_TRUE(response.ok) << response.body;
    return json::parse(response.body).at("result");
  }

  std::vector<std::pair<std::string, json>> events;
};

json bytesOf(const Value& value, const TypeRegistryImpl& registry) {
  return json(test::encode(value, registry));
}

// The names are spelled out in full because a tool outside the process has to use the same text;
// changing the prefix or a name must show up here.
TEST(ConnectNames, ChannelNamesAndTextForms) {
  EXPECT_EQ(channelName(ConnectAction::listBoxes), "ext.stowbin_ce.listBoxes");
  EXPECT_EQ(channelName(ConnectAction::getBoxFrames), "ext.stowbin_ce.getBoxFrames");
  EXPECT_EQ(channelName(ConnectAction::loadValue), "ext.stowbin_ce.loadValue");
  EXPECT_EQ(channelName(ConnectEvent::boxRegistered), "ext.stowbin_ce.boxRegistered");
  EXPECT_EQ(channelName(ConnectEvent::boxUnregistered), "ext.stowbin_ce.boxUnregistered");
  EXPECT_EQ(channelName(ConnectEvent::boxEvent), "ext.stowbin_ce.boxEvent");
  EXPECT_EQ(toString(ConnectAction::loadValue), "ConnectAction.loadValue");
  EXPECT_EQ(toString(ConnectEvent::boxEvent), "ConnectEvent.boxEvent");
}

TEST_F(BoxTest, AToolSeesBoxesOpenAndCloseAndFollowsTheirChanges) {
  // Attached before the boxes open, since events posted without a listener are lost.
  Tool tool;
  // Opened as "Box" but expected as "box" below: the tool is given the name the box itself
  // reports.
  auto box = db->openBox<Value>("Box");
  auto lazy = db->openLazyBox<Value>("lazy");
  ASSERT_EQ(tool.events.size(), 2u);
  EXPECT_EQ(tool.events[0].first, "ext.stowbin_ce.boxRegistered");
  EXPECT_EQ(tool.events[0].second, json({{"name", "box"}}));

  // This call does more than check the list: it subscribes to both boxes, and without it the
  // changes below would post nothing.
  EXPECT_EQ(tool.call("ext.stowbin_ce.listBoxes"), json({"box", "lazy"}));
  tool.events.clear();
  box->put(1, "v");
  lazy->put("k", 2);
  lazy->remove("k");
  // One event for each of the two puts and one for the removal, in the order of the calls.
  ASSERT_EQ(tool.events.size(), 3u);
  EXPECT_EQ(tool.events[0].first, "ext.stowbin_ce.boxEvent");
  EXPECT_EQ(
      tool.events[0].second,
      json({{"box", "box"},
            {"frame",
             {{"key", 1}, {"value", bytesOf("v", *db)}, {"lazy", false}, {"deleted", false}}}}));
  // The removal shows the null value as the single byte 0, and lazy as false although the box is
  // lazy, because event frames are built that way.
  EXPECT_EQ(tool.events[2].second["frame"],
            json({{"key", "k"}, {"value", json::array({0})}, {"lazy", false}, {"deleted", true}}));

  tool.events.clear();
  lazy->close();
  box->deleteFromDisk();
  // The box still holds key 1 when it is deleted from disk, yet the tool gets just the two
  // unregistrations and no change event for that key.
  ASSERT_EQ(tool.events.size(), 2u);
  EXPECT_EQ(tool.events[0].first, "ext.stowbin_ce.boxUnregistered");
  EXPECT_EQ(tool.events[0].second, json({{"name", "lazy"}}));
  EXPECT_EQ(tool.events[1].second, json({{"name", "box"}}));
  EXPECT_EQ(tool.call("ext.stowbin_ce.listBoxes"), json::array());
}

TEST_F(BoxTest, AToolReadsFramesAndValuesOfBothKinds) {
  Tool tool;
  auto box = db->openBox<Value>("box");
  auto lazy = db->openLazyBox<test::Record>("lazy");
  // Stored as "b" then "a", but expected back as "a" then "b": frames are listed in key order, not
  // in the order of writing.
  box->putAll({{"b", 2}, {"a", ValueList{1, "x"}}});
  // In the raw answer checked below, this text makes eight bytes of content: four for its length,
  // 4, and four for its letters.
  lazy->put(5, record("text"));

  EXPECT_EQ(tool.call("ext.stowbin_ce.getBoxFrames", json{{"name", "box"}}),
            json::array(
                {{{"key", "a"},
                  {"value", bytesOf(ValueList{1, "x"}, *db)},
                  {"lazy", false},
                  {"deleted", false}},
                 {{"key", "b"}, {"value", bytesOf(2, *db)}, {"lazy", false}, {"deleted", false}}}));
  // Listing the frames does not read the file, so the record's value is null and the lazy flag
  // tells the tool why.
  EXPECT_EQ(tool.call("ext.stowbin_ce.getBoxFrames", json{{"name", "lazy"}}),
            json::array({{{"key", 5}, {"value", nullptr}, {"lazy", true}, {"deleted", false}}}));
  EXPECT_EQ(tool.call("ext.stowbin_ce.getBoxFrames", json{{"name", "none"}}), json::array());

  EXPECT_EQ(tool.call("ext.stowbin_ce.loadValue", json{{"name", "box"}, {"key", "b"}}),
            bytesOf(2, *db));
  // The two misses differ: an absent key in a known box gives the encoded null, [0], while an
  // unknown box gives JSON null.
  EXPECT_EQ(tool.call("ext.stowbin_ce.loadValue", json{{"name", "box"}, {"key", "absent"}}),
            json::array({0}));
  EXPECT_EQ(tool.call("ext.stowbin_ce.loadValue", json{{"name", "none"}, {"key", 1}}), nullptr);
  // A record in the tool's raw form: its type code, not an enum, its length, its bytes.
  EXPECT_EQ(
      tool.call("ext.stowbin_ce.loadValue", json{{"name", "lazy"}, {"key", 5}}),
      json({test::RecordAdapter::kTypeId + 32, 0, 8, 0, 0, 0, 4, 0, 0, 0, 't', 'e', 'x', 't'}));

  // Failures are the extension's answers, never the box's.
  for (const auto& args :
       {std::optional<std::string>("{not json"), std::optional<std::string>(R"({"name":"box"})"),
        std::optional<std::string>(R"({"name":"box","key":[1]})")}) {
    // Called on the channel directly, since Tool::call expects success and cannot send broken
    // JSON. The three inputs fail at different steps: the first in parsing, the second on the
    // missing "key", the third in keyFromJson, which refuses an array.
    const auto response =
        DevToolChannel::instance().callExtension("ext.stowbin_ce.loadValue", {{"args", *args}});
    EXPECT_FALSE(response.ok) << *args;
    EXPECT_FALSE(response.body.empty());
  }
  // The box still answers normally after the failed requests.
  EXPECT_EQ(box->get("b"), Value(2));
}

}  // namespace
}  // namespace stowbin
