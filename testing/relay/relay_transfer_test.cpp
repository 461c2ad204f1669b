// Attachment transfers, share package parking and message size limits, through the stubs.
#include <gmock/gmock.h>

#include "testing/relay/relay_test_support.h"

namespace tzm::testrelay {
namespace {

using ::testing::IsEmpty;

// Adds chunk builders and blocking upload, download and cancel calls to the fixture. Users a and b
// share chan-x, while c is alone on chan-y and plays the outsider.
class RelayTransfer : public RelayFixture {
 protected:
  // The base has to run first, because it starts the relay and creates the stub that registerUser
  // needs.
  void SetUp() override {
    RelayFixture::SetUp();
    a = registerUser("user-a", {"chan-x"});
    b = registerUser("user-b", {"chan-x"});
    c = registerUser("user-c", {"chan-y"});
  }

  // A follow-up chunk with just id, position, total and data. Sender, channel and metadata are
  // expected only on the first one.
  static messaging::AttachmentChunk chunk(const std::string& transferId, std::uint32_t seq,
                                          std::uint32_t total, const std::string& data) {
    messaging::AttachmentChunk ch;
    ch.set_transferid(transferId);
    ch.set_sequencenumber(seq);
    ch.set_totalchunks(total);
    ch.set_chunkdata(data);
    return ch;
  }

  // Chunk 0 of an upload to the user's first channel, with the fields that describe the whole
  // transfer. The tests compare the fixed values after a download.
  messaging::AttachmentChunk firstChunk(const RelayUser& from, const std::string& transferId,
                                        std::uint32_t total, const std::string& data) {
    messaging::AttachmentChunk ch = chunk(transferId, 0, total, data);
    ch.set_fromrlyuserid(from.id);
    ch.set_torlychanid(from.channels[0]);
    ch.set_metadatajson(R"({"files":1})");
    ch.set_thumbnaildata("thumb");
    ch.set_totalbytes(12345);
    return ch;
  }

  // Gives the relay's error text ("" when stored); the call itself must succeed.
  std::string upload(const RelayUser& from, const std::vector<messaging::AttachmentChunk>& chunks) {
    messaging::SendResponse resp;
    auto ctx = context(&from);
    auto writer = stub->SendAttachment(ctx.get(), &resp);
    for (const auto& ch : chunks) {
      if (!writer->Write(ch)) break;  // the relay refused and ended the call
    }
    // Needed even when a write has failed or there are no chunks: the relay completes an upload
    // only once the client has ended its stream.
    writer->WritesDone();
    grpc::Status st = writer->Finish();
    EXPECT_TRUE(st.ok()) << st.error_message();
    return resp.error();
  }

  // Appends to `chunks` without clearing it, so a caller that reuses the vector has to clear it
  // first. The chunks are drained before Finish, which gives the relay's final status.
  grpc::Status download(const RelayUser& user, const std::string& transferId,
                        std::vector<messaging::AttachmentChunk>* chunks) {
    messaging::GetAttachmentRequest req;
    req.set_transferid(transferId);
    req.set_rlyuserid(user.id);
    auto ctx = context(&user);
    auto reader = stub->GetAttachment(ctx.get(), req);
    messaging::AttachmentChunk ch;
    while (reader->Read(&ch)) chunks->push_back(ch);
    return reader->Finish();
  }

  // Gives the relay's error text, which is empty when the cancel worked.
  std::string cancel(const RelayUser& user, const std::string& transferId) {
    messaging::CancelAttachmentRequest req;
    req.set_transferid(transferId);
    req.set_rlyuserid(user.id);
    messaging::SendResponse resp;
    auto ctx = context(&user);
    EXPECT_TRUE(stub->CancelAttachment(ctx.get(), req, &resp).ok());
    return resp.error();
  }

  RelayUser a, b, c;
};

TEST_F(RelayTransfer, TwoChunkUploadDownloadsIntact) {
  const std::string part0(3670016, '\x5a');  // a full 3.5 MiB chunk
  // The explicit length of 6 is needed because the data starts with a zero byte, which would
  // otherwise end the string at once. Together with the 0xff it shows that chunk data is treated
  // as raw bytes.
  const std::string part1("\x00tail\xff", 6);
  ASSERT_EQ(upload(a, {firstChunk(a, "chan-x_1700000000000", 2, part0),
                       chunk("chan-x_1700000000000", 1, 2, part1)}),
            "");

  std::vector<messaging::AttachmentChunk> got;
  ASSERT_TRUE(download(b, "chan-x_1700000000000", &got).ok());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].chunkdata(), part0);
  EXPECT_EQ(got[1].chunkdata(), part1);
  EXPECT_EQ(got[0].metadatajson(), R"({"files":1})");
  EXPECT_EQ(got[0].thumbnaildata(), "thumb");
  EXPECT_EQ(got[0].totalbytes(), 12345u);
  // The relay records only the first chunk of an upload, so the last request holds the sender even
  // though another chunk followed.
  auto first = relay.core().lastRequest<messaging::AttachmentChunk>(RelayMethod::SendAttachment);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->fromrlyuserid(), a.id);

  // The uploader may fetch its own transfer too.
  got.clear();
  EXPECT_TRUE(download(a, "chan-x_1700000000000", &got).ok());
  EXPECT_EQ(got.size(), 2u);
}

