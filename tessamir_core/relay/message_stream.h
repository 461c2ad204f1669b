// One GetMessages call seen from the owning thread: its headers, then its messages in arrival
// order, then its end, each delivered as an event there.
//
// gRPC may run the headers callback and the first message's callback on two threads at once, so
// their posts can arrive in either order: messages that come before the headers wait for them.
// The end always comes last (gRPC calls it after every other callback has returned).
#pragma once

#include <grpcpp/support/status.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tessamir_core/proc/async/one_shot.h"
#include "tessamir_core/proto/messaging.pb.h"
#include "tessamir_core/relay/relay_channel.h"

namespace tzm {

class MessageStream : public std::enable_shared_from_this<MessageStream> {
 public:
  using Headers = std::map<std::string, std::string>;

  // Run on the owning thread while subscribed. `headers` runs only when headers came (not for a
  // call that ended without any); `done` runs once, after every message.
  struct Handlers {
    std::function<void(const Headers&)> headers;
    std::function<void(const messaging::Message&)> message;
    std::function<void(const grpc::Status&)> done;
  };

  // Starts the call on `channel`; a shut-down channel gives a stream that ends at once with
  // UNAVAILABLE.
  static std::shared_ptr<MessageStream> open(std::shared_ptr<RelayChannel> channel,
                                             messaging::GetMessagesRequest request,
                                             const CallOptions& options, Handlers handlers);

  // No handler runs any more; the call itself goes on.
  void unsubscribe();
  // Unsubscribes and cancels the call.
  void cancel();
  [[nodiscard]] bool subscribed() const { return subscribed_; }
  // Set once the call has ended, subscribed or not.
  [[nodiscard]] OneShot<bool> finished() const { return finished_; }

 private:
  class Call;
  friend class MessageStreamEventsTest;  // feeds events in orders gRPC may produce
  explicit MessageStream(Handlers handlers) : handlers_(std::move(handlers)) {}

  void onHeaders(bool received, const Headers& headers);
  void onMessage(messaging::Message message);
  void onDone(const grpc::Status& status);

  Handlers handlers_;
  // Not owned: a stream let go of on a gRPC thread (its owner gone) must not take the channel
  // with it, since gRPC cannot destroy a channel from inside its own callback threads.
  std::weak_ptr<RelayChannel> channel_;
  std::shared_ptr<Call> call_;
  std::uint64_t trackId_ = 0;
  bool tracked_ = false;
  bool subscribed_ = true;
  bool headersSeen_ = false;
  std::vector<messaging::Message> early_;  // arrived before the headers
  OneShot<bool> finished_;
};

}  // namespace tzm
