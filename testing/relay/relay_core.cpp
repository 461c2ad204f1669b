/*
 * Keeps a message relay's whole state in memory and answers the relay's calls from it, with extra
 * methods that let tests inspect, disturb and wait on that state. A client registers first and
 * gets a numeric user id, perhaps a token, and channel ids; the later calls that name such an id
 * go through authenticate(). Sent messages are numbered, put in each recipient's queue and pushed
 * to that user's open stream, and they stay queued until they are acknowledged or marked
 * delivered. One mutex guards the maps and counters, and private helpers such as changed(),
 * authenticate(), channelFor() and enqueue() expect the caller to hold it. Most state changes end
 * in changed(), which wakes tests blocked in waitFor().
 */
#include "testing/relay/relay_core.h"

#include <algorithm>
#include <random>
#include <set>

namespace tzm::testrelay {

namespace {

// Random bytes in a token; each is written as two hex digits, so a token has 64 characters.
constexpr std::size_t kTokenBytes = 32;
// Longest pause between two checks in waitFor() when nothing in the relay changes.
constexpr std::chrono::milliseconds kRecheck{20};

std::string freshToken() {
  static const char* digits = "0123456789abcdef";
  std::random_device random;
  std::string token;
  token.reserve(kTokenBytes * 2);
  for (std::size_t i = 0; i < kTokenBytes; ++i) {
    // Only the low eight bits of each draw are used: 0x3f, for example, becomes the digits "3" and
    // "f".
    auto b = static_cast<unsigned>(random()) & 0xffu;
    token += digits[b >> 4];
    token += digits[b & 0xf];
  }
  return token;
}

// Constant time in the token's length: a timing side channel must not reveal a prefix.
bool sameToken(const std::string& expected, const std::string& given) {
  // The loop below indexes both strings by the length of the first, so unequal lengths must leave
  // here.
  if (expected.size() != given.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Gathers the differing bits of all positions instead of stopping at the first mismatch; diff
    // stays 0 only if every byte matches.
    diff |= static_cast<unsigned char>(expected[i] ^ given[i]);
  }
  return diff == 0;
}

MemberMetadata metadataOf(const messaging::ChannelSubscription& sub) {
  return MemberMetadata{sub.usermetadata(), sub.adminmetadata()};
}

}  // namespace

// The two settings are independent: issueTokens decides whether registration hands out user
// tokens, and an empty accessToken switches off the access check in registerClient() and
// knockKnock().
RelayCore::RelayCore(bool issueTokens, std::string accessToken)
    : issueTokens_(issueTokens), accessToken_(std::move(accessToken)) {}

// Call with mutex_ held. The counter lets waitFor() notice a change that came before it began to
// sleep, when the notification alone would be lost.
void RelayCore::changed() {
  ++generation_;
  changedCv_.notify_all();
}

// Finds the user and checks the token, with mutex_ held by the caller. A user whose stored token
// is empty, as when tokens are not issued, is accepted with any token or none. On refusal *user is
// left untouched; on success it points into users_, so use it only under the same lock.
grpc::Status RelayCore::authenticate(std::uint32_t userId, const std::optional<std::string>& token,
                                     User** user) {
  const auto refuse = [this](const char* why) {
    // Refusals are counted and announced too, so a test can wait for refusedCount() to rise.
    ++refused_;
    changed();
    return grpc::Status(grpc::StatusCode::UNAUTHENTICATED, why);
  };
  auto it = users_.find(userId);
  if (it == users_.end()) return refuse("unknown relay user");
  if (!it->second.token.empty() && !(token && sameToken(it->second.token, *token))) {
    return refuse("missing or wrong relay token");
  }
  *user = &it->second;
  return grpc::Status::OK;
}

// Returns the id of an identifier, making the channel on first sight. Everyone who names the same
// identifier gets the same id, which is how separate clients meet in one channel. The entries in
// channelIds_ and channels_ are made together, so an id found in the first has a channel in the
// second.
std::uint32_t RelayCore::channelFor(const std::string& identifier) {
  auto [it, added] = channelIds_.try_emplace(identifier, nextChannelId_);
  if (added) {
    channels_[nextChannelId_].identifier = identifier;
    ++nextChannelId_;
  }
  return it->second;
}

// Queues first and pushes second, so a user without a stream gets the message from openStream()
// later. Pushing does not take it off the queue; only markDelivered() or ackMessages() does. at()
// throws for an unknown user, so callers pass ids of channel members, who have been registered.
void RelayCore::enqueue(std::uint32_t userId, const messaging::Message& message) {
  User& user = users_.at(userId);
  user.queue[message.serverseq()] = message;
  if (user.stream != nullptr) user.stream->push(message, MessageSink::Kind::Live);
}

// Registers a user or registers it again. The same uuid keeps its numeric id, queue and open
// stream, but the token is replaced, so with tokens issued an earlier one stops working. Bad input
// and a wrong access token both return a response without success set; only the latter counts as
// refused.
messaging::RegisterResponse RelayCore::registerClient(const messaging::RegisterRequest& req) {
  messaging::RegisterResponse resp;
  bool valid = !req.useruuid().empty();
  // All identifiers are checked before anything is stored, so a rejected request leaves no
  // half-made user or channel.
  for (const auto& sub : req.channelsubscriptions()) valid = valid && !sub.uuid().empty();
  if (!valid) return resp;  // success false

  std::lock_guard lock(mutex_);
  if (!accessToken_.empty() && !sameToken(accessToken_, req.authtoken())) {
    ++refused_;
    changed();
    return resp;
  }
  auto [idIt, added] = userIds_.try_emplace(req.useruuid(), nextUserId_);
  if (added) ++nextUserId_;
  const std::uint32_t id = idIt->second;
  User& user = users_[id];
  user.uuid = req.useruuid();
  user.token = issueTokens_ ? freshToken() : std::string();

  // A registration states every channel the client routes through this relay.
  std::set<std::uint32_t> listed;
  // Ids are returned in the order of the request, so the client can match them by position; an
  // identifier listed twice yields its id twice.
  for (const auto& sub : req.channelsubscriptions()) {
    const std::uint32_t chan = channelFor(sub.uuid());
    channels_[chan].members[id] = metadataOf(sub);
    listed.insert(chan);
    resp.add_channels(chan);
  }
  // Leaves the channels missing from the request: a member of 1 and 2 that registers again with
  // only 2 is dropped from 1. Messages already queued from channel 1 stay queued.
  for (auto& [chanId, chan] : channels_) {
    if (!listed.count(chanId)) chan.members.erase(id);
  }

  resp.set_success(true);
  resp.set_token(user.token);
  resp.set_relayclientid(id);
  changed();
  return resp;
}

// Tells a client whether the relay would accept it. A wrong access token, or an unknown user when
// no access token is configured, gives an OK status with success false. A known user must also
// pass the user token check, whose failure is an UNAUTHENTICATED status instead.
grpc::Status RelayCore::knockKnock(const messaging::KnockKnockRequest& req,
                                   const std::optional<std::string>& token,
                                   messaging::KnockKnockResponse* resp) {
  std::lock_guard lock(mutex_);
  const bool accessChecked = !accessToken_.empty();
  if (accessChecked && !sameToken(accessToken_, req.token())) {
    ++refused_;
    changed();
    resp->set_success(false);
    resp->set_message("wrong access token");
    return grpc::Status::OK;
  }
  auto it = userIds_.find(req.useruuid());
  // With an access token configured, having matched it is enough, so a client that has not
  // registered yet gets success as well.
  if (it == userIds_.end() && !accessChecked) {
    resp->set_success(false);
    resp->set_message("unknown user");
    return grpc::Status::OK;
  }
  if (it != userIds_.end()) {
    User* user = nullptr;
    if (grpc::Status st = authenticate(it->second, token, &user); !st.ok()) return st;
  }
  resp->set_success(true);
  resp->set_message("ok");
  resp->set_timestamp(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count());
  return grpc::Status::OK;
}

// Fans a message out to every member but its sender. A bad token fails the call itself, while an
// unknown channel or a missing membership travels in the response's error under an OK status, so
// callers must look at both.
grpc::Status RelayCore::sendMessage(const messaging::Message& msg,
                                    const std::optional<std::string>& token,
                                    messaging::SendResponse* resp) {
  std::lock_guard lock(mutex_);
  User* sender = nullptr;
  if (grpc::Status st = authenticate(msg.fromrlyuserid(), token, &sender); !st.ok()) return st;
  auto chan = channels_.find(msg.torlychanid());
  if (chan == channels_.end()) {
    resp->set_error("unknown channel");
    return grpc::Status::OK;
  }
  if (!chan->second.members.count(msg.fromrlyuserid())) {
    resp->set_error("not a member of this channel");
    return grpc::Status::OK;
  }
  messaging::Message stored = msg;
  // The number is taken only after the checks pass, so refused messages use none. One counter
  // serves all channels, so a single user's queue can have gaps, such as 4 then 7, but its numbers
  // still rise.
  stored.set_serverseq(++lastSeq_);
  // All recipients get the same sequence number, because the copy is numbered once before the
  // loop.
  for (const auto& [memberId, meta] : chan->second.members) {
    if (memberId != msg.fromrlyuserid()) enqueue(memberId, stored);
  }
  changed();
  return grpc::Status::OK;
}

// Delivers to one named member; sender and recipient must both belong to the channel. It draws on
// the same sequence counter as sendMessage(), so both kinds share one order in the recipient's
// queue.
grpc::Status RelayCore::sendMessageOne(const messaging::MessageOne& msg,
                                       const std::optional<std::string>& token,
                                       messaging::SendResponse* resp) {
  std::lock_guard lock(mutex_);
  User* sender = nullptr;
  if (grpc::Status st = authenticate(msg.fromrlyuserid(), token, &sender); !st.ok()) return st;
  auto chan = channels_.find(msg.torlychanid());
  if (chan == channels_.end()) {
    resp->set_error("unknown channel");
    return grpc::Status::OK;
  }
  if (!chan->second.members.count(msg.fromrlyuserid())) {
    resp->set_error("not a member of this channel");
    return grpc::Status::OK;
  }
  if (!chan->second.members.count(msg.torlyuserid())) {
    resp->set_error("recipient is not a member of this channel");
    return grpc::Status::OK;
  }
  // The recipient's stream carries Message records; a message for one member has no options.
  messaging::Message stored;
  stored.set_fromrlyuserid(msg.fromrlyuserid());
  stored.set_torlychanid(msg.torlychanid());
  stored.set_data(msg.data());
  stored.set_serverseq(++lastSeq_);
  stored.set_senderuuid(msg.senderuuid());
  stored.set_sendercounter(msg.sendercounter());
  enqueue(msg.torlyuserid(), stored);
  changed();
  return grpc::Status::OK;
}

// Attaches a sink as the user's stream, sends headers, then replays the queue. It all happens
// under one lock, so a message sent meanwhile comes after the replay and is neither missed nor
// pushed twice. Sinks are called with mutex_ held, so they must not wait for another thread that
// needs this object.
grpc::Status RelayCore::openStream(std::uint32_t userId, const std::optional<std::string>& token,
                                   MessageSink* sink, const std::optional<StreamHeaders>& headers) {
  std::lock_guard lock(mutex_);
  User* user = nullptr;
  if (grpc::Status st = authenticate(userId, token, &user); !st.ok()) return st;
  // Opening again with the same sink must not end it, hence the second test.
  if (user->stream != nullptr && user->stream != sink) {
    user->stream->end(grpc::Status::OK);  // one stream per user: the newer one wins
  }
  user->stream = sink;

  // The queue is ordered by sequence, so its last key is the newest: with 4 and 7 queued, the
  // headers say count 2 and last sequence 7. An empty queue reports 0.
  const std::uint64_t lastStored = user->queue.empty() ? 0 : user->queue.rbegin()->first;
  // Headers given by the caller replace the whole default set; they are not merged with it.
  sink->open(headers ? *headers
                     : StreamHeaders{{kTotalCountHeader, std::to_string(user->queue.size())},
                                     {kLastSeqHeader, std::to_string(lastStored)},
                                     {kRelayIdHeader, std::to_string(userId)}});
  for (const auto& [seq, msg] : user->queue) sink->push(msg, MessageSink::Kind::Stored);
  changed();
  return grpc::Status::OK;
}

// Searches by sink, not by user, so the late close of a stream that a newer one has replaced
// leaves the newer one attached.
void RelayCore::closeStream(MessageSink* sink) {
  std::lock_guard lock(mutex_);
  for (auto& [id, user] : users_) {
    if (user.stream == sink) user.stream = nullptr;
  }
  changed();
}

// Removes just this one message, unlike ackMessages(), which clears everything up to a number. An
// unknown user or sequence changes no queue.
void RelayCore::markDelivered(std::uint32_t userId, std::uint64_t seq) {
  std::lock_guard lock(mutex_);
  auto it = users_.find(userId);
  if (it != users_.end()) it->second.queue.erase(seq);
  changed();
}

grpc::Status RelayCore::ackMessages(const messaging::AckRequest& req,
                                    const std::optional<std::string>& token,
                                    messaging::AckResponse* resp) {
  std::lock_guard lock(mutex_);
  User* user = nullptr;
  if (grpc::Status st = authenticate(req.rlyuserid(), token, &user); !st.ok()) return st;
  auto& queue = user->queue;
  // upper_bound makes the acknowledged number inclusive: with 3, 5 and 9 queued, an ack of 5
  // clears 3 and 5 and reports 2. An ack below the first number clears nothing and still succeeds.
  const auto end = queue.upper_bound(req.lastseq());
  // Counted before the erase, which invalidates these iterators.
  const auto cleared = static_cast<std::uint32_t>(std::distance(queue.begin(), end));
  queue.erase(queue.begin(), end);
  lastAck_ = AckRecord{req.rlyuserid(), req.lastseq()};
  resp->set_success(true);
  resp->set_clearedcount(cleared);
  changed();
  return grpc::Status::OK;
}

// Checks an upload by its first chunk and opens a record for it. A failed token check comes back
// as the status; other refusals fill *refusal under an OK status, and *uploadId is then not set.
// Later steps use the upload id, since several uploads may carry the same transfer id.
grpc::Status RelayCore::beginUpload(const messaging::AttachmentChunk& first,
                                    const std::optional<std::string>& token,
                                    std::uint64_t* uploadId, std::string* refusal) {
  std::lock_guard lock(mutex_);
  User* user = nullptr;
  if (grpc::Status st = authenticate(first.fromrlyuserid(), token, &user); !st.ok()) return st;
  auto chan = channels_.find(first.torlychanid());
  if (first.transferid().empty()) {
    *refusal = "missing transfer id";
  } else if (chan == channels_.end() || !chan->second.members.count(first.fromrlyuserid())) {
    *refusal = "not a member of this channel";
  } else {
    *uploadId = nextUploadId_++;
    uploads_[*uploadId] = Upload{first.transferid(), first.fromrlyuserid(), first.torlychanid()};
  }
  return grpc::Status::OK;
}

// Publishes the collected chunks as a stored transfer and returns an empty string, or returns the
// reason for refusing. Once found, the upload's record is gone whatever the outcome, so an id can
// be finished only once.
std::string RelayCore::finishUpload(std::uint64_t uploadId,
                                    std::vector<messaging::AttachmentChunk> chunks) {
  std::lock_guard lock(mutex_);
  auto it = uploads_.find(uploadId);
  if (it == uploads_.end()) return "upload not begun";
  // A copy, because the next line destroys the entry.
  const Upload upload = it->second;
  uploads_.erase(it);
  if (upload.cancelled) return "attachment cancelled";
  auto stored = transfers_.find(upload.transferId);
  if (stored != transfers_.end() && stored->second->uploader != upload.uploader) {
    return "transfer id belongs to another uploader";
  }
  // Built as a new object rather than by editing the stored one, so a download that holds the old
  // transfer keeps reading its own chunks.
  auto transfer = std::make_shared<StoredTransfer>();
  transfer->uploader = upload.uploader;
  transfer->channelId = upload.channelId;
  transfer->chunks = std::move(chunks);
  transfers_[upload.transferId] = std::move(transfer);  // a new upload replaces the old one
  changed();
  return {};
}

// Forgets an upload that will not be finished; an id that is already gone is ignored.
void RelayCore::dropUpload(std::uint64_t uploadId) {
  std::lock_guard lock(mutex_);
  uploads_.erase(uploadId);
}

// Hands out shared ownership, so the caller can send the chunks without the lock, even if the
// transfer is cancelled or replaced meanwhile. Current channel members may fetch, and so may the
// uploader after leaving the channel.
grpc::Status RelayCore::fetchTransfer(const messaging::GetAttachmentRequest& req,
                                      const std::optional<std::string>& token,
                                      std::shared_ptr<const StoredTransfer>* transfer) {
  std::lock_guard lock(mutex_);
  User* user = nullptr;
  if (grpc::Status st = authenticate(req.rlyuserid(), token, &user); !st.ok()) return st;
  auto it = transfers_.find(req.transferid());
  if (it == transfers_.end()) return {grpc::StatusCode::NOT_FOUND, "attachment not found"};
  auto chan = channels_.find(it->second->channelId);
  const bool member = chan != channels_.end() && chan->second.members.count(req.rlyuserid());
  if (!member && it->second->uploader != req.rlyuserid()) {
    return {grpc::StatusCode::PERMISSION_DENIED, "not a member of this channel"};
  }
  *transfer = it->second;
  return grpc::Status::OK;
}

// Covers both stages of a transfer: uploads still running and the stored result. Only the
// uploader's own are affected.
grpc::Status RelayCore::cancelTransfer(const messaging::CancelAttachmentRequest& req,
                                       const std::optional<std::string>& token,
                                       messaging::SendResponse* resp) {
  std::lock_guard lock(mutex_);
  User* user = nullptr;
  if (grpc::Status st = authenticate(req.rlyuserid(), token, &user); !st.ok()) return st;
  bool found = false;
  for (auto& [id, upload] : uploads_) {
    if (upload.transferId == req.transferid() && upload.uploader == req.rlyuserid()) {
      // Flagged rather than erased, so finishUpload() can tell the uploader that it was cancelled.
      upload.cancelled = true;
      found = true;
    }
  }
  auto stored = transfers_.find(req.transferid());
  if (stored != transfers_.end()) {
    if (stored->second->uploader != req.rlyuserid()) {
      resp->set_error("only the uploader can cancel");
      return grpc::Status::OK;
    }
    transfers_.erase(stored);
    found = true;
  }
  if (!found) resp->set_error("attachment not found");
  changed();
  return grpc::Status::OK;
}

// Adds memberships and keeps the existing ones, where registerClient() drops those not listed.
// Naming a channel the user is already in overwrites its metadata.
grpc::Status RelayCore::registerMoreChannels(const messaging::RegisterMoreChannelsRequest& req,
                                             const std::optional<std::string>& token,
                                             messaging::RegisterMoreChannelsResponse* resp) {
  std::lock_guard lock(mutex_);
  User* user = nullptr;
  if (grpc::Status st = authenticate(req.relayclientid(), token, &user); !st.ok()) return st;
  // A separate first pass, so that one empty identifier rejects the request before any channel is
  // joined.
  for (const auto& sub : req.channelsubscriptions()) {
    if (sub.uuid().empty()) {
      resp->set_error("empty channel identifier");
      return grpc::Status::OK;
    }
  }
  for (const auto& sub : req.channelsubscriptions()) {
    const std::uint32_t chan = channelFor(sub.uuid());
    channels_[chan].members[req.relayclientid()] = metadataOf(sub);
    resp->add_channelids(chan);
  }
  resp->set_success(true);
  changed();
  return grpc::Status::OK;
}

// Ends the caller's membership only. The channel and its id remain even with no members left, so
// joining again by the same identifier gives the same id.
grpc::Status RelayCore::removeChannel(const messaging::RemoveChannelRequest& req,
                                      const std::optional<std::string>& token,
                                      messaging::RemoveChannelResponse* resp) {
  std::lock_guard lock(mutex_);
  User* user = nullptr;
  if (grpc::Status st = authenticate(req.rlyuserid(), token, &user); !st.ok()) return st;
  auto id = channelIds_.find(req.channeluuid());
  if (id == channelIds_.end()) {
    resp->set_error("unknown channel");
    return grpc::Status::OK;
  }
  if (channels_[id->second].members.erase(req.rlyuserid()) == 0) {
    resp->set_error("not a member of this channel");
    return grpc::Status::OK;
  }
  resp->set_success(true);
  changed();
  return grpc::Status::OK;
}

grpc::Status RelayCore::updateChannel(const messaging::UpdateChannelRequest& req,
                                      const std::optional<std::string>& token,
                                      messaging::UpdateChannelResponse* resp) {
  std::lock_guard lock(mutex_);
  User* user = nullptr;
  if (grpc::Status st = authenticate(req.relayclientid(), token, &user); !st.ok()) return st;
  auto chan = channels_.find(req.channelid());
  if (chan == channels_.end()) {
    resp->set_error("unknown channel");
    return grpc::Status::OK;
  }
  auto member = chan->second.members.find(req.relayclientid());
  if (member == chan->second.members.end()) {
    resp->set_error("not a member of this channel");
    return grpc::Status::OK;
  }
  // Replaces both metadata fields at once; a field left empty in the request clears the stored
  // value.
  member->second = MemberMetadata{req.usermetadata(), req.adminmetadata()};
  resp->set_success(true);
  changed();
  return grpc::Status::OK;
}

// Parks a package under its id for a number of minutes, without asking for a token. Parking again
// under the same id replaces both the data and the expiry.
messaging::ShareChannelResponse RelayCore::shareChannel(const messaging::ShareChannelRequest& req) {
  messaging::ShareChannelResponse resp;
  if (req.uuid().empty()) {
    resp.set_error("missing package id");
  } else if (req.data().empty()) {
    resp.set_error("empty package");
  } else if (req.expirationminutes() <= 0) {
    resp.set_error("expiration must be at least one minute");
  } else {
    std::lock_guard lock(mutex_);
    packages_[req.uuid()] =
        ParkedPackage{req.data(), now() + std::chrono::minutes(req.expirationminutes())};
    resp.set_success(true);
    changed();
  }
  return resp;
}

// Reading does not use a package up; it can be fetched until it expires. Expired ones are erased
// here, on lookup, and answer just like an id that was never parked. The exact moment of expiry
// already counts as expired.
messaging::GetChannelResponse RelayCore::getChannel(const messaging::GetChannelRequest& req) {
  messaging::GetChannelResponse resp;
  std::lock_guard lock(mutex_);
  auto it = packages_.find(req.uuid());
  if (it != packages_.end() && now() >= it->second.expiresAt) {
    packages_.erase(it);
    it = packages_.end();
  }
  if (it == packages_.end()) {
    resp.set_error("not found");
    return resp;
  }
  resp.set_success(true);
  resp.set_data(it->second.data);
  return resp;
}

void RelayCore::countCall(RelayMethod method) {
  std::lock_guard lock(mutex_);
  ++calls_[static_cast<std::size_t>(method)];
  changed();
}

// Keeps only the latest request of each method, as serialized bytes. Serializing happens before
// locking to keep the lock short. No change is announced, so a waitFor() on these bytes may notice
// them only at its next periodic check.
void RelayCore::recordRequest(RelayMethod method, const google::protobuf::Message& request) {
  std::string bytes = request.SerializeAsString();
  std::lock_guard lock(mutex_);
  lastRequests_[static_cast<std::size_t>(method)] = std::move(bytes);
}

void RelayCore::countDownloadChunk() {
  std::lock_guard lock(mutex_);
  ++downloadChunksSent_;
  changed();
}

int RelayCore::downloadChunksSent() const {
  std::lock_guard lock(mutex_);
  return downloadChunksSent_;
}

int RelayCore::callCount(RelayMethod method) const {
  std::lock_guard lock(mutex_);
  return calls_[static_cast<std::size_t>(method)];
}

int RelayCore::refusedCount() const {
  std::lock_guard lock(mutex_);
  return refused_;
}

std::optional<std::string> RelayCore::lastRequestBytes(RelayMethod method) const {
  std::lock_guard lock(mutex_);
  return lastRequests_[static_cast<std::size_t>(method)];
}

std::optional<AckRecord> RelayCore::lastAck() const {
  std::lock_guard lock(mutex_);
  return lastAck_;
}

std::optional<std::uint32_t> RelayCore::userId(const std::string& userUuid) const {
  std::lock_guard lock(mutex_);
  auto it = userIds_.find(userUuid);
  if (it == userIds_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::uint32_t> RelayCore::channelId(const std::string& identifier) const {
  std::lock_guard lock(mutex_);
  auto it = channelIds_.find(identifier);
  if (it == channelIds_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::uint32_t> RelayCore::members(std::uint32_t channelId) const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint32_t> out;
  auto it = channels_.find(channelId);
  if (it != channels_.end()) {
    for (const auto& [id, meta] : it->second.members) out.push_back(id);
  }
  return out;
}

std::optional<MemberMetadata> RelayCore::memberMetadata(std::uint32_t channelId,
                                                        std::uint32_t userId) const {
  std::lock_guard lock(mutex_);
  auto chan = channels_.find(channelId);
  if (chan == channels_.end()) return std::nullopt;
  auto member = chan->second.members.find(userId);
  if (member == chan->second.members.end()) return std::nullopt;
  return member->second;
}

std::vector<std::uint64_t> RelayCore::queuedSeqs(std::uint32_t userId) const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint64_t> out;
  auto it = users_.find(userId);
  if (it != users_.end()) {
    for (const auto& [seq, msg] : it->second.queue) out.push_back(seq);
  }
  return out;
}

bool RelayCore::hasStream(std::uint32_t userId) const {
  std::lock_guard lock(mutex_);
  auto it = users_.find(userId);
  return it != users_.end() && it->second.stream != nullptr;
}

bool RelayCore::hasTransfer(const std::string& transferId) const {
  std::lock_guard lock(mutex_);
  return transfers_.count(transferId) > 0;
}

// Pushes straight to the open stream, past the queue and the numbering: the message keeps the
// sequence it came with and is not replayed later. Returns false if the user is unknown or has no
// stream.
bool RelayCore::injectMessage(std::uint32_t userId, const messaging::Message& message) {
  std::lock_guard lock(mutex_);
  auto it = users_.find(userId);
  if (it == users_.end() || it->second.stream == nullptr) return false;
  it->second.stream->push(message, MessageSink::Kind::Injected);
  return true;
}

// The counterpart of injectMessage(): it numbers and stores a message but does not push it, so
// even a connected user sees it only when a stream is next opened. An unknown user id gets an
// entry made for it.
std::uint64_t RelayCore::queueMessage(std::uint32_t userId, messaging::Message message) {
  std::lock_guard lock(mutex_);
  message.set_serverseq(++lastSeq_);
  users_[userId].queue[message.serverseq()] = message;
  changed();
  return message.serverseq();
}

// Ends every open stream with the given status and returns how many there were. Queues are kept,
// so a client that reconnects gets its undelivered messages again.
int RelayCore::closeAllStreams(const grpc::Status& status) {
  std::lock_guard lock(mutex_);
  int closed = 0;
  for (auto& [id, user] : users_) {
    if (user.stream == nullptr) continue;
    user.stream->end(status);
    user.stream = nullptr;
    ++closed;
  }
  changed();
  return closed;
}

// Only moves the offset; no package is swept here. The timestamp in knockKnock() and the deadlines
// in waitFor() read the system and steady clocks directly, so they do not shift.
void RelayCore::advanceClock(std::chrono::minutes by) {
  std::lock_guard lock(mutex_);
  clockOffset_ += by;
  changed();
}

// Returns true as soon as the condition holds, or false once the timeout has passed. The condition
// is tried at least once, even with a zero timeout, and once more after the deadline. With 50 ms
// and no changes it runs at about 0, 20, 40 and 50 ms.
bool RelayCore::waitFor(const std::function<bool()>& condition,
                        std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    std::uint64_t seen = 0;
    {
      std::lock_guard lock(mutex_);
      // Read before the condition is tried: a change that lands between the check and the wait
      // makes generation_ differ from seen, so the wait returns at once.
      seen = generation_;
    }
    // Runs without the lock, because conditions usually call accessors such as callCount(), which
    // take it themselves.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Also re-check now and then: a condition may watch state outside the relay (a client's).
    const auto wake = std::min(deadline, std::chrono::steady_clock::now() + kRecheck);
    std::unique_lock lock(mutex_);
    changedCv_.wait_until(lock, wake, [&] { return generation_ != seen; });
  }
}

}  // namespace tzm::testrelay
