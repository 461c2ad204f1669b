// One GetMessages call seen from the owning thread: its headers, then its messages in arrival
// order, then its end, each delivered as an event there.
//
// What is read ahead of the owner is bounded: the next message is read only while the messages
// read and not yet done with (their completion unset) stay under a byte and a count limit, so a
// relay that floods the stream is held back by HTTP/2 flow control instead of filling the
// worker's memory. The count holds exactly; the bytes hold to within the last message read (its
// size is known only once it is in).
//
// gRPC may run the headers callback and the first message's callback on two threads at once, so
// their posts can arrive in either order: messages that come before the headers wait for them.
// The end always comes last (gRPC calls it after every other callback has returned).
#pragma once

#include <grpcpp/support/status.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tessamir_core/asyncz/one_shot.h"
#include "tessamir_core/proto/messaging.pb.h"
#include "tessamir_core/relay/relay_channel.h"
#include "tessamir_core/relay/relay_limits.h"

namespace tzm {

// The most a message stream reads ahead of its owner: never more than `messages` messages, and
// never more bytes than `bytes` plus the last message read (a message is read while the bytes
// are under `bytes`). At least one message is always let through, however large.
struct MessageStreamReadAhead {
  std::int64_t bytes = relaylimits::kReadAheadBytes;
  int messages = relaylimits::kReadAheadMessages;
};

class MessageStream : public std::enable_shared_from_this<MessageStream> {
 public:
  using Headers = std::map<std::string, std::string>;

  // Run on the owning thread while subscribed. `headers` runs only when headers came (not for a
  // call that ended without any); `done` runs once, after every message. `message` gives the
  // message's completion: it counts as read ahead until that is set.
  struct Handlers {
    std::function<void(const Headers&)> headers;
    std::function<OneShot<bool>(const messaging::Message&)> message;
    std::function<void(const grpc::Status&)> done;
  };
  using ReadAhead = MessageStreamReadAhead;

  // Starts the call on `channel`; a shut-down channel gives a stream that ends at once with
  // UNAVAILABLE.
  static std::shared_ptr<MessageStream> open(std::shared_ptr<RelayChannel> channel,
                                             messaging::GetMessagesRequest request,
                                             const CallOptions& options, Handlers handlers,
                                             ReadAhead readAhead = {});

  // No handler runs any more; the call itself goes on, its messages read and dropped.
  void unsubscribe();
  // Unsubscribes and cancels the call.
  void cancel();
  [[nodiscard]] bool subscribed() const { return subscribed_; }
  // Set once the call has ended, subscribed or not.
  [[nodiscard]] OneShot<bool> finished() const { return finished_; }
  // Messages and their bytes received and not yet done with by the owner.
  [[nodiscard]] int readAheadMessages() const { return aheadMessages_; }
  [[nodiscard]] std::int64_t readAheadBytes() const { return aheadBytes_; }

 private:
  class Call;
  friend class MessageStreamEventsTest;  // feeds events in orders gRPC may produce
  MessageStream(Handlers handlers, ReadAhead readAhead)
      : handlers_(std::move(handlers)), limit_(readAhead) {}

  void onHeaders(bool received, const Headers& headers);
  void onMessage(messaging::Message message);
  void onDone(const grpc::Status& status);
  // Hands one message on; it stays read ahead until its completion is set.
  void deliver(const messaging::Message& message, std::int64_t bytes);
  void settle(std::int64_t bytes);
  // Asks for the next message while under the limits.
  void readMore();

  Handlers handlers_;
  const ReadAhead limit_;
  // Not owned: a stream let go of on a gRPC thread (its owner gone) must not take the channel
  // with it, since gRPC cannot destroy a channel from inside its own callback threads.
  std::weak_ptr<RelayChannel> channel_;
  std::shared_ptr<Call> call_;
  std::uint64_t trackId_ = 0;
  bool tracked_ = false;
  bool subscribed_ = true;
  bool headersSeen_ = false;
  std::vector<messaging::Message> early_;  // arrived before the headers
  int aheadMessages_ = 0;
  std::int64_t aheadBytes_ = 0;
  OneShot<bool> finished_;
};

}  // namespace tzm
