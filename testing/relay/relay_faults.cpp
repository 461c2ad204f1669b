/*
 * Keeps the relay's fault switches as slots indexed by method, or as single values, which tests
 * set and the relay's threads read. Getters hand out copies taken under mutex_, so a change
 * affects later lookups and not a copy already held. Stalling is the part with control flow: a
 * call parks its two callbacks here, and a release, an abort or an unpark takes them out again,
 * whichever comes first. Callbacks run with resumeMutex_ held but mutex_ free; where both are
 * needed, resumeMutex_ is locked first.
 */
#include "testing/relay/relay_faults.h"

namespace tzm::testrelay {

void RelayFaults::fail(RelayMethod method, grpc::Status status) {
  std::lock_guard lock(mutex_);
  failures_[index(method)] = std::move(status);
}

void RelayFaults::clearFailure(RelayMethod method) {
  std::lock_guard lock(mutex_);
  failures_[index(method)].reset();
}

std::optional<grpc::Status> RelayFaults::failure(RelayMethod method) const {
  std::lock_guard lock(mutex_);
  return failures_[index(method)];
}

void RelayFaults::stall(RelayMethod method) {
  std::lock_guard lock(mutex_);
  stalled_[index(method)] = true;
}

void RelayFaults::release(RelayMethod method) {
  // Held across the callbacks, which may therefore use the plain switches but must not call
  // release, abortAll or unpark: the mutex is not recursive and the thread would deadlock.
  std::lock_guard resuming(resumeMutex_);
  for (Parked& p : takeParked([method](RelayMethod m) { return m == method; })) p.resume();
}

void RelayFaults::abortAll(const grpc::Status& status) {
  std::lock_guard resuming(resumeMutex_);
  for (Parked& p : takeParked([](RelayMethod) { return true; })) p.abort(status);
}

std::vector<RelayFaults::Parked> RelayFaults::takeParked(
    const std::function<bool(RelayMethod)>& which) {
  // One lock covers clearing the flags and emptying the map, so no call can park in between and be
  // left behind. Calls come out in ascending id order: with ids 3, 5 and 8 parked and only 5 of
  // another method, releasing the first method returns 3 then 8 and leaves 5.
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < kRelayMethodCount; ++i) {
    if (which(static_cast<RelayMethod>(i))) stalled_[i] = false;
  }
  std::vector<Parked> taken;
  for (auto it = parked_.begin(); it != parked_.end();) {
    if (which(it->second.method)) {
      taken.push_back(std::move(it->second));
      it = parked_.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

int RelayFaults::parkedCount(RelayMethod method) const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (const auto& [id, p] : parked_) n += p.method == method ? 1 : 0;
  return n;
}

bool RelayFaults::parkIfStalled(RelayMethod method, std::uint64_t callId,
                                std::function<void()> resume,
                                std::function<void(const grpc::Status&)> abort) {
  std::lock_guard lock(mutex_);
  if (!stalled_[index(method)]) return false;
  // The id must be unique among parked calls, since emplace keeps an existing entry and drops the
  // new callbacks.
  parked_.emplace(callId, Parked{method, std::move(resume), std::move(abort)});
  return true;
}

bool RelayFaults::unpark(std::uint64_t callId) {
  // Waits for a running release or abort to finish its callbacks, so a false result means they are
  // no longer in progress.
  std::lock_guard resuming(resumeMutex_);
  std::lock_guard lock(mutex_);
  return parked_.erase(callId) > 0;
}

void RelayFaults::onNextArrival(RelayMethod method, std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  arrivalHooks_[index(method)] = std::move(hook);
}

std::function<void()> RelayFaults::takeArrivalHook(RelayMethod method) {
  std::lock_guard lock(mutex_);
  // Emptying the slot makes the hook single-use, and the caller runs it after mutex_ is released.
  return std::exchange(arrivalHooks_[index(method)], nullptr);
}

void RelayFaults::refuse(RelayMethod method, std::string error) {
  std::lock_guard lock(mutex_);
  // An empty error still counts as a refusal, because the optional is set; only clearRefusal
  // empties it.
  refusals_[index(method)] = std::move(error);
}

void RelayFaults::clearRefusal(RelayMethod method) {
  std::lock_guard lock(mutex_);
  refusals_[index(method)].reset();
}

std::optional<std::string> RelayFaults::refusal(RelayMethod method) const {
  std::lock_guard lock(mutex_);
  return refusals_[index(method)];
}

void RelayFaults::rejectRegistration(bool reject) {
  std::lock_guard lock(mutex_);
  rejectRegistration_ = reject;
}

bool RelayFaults::registrationRejected() const {
  std::lock_guard lock(mutex_);
  return rejectRegistration_;
}

void RelayFaults::setStreamHeaders(std::optional<StreamHeaders> headers) {
  std::lock_guard lock(mutex_);
  streamHeaders_ = std::move(headers);
}

std::optional<StreamHeaders> RelayFaults::streamHeaders() const {
  std::lock_guard lock(mutex_);
  return streamHeaders_;
}

void RelayFaults::endStreamsBeforeHeaders(std::optional<grpc::Status> status) {
  std::lock_guard lock(mutex_);
  endBeforeHeaders_ = std::move(status);
}

std::optional<grpc::Status> RelayFaults::streamEndBeforeHeaders() const {
  std::lock_guard lock(mutex_);
  return endBeforeHeaders_;
}

void RelayFaults::flood(Flood flood) {
  std::lock_guard lock(mutex_);
  // Replaces a flood not yet taken, and leaves floodWritten_ running on across floods.
  flood_ = flood;
}

std::optional<RelayFaults::Flood> RelayFaults::takeFlood() {
  std::lock_guard lock(mutex_);
  // Read and reset under one lock, so two streams opening together cannot both get the flood.
  return std::exchange(flood_, std::nullopt);
}

void RelayFaults::countFloodWritten() {
  std::lock_guard lock(mutex_);
  ++floodWritten_;
}

int RelayFaults::floodWritten() const {
  std::lock_guard lock(mutex_);
  return floodWritten_;
}

void RelayFaults::withholdStreamHeaders(bool withhold) {
  std::lock_guard lock(mutex_);
  withholdHeaders_ = withhold;
}

bool RelayFaults::streamHeadersWithheld() const {
  std::lock_guard lock(mutex_);
  return withholdHeaders_;
}

void RelayFaults::ignoreAcks(bool ignore) {
  std::lock_guard lock(mutex_);
  ignoreAcks_ = ignore;
}

bool RelayFaults::acksIgnored() const {
  std::lock_guard lock(mutex_);
  return ignoreAcks_;
}

void RelayFaults::setDownloadFault(std::optional<DownloadFault> fault) {
  std::lock_guard lock(mutex_);
  downloadFault_ = fault;
}

std::optional<RelayFaults::DownloadFault> RelayFaults::downloadFault() const {
  std::lock_guard lock(mutex_);
  return downloadFault_;
}

}  // namespace tzm::testrelay