// Each case must end with an OK status and its error text in the response, since upload() itself
// checks the status.
TEST_F(RelayTransfer, MalformedUploadsAreRefusedAndStoreNothing) {
  struct Case {
    const char* name;
    std::vector<messaging::AttachmentChunk> chunks;
    const char* error;
  };
  // Sent by a, but addressed to the channel of c, where a is not a member.
  messaging::AttachmentChunk foreign = firstChunk(a, "t_1", 1, "x");
  foreign.set_torlychanid(c.channels[0]);
  // The cases stop at different points: the order check, the core's refusal when the upload
  // begins, the limit on the announced total, or the final count. With 2 of 3 chunks sent, for
  // example, the final count finds 2 instead of 3.
  const std::vector<Case> cases = {
      {"first chunk not 0", {chunk("t_1", 1, 2, "x")}, "chunks out of order"},
      {"gap", {firstChunk(a, "t_1", 3, "x"), chunk("t_1", 2, 3, "y")}, "chunks out of order"},
      {"other transfer id",
       {firstChunk(a, "t_1", 2, "x"), chunk("t_2", 1, 2, "y")},
       "chunks out of order"},
      {"more than announced",
       {firstChunk(a, "t_1", 1, "x"), chunk("t_1", 1, 1, "y")},
       "more chunks than announced"},
      {"fewer than announced",
       {firstChunk(a, "t_1", 3, "x"), chunk("t_1", 1, 3, "y")},
       "upload incomplete"},
      {"none announced", {firstChunk(a, "t_1", 0, "x")}, "more chunks than announced"},
      {"no chunks", {}, "no chunks"},
      {"channel of others", {foreign}, "not a member of this channel"},
      {"no transfer id", {firstChunk(a, "", 1, "x")}, "missing transfer id"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(upload(a, tc.chunks), tc.error);
    // Most cases use the same id, so this also makes sure that no case leaves a transfer behind
    // for the next one.
    EXPECT_FALSE(relay.core().hasTransfer("t_1"));
  }
}

TEST_F(RelayTransfer, UploadUnderTheSameIdReplacesOnlyTheUploadersOwn) {
  ASSERT_EQ(upload(a, {firstChunk(a, "t_1", 1, "old")}), "");
  ASSERT_EQ(upload(a, {firstChunk(a, "t_1", 1, "new")}), "");
  // b is a member of the channel, so it is the ownership of the id and not the membership that
  // stops this upload.
  EXPECT_EQ(upload(b, {firstChunk(b, "t_1", 1, "hijack")}),
            "transfer id belongs to another uploader");

  std::vector<messaging::AttachmentChunk> got;
  ASSERT_TRUE(download(b, "t_1", &got).ok());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].chunkdata(), "new");
}

