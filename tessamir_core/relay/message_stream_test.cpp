// The order in which a message stream's events reach the owning thread, whatever order gRPC's
// threads posted them in.
#include "tessamir_core/relay/message_stream.h"

#include <gmock/gmock.h>

namespace tzm {

// Each handler appends a text entry to `seen` and the tests compare the whole list, so a missing,
// extra or misplaced event fails as surely as a wrong value.
class MessageStreamEventsTest : public ::testing::Test {
 protected:
  static std::shared_ptr<MessageStream> make(MessageStream::Handlers h) {
    return std::shared_ptr<MessageStream>(new MessageStream(std::move(h), {}));
  }
  // A stream without a call, fed by hand, that notes what it delivers.
  std::shared_ptr<MessageStream> stream() {
    MessageStream::Handlers h;
    // Notes how many header entries came, not their values: {{"total-count", "2"}} is noted as
    // "headers:1".
    h.headers = [this](const MessageStream::Headers& headers) {
      seen.push_back("headers:" + std::to_string(headers.size()));
    };
    h.message = [this](const messaging::Message& m) {
      seen.push_back("msg:" + m.data());
      // The result is already set when returned, so no test has to complete a message by hand.
      return OneShot<bool>::ready(true);
    };
    h.done = [this](const grpc::Status& s) {
      // The status is noted as its gRPC number: OK gives "done:0", UNAVAILABLE gives "done:14".
      seen.push_back("done:" + std::to_string(static_cast<int>(s.error_code())));
    };
    return make(std::move(h));
  }
  static messaging::Message msg(const std::string& data) {
    messaging::Message m;
    m.set_data(data);
    return m;
  }
  static void headers(MessageStream& s, bool received, MessageStream::Headers h = {}) {
    s.onHeaders(received, h);
  }
  static void message(MessageStream& s, const std::string& data) { s.onMessage(msg(data)); }
  static void done(MessageStream& s, grpc::Status status) { s.onDone(status); }

  std::vector<std::string> seen;
};

namespace {

using ::testing::ElementsAre;

TEST_F(MessageStreamEventsTest, MessagesThatOvertakeTheHeadersWaitForThem) {
  auto s = stream();
  message(*s, "1");
  message(*s, "2");
  EXPECT_TRUE(seen.empty());
  headers(*s, true, {{"total-count", "2"}});
  message(*s, "3");
  done(*s, grpc::Status::OK);
  EXPECT_THAT(seen, ElementsAre("headers:1", "msg:1", "msg:2", "msg:3", "done:0"));
  EXPECT_TRUE(s->finished().isSet());
}

TEST_F(MessageStreamEventsTest, CallThatEndsWithoutHeadersGivesOnlyItsEnd) {
  auto s = stream();
  // With `received` false there are no headers to deliver, so no "headers:" entry may appear
  // before the end.
  headers(*s, false);
  done(*s, grpc::Status(grpc::StatusCode::UNAVAILABLE, "gone"));
  EXPECT_THAT(seen, ElementsAre("done:14"));
}

TEST_F(MessageStreamEventsTest, UnsubscribedStreamDeliversNothingButStillFinishes) {
  auto s = stream();
  headers(*s, true);
  message(*s, "1");
  s->unsubscribe();
  message(*s, "2");
  done(*s, grpc::Status::OK);
  // Neither "msg:2" nor "done:0" is noted after the unsubscribe; only finished() still tells that
  // the call ended.
  EXPECT_THAT(seen, ElementsAre("headers:0", "msg:1"));
  EXPECT_TRUE(s->finished().isSet());

  // A handler may unsubscribe while early messages are being handed on.
  std::shared_ptr<MessageStream> t;
  MessageStream::Handlers h;
  // Captures `t` by reference because the stream does not exist until make() returns; it is
  // assigned before the first event is fed in.
  h.message = [&](const messaging::Message& m) {
    seen.push_back("early:" + m.data());
    t->unsubscribe();
    return OneShot<bool>::ready(true);
  };
  t = make(std::move(h));
  message(*t, "a");
  message(*t, "b");
  // Releases both waiting messages. The handler unsubscribes during "a", so "b" must be dropped
  // although it was already queued.
  headers(*t, true);
  // The first two entries are left from the stream above; `t` has no headers handler and adds only
  // "early:a".
  EXPECT_THAT(seen, ElementsAre("headers:0", "msg:1", "early:a"));
}

}  // namespace
}  // namespace tzm
