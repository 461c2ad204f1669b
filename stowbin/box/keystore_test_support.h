#pragma once
// A stand-in box and record type for tests of the keystore and the backend.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "stowbin/binary/stowbin_object.h"
#include "stowbin/box/box_base.h"
#include "stowbin/box/keystore.h"

namespace stowbin::test {

// Only a name: the keystore binds records to it and never calls the box back.
class FakeBox : public BoxBase {
 public:
  explicit FakeBox(std::string name = "box") : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  bool isOpen() const override { return true; }
  bool lazy() const override { return false; }
  std::vector<Key> keys() const override { return {}; }
  std::size_t length() const override { return 0; }
  bool containsKey(const Key&) const override { return false; }
  void deleteAll(const std::vector<Key>&) override {}
  std::size_t clear() override { return 0; }
  void compact() override {}
  void close() override {}
  void deleteFromDisk() override {}
  ChangeNotifier::Subscription watch(ChangeNotifier::Listener,
                                     ChangeNotifier::DoneListener) override {
    return {};
  }

 private:
  std::string name_;
};

struct Record : StowbinObject {
  explicit Record(std::string text = {}) : text(std::move(text)) {}
  std::string text;
};

inline FramePtr put(Key key, Value value) {
  return std::make_shared<Frame>(std::move(key), std::move(value));
}

inline FramePtr del(Key key) {
  return std::make_shared<Frame>(Frame::deletion(std::move(key)));
}

// Every event a keystore raises, in delivery order.
struct EventLog {
  explicit EventLog(Keystore& keystore)
      : subscription(keystore.watch([this](const BoxEvent& e) { events.push_back(e); },
                                    [this] { done = true; })) {}
  std::vector<BoxEvent> take() { return std::exchange(events, {}); }

  std::vector<BoxEvent> events;
  bool done = false;
  ChangeNotifier::Subscription subscription;
};

}  // namespace stowbin::test