TEST_F(RelayTransfer, OnlyTheUploaderCancelsAndOnlyMembersDownload) {
  ASSERT_EQ(upload(a, {firstChunk(a, "t_1", 1, "data")}), "");

  std::vector<messaging::AttachmentChunk> got;
  // A non-member is told that access is denied, while an unknown id is reported as not found.
  EXPECT_EQ(download(c, "t_1", &got).error_code(), grpc::StatusCode::PERMISSION_DENIED);
  EXPECT_EQ(download(b, "t_unknown", &got).error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_THAT(got, IsEmpty());

  EXPECT_EQ(cancel(b, "t_1"), "only the uploader can cancel");
  EXPECT_TRUE(relay.core().hasTransfer("t_1"));
  EXPECT_EQ(cancel(a, "t_1"), "");
  EXPECT_FALSE(relay.core().hasTransfer("t_1"));
  EXPECT_EQ(download(b, "t_1", &got).error_code(), grpc::StatusCode::NOT_FOUND);
  // A second cancel is an error and not a silent success, because the first one removed the
  // transfer.
  EXPECT_EQ(cancel(a, "t_1"), "attachment not found");
}

// Holds an upload open after the first of two chunks, cancels it from another call and then
// completes it.
TEST_F(RelayTransfer, CancelDuringAnUploadKeepsItFromBeingStored) {
  messaging::SendResponse resp;
  auto ctx = context(&a);
  auto writer = stub->SendAttachment(ctx.get(), &resp);
  ASSERT_TRUE(writer->Write(firstChunk(a, "t_1", 2, "x")));
  ASSERT_TRUE(waitFor([&] {
    return relay.core()
        .lastRequest<messaging::AttachmentChunk>(RelayMethod::SendAttachment)
        .has_value();
  }));
  // The first chunk is recorded before the upload begins; cancel until it has begun.
  std::string cancelled;
  // Until the upload has begun, cancel() returns an error text and the condition stays false. The
  // first empty answer ends the wait.
  ASSERT_TRUE(waitFor([&] { return (cancelled = cancel(a, "t_1")).empty(); }));
  // The cancel does not end the stream, so this write must still succeed. The client learns of the
  // cancel from the final response.
  ASSERT_TRUE(writer->Write(chunk("t_1", 1, 2, "y")));
  writer->WritesDone();
  ASSERT_TRUE(writer->Finish().ok());
  EXPECT_EQ(resp.error(), "attachment cancelled");
  EXPECT_FALSE(relay.core().hasTransfer("t_1"));
}

TEST_F(RelayTransfer, MessagesOfSixteenMebibytesPass) {
  MessageStreamClient sb = openStream(b);
  // The payload alone is 1024 bytes over 16 MiB, so a limit of exactly 16 MiB would fail the test.
  // The fixture's channel allows 64 MiB both ways.
  const std::string big(16 * 1024 * 1024 + 1024, '\x42');
  ASSERT_EQ(send(a, a.channels[0], big), "");
  EXPECT_EQ(sb.next().data().size(), big.size());
}

TEST_F(RelayTransfer, SharePackageParksIsFetchedWithoutRegistrationAndExpires) {
  messaging::ShareChannelRequest share;
  share.set_uuid("3f0c1a52-8a5e-4c1b-9d7e-0a1b2c3d4e5f");
  // The length of 8 keeps the trailing zero byte, which the comparison after the fetch then
  // covers.
  share.set_data(std::string("\x01sealed\x00", 8));
  share.set_expirationminutes(30);
  share.set_options(2);
  messaging::ShareChannelResponse shared;
  auto ctx = context();
  ASSERT_TRUE(stub->ShareChannel(ctx.get(), share, &shared).ok());
  EXPECT_TRUE(shared.success());

  // A client that never registered, on its own connection.
  auto stranger = messaging::MessagingService::NewStub(
      grpc::CreateChannel(relay.address(), grpc::InsecureChannelCredentials()));
  messaging::GetChannelRequest get;
  get.set_uuid(share.uuid());
  messaging::GetChannelResponse fetched;
  // A gRPC client context serves a single call, so each request gets a new one.
  ctx = context();
  ASSERT_TRUE(stranger->GetChannel(ctx.get(), get, &fetched).ok());
  EXPECT_TRUE(fetched.success());
  EXPECT_EQ(fetched.data(), share.data());

  // Moves the relay's clock instead of sleeping. After 29 of the 30 minutes the package is still
  // there.
  relay.core().advanceClock(std::chrono::minutes(29));
  ctx = context();
  ASSERT_TRUE(stranger->GetChannel(ctx.get(), get, &fetched).ok());
  EXPECT_TRUE(fetched.success());

  // Now exactly 30 minutes have passed, which already counts as expired: the lifetime does not
  // include its last instant.
  relay.core().advanceClock(std::chrono::minutes(1));
  ctx = context();
  ASSERT_TRUE(stranger->GetChannel(ctx.get(), get, &fetched).ok());
  EXPECT_FALSE(fetched.success());
  EXPECT_TRUE(fetched.data().empty());
  EXPECT_EQ(fetched.error(), "not found");
}

TEST_F(RelayTransfer, SharePackageRequestsWithoutIdDataOrLifetimeAreRefused) {
  struct Case {
    const char* id;
    const char* data;
    int minutes;
  };
  // Each case breaks one rule and keeps the other fields valid. Both 0 and -1 are tried, so a
  // check for zero alone would not pass.
  for (const Case& tc :
       {Case{"", "p", 5}, Case{"id", "", 5}, Case{"id", "p", 0}, Case{"id", "p", -1}}) {
    messaging::ShareChannelRequest share;
    share.set_uuid(tc.id);
    share.set_data(tc.data);
    share.set_expirationminutes(tc.minutes);
    messaging::ShareChannelResponse resp;
    auto ctx = context();
    ASSERT_TRUE(stub->ShareChannel(ctx.get(), share, &resp).ok());
    EXPECT_FALSE(resp.success());
    EXPECT_FALSE(resp.error().empty());
  }
  // Three of the refused requests used this id, so a miss here shows that none of them was stored
  // despite the refusal.
  messaging::GetChannelRequest get;
  get.set_uuid("id");
  messaging::GetChannelResponse fetched;
  auto ctx = context();
  ASSERT_TRUE(stub->GetChannel(ctx.get(), get, &fetched).ok());
  EXPECT_FALSE(fetched.success());
}

}  // namespace
}  // namespace tzm::testrelay
