// Channel membership on a live relay and share packages parked on the share relay, through the
// loopback relay: what changes in delivery, what each call sends, every failure text, and what
// the relay and the log get to see of channel uuids and invite codes.
#include <grpcpp/create_channel.h>

#include <QRegularExpression>

#include "tessamir_core/relay/grpc_service_text.h"
#include "tessamir_core/relay/relay_channel_id.h"
#include "tessamir_core/share/share_park.h"
#include "tessamir_core/share/share_pkg.h"
#include "testing/relay_client/grpc_service_test_support.h"

namespace tzm::relaytest {
namespace {

using ::testing::ElementsAre;

// Runs GrpcService against an in-process test relay and checks three sides of each call: the text
// or ids returned, the request the relay recorded, and the lines captured from the log. Membership
// tests use clients registered through connect(), while share tests use a ShareClient that never
// registers and is pointed at the test relay by a ShareRelayOverride. Faults set on the relay
// produce refusals, status errors and stalls. The ids below also serve as search terms for showing
// that no uuid or invite code reaches the log.
const QString kX = QStringLiteral("1a7c3e55-0f2b-4d6e-8a90-b1c2d3e4f501");
const QString kY = QStringLiteral("2b8d4f66-1a3c-4e7f-9ba1-c2d3e4f5a602");
const QString kZ = QStringLiteral("3c9e5a77-2b4d-4f80-8cb2-d3e4f5a6b703");
// Written in lower case on purpose of the fetch test, which asks for the same package with the
// upper-case form.
const QString kCode = QStringLiteral("5d0f6b88-3c5e-4a91-9dc3-e4f5a6b7c804");

// The first flag is the admin switch and the second the user's own; tests give them different
// values where a swap must show.
ChannelData withNotify(const QString& uuid, bool admin, bool user, std::optional<QString> alias) {
  ChannelData c = makeChannel(uuid, QStringLiteral("Family chat"));
  c.notifyEnable = admin;
  c.notifyEnabledUser = user;
  c.notifyAlias = std::move(alias);
  return c;
}

// Looks the channel up by its derived id, the only form the relay is given. Returns 0 for a
// channel the relay does not know.
std::uint32_t relayIdOf(testrelay::TestRelay& relay, const QString& uuid) {
  return relay.core().channelId(relayChannelId(uuid).toStdString()).value_or(0);
}

// A client of the share relay as the share actions make it: around createGlobalRelay's record,
// never registered.
struct ShareClient {
  // The relay record must be in owner before GrpcService is built around it. createGlobalRelay()
  // is called here, so a test's ShareRelayOverride has to exist before the ShareClient does.
  explicit ShareClient(GrpcServiceTimings timings = {}) {
    owner.relay = SharePkgData::createGlobalRelay();
    rpc = std::make_unique<GrpcService>(owner, timings);
  }
  // Closes the client and waits until it has settled, so no call is still running when the members
  // go away.
  ~ShareClient() {
    QCoro::waitFor(rpc->close());
    EXPECT_TRUE(waitUntil([this] { return rpc->settled(); }));
  }
  // Declared before rpc so that it is destroyed after it: the service is built on this owner.
  FakeOwner owner;
  std::unique_ptr<GrpcService> rpc;
};

class GrpcServiceChannels : public ::testing::Test {
 protected:
  // A start that yields 0 ends the test here, before a client tries to reach the relay.
  void SetUp() override { ASSERT_NE(relay.start(), 0); }

  // Searches the lines captured so far, so it belongs at the end of a test. Ignoring case also
  // catches an id that was logged in upper case.
  void expectNoSecretsLogged(const QList<QString>& secrets) {
    for (const LogLine& line : log.lines()) {
      for (const QString& secret : secrets) {
        EXPECT_FALSE(line.message.contains(secret, Qt::CaseInsensitive))
            << line.message.toStdString();
      }
    }
  }

  testrelay::TestRelay relay;
  CapturedLog log;
};

// Follows two members of one channel through joining, leaving and changing settings, and judges
// the effect by what the relay delivers and stores, not just by the return values.
TEST_F(GrpcServiceChannels, MembershipCallsChangeWhatTheRelayDelivers) {
  TestClient a(relay, QStringLiteral("a"), {makeChannel(kX)});
  TestClient b(relay, QStringLiteral("b"), {makeChannel(kX)});
  ASSERT_TRUE(a.connect());
  ASSERT_TRUE(b.connect());

  const RegisterMoreChannelsOutcome added =
      QCoro::waitFor(a.rpc->registerMoreChannels({makeChannel(kY), makeChannel(kZ)}));
  ASSERT_EQ(added.error, std::nullopt);
  ASSERT_EQ(added.channelIds.size(), 2);
  EXPECT_EQ(added.channelIds[0], relayIdOf(relay, kY)) << "ids come back in request order";
  EXPECT_EQ(added.channelIds[1], relayIdOf(relay, kZ));
  EXPECT_EQ(
      log.count(LogLevel::info,
                QStringLiteral("[GRPC] registerMoreChannels() success: 2 channels registered")),
      1);
  // b joins the channel a has just added and must get the same number: the id belongs to the
  // channel, not to the member.
  const RegisterMoreChannelsOutcome joined =
      QCoro::waitFor(b.rpc->registerMoreChannels({makeChannel(kY)}));
  ASSERT_EQ(joined.error, std::nullopt);
  ASSERT_THAT(joined.channelIds, ElementsAre(added.channelIds[0]));

  // Sends as the given client, using the user id its owner holds, and waits for the call to end,
  // so consecutive sends keep their order.
  const auto sendOn = [](TestClient& from, qint64 channelId, const QByteArray& data) {
    RelayMsgData msg(1, data, 0, -1, 1, QStringLiteral("member"));
    msg.setRelayUserId(from.owner.userId);
    msg.setRelayChanId(channelId);
    return QCoro::waitFor(from.rpc->sendMessage(msg));
  };
  ASSERT_EQ(sendOn(a, added.channelIds[0], "on y"), std::nullopt);
  // Delivery runs apart from the send call, so a finished send does not yet mean that b has the
  // message.
  ASSERT_TRUE(waitUntil([&] { return b.owner.messages.size() == 1; }));
  EXPECT_EQ(b.owner.messages[0].data(), "on y");

  // b leaves y: what a sends there no longer reaches b, while x still does.
  ASSERT_EQ(QCoro::waitFor(b.rpc->removeChannel(kY)), std::nullopt);
  EXPECT_EQ(relay.core()
                .lastRequest<messaging::RemoveChannelRequest>(RelayMethod::RemoveChannel)
                ->channeluuid(),
            relayChannelId(kY).toStdString());
  // No pause is needed to show that nothing arrived. The message on y is sent before the one on x,
  // so if b still got it, it would take index 1 and the check for "on x" would fail.
  ASSERT_EQ(sendOn(a, added.channelIds[0], "y after b left"), std::nullopt);
  ASSERT_EQ(sendOn(a, a.channelIds[0], "on x"), std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return b.owner.messages.size() == 2; }));
  EXPECT_EQ(b.owner.messages[1].data(), "on x");
  // Leaving twice is not quietly accepted: the second call returns the relay's own refusal.
  EXPECT_EQ(QCoro::waitFor(b.rpc->removeChannel(kY)), "not a member of this channel");

  // b's notification settings for x change at the relay.
  ChannelData quiet = withNotify(kX, true, false, QStringLiteral("Bee"));
  // Admin true and user false differ, so the checks below would notice if the two switches were
  // exchanged on the way.
  ASSERT_EQ(QCoro::waitFor(b.rpc->updateChannel(b.channelIds[0], quiet)), std::nullopt);
  const std::optional<testrelay::MemberMetadata> meta =
      relay.core().memberMetadata(b.channelIds[0], b.id());
  ASSERT_TRUE(meta);
  EXPECT_FALSE(meta->user.notificationenabled());
  EXPECT_EQ(meta->user.alias(), "Bee");
  EXPECT_TRUE(meta->admin.notificationallowed());
  // 9999 fits the wire type, so unlike a negative id it reaches the relay and the relay answers.
  EXPECT_EQ(QCoro::waitFor(b.rpc->updateChannel(9999, quiet)), "unknown channel");

  // Relays never learn a channel uuid.
  for (const QString& uuid : {kX, kY, kZ}) {
    // The same lookup with the derived id succeeds in relayIdOf(), so an empty result here means
    // that the plain uuid is unknown to the relay.
    EXPECT_FALSE(relay.core().channelId(uuid.toStdString()));
  }
  expectNoSecretsLogged({kX, kY, kZ});
  // Exactly one line, although b left y twice: the refused attempt must not be logged as a
  // success.
  EXPECT_EQ(log.count(LogLevel::info,
                      QStringLiteral("[GRPC] removeChannel() success: ") + Zlog::fingerprint(kY)),
            1);
}

// With both switches off, registration leaves the alias out, while registerMoreChannels and
// updateChannel send it in both metadata parts. The same settings go through all three calls so
// that only the call differs.
TEST_F(GrpcServiceChannels, MembershipChangesSendTheMembersAliasWhereRegistrationMayNot) {
  const ChannelData channel = withNotify(kX, false, false, QStringLiteral("Ann"));
  TestClient a(relay, QStringLiteral("a"), {channel});
  ASSERT_TRUE(a.connect());
  auto registered =
      relay.core().lastRequest<messaging::RegisterRequest>(RelayMethod::RegisterClient);
  ASSERT_TRUE(registered);
  // An unset protobuf string reads as empty, so this holds when the alias was not sent.
  EXPECT_TRUE(registered->channelsubscriptions(0).usermetadata().alias().empty());
  EXPECT_TRUE(registered->channelsubscriptions(0).adminmetadata().alias().empty());

  ASSERT_EQ(QCoro::waitFor(
                a.rpc->registerMoreChannels({withNotify(kY, false, false, QStringLiteral("Ann"))}))
                .error,
            std::nullopt);
  auto more = relay.core().lastRequest<messaging::RegisterMoreChannelsRequest>(
      RelayMethod::RegisterMoreChannels);
  ASSERT_TRUE(more);
  EXPECT_EQ(more->relayclientid(), a.id());
  const messaging::ChannelSubscription& sub = more->channelsubscriptions(0);
  EXPECT_EQ(sub.uuid(), relayChannelId(kY).toStdString());
  EXPECT_EQ(sub.usermetadata().alias(), "Ann");
  EXPECT_EQ(sub.adminmetadata().alias(), "Ann");
  EXPECT_FALSE(sub.usermetadata().notificationenabled());
  EXPECT_FALSE(sub.adminmetadata().notificationallowed());

  ASSERT_EQ(QCoro::waitFor(a.rpc->updateChannel(a.channelIds[0], channel)), std::nullopt);
  auto update =
      relay.core().lastRequest<messaging::UpdateChannelRequest>(RelayMethod::UpdateChannel);
  ASSERT_TRUE(update);
  EXPECT_EQ(update->relayclientid(), a.id());
  EXPECT_EQ(update->channelid(), a.channelIds[0]);
  EXPECT_EQ(update->usermetadata().alias(), "Ann");
  EXPECT_EQ(update->adminmetadata().alias(), "Ann");

  // Without an alias both stay unset; the switches are always sent.
  ASSERT_EQ(QCoro::waitFor(
                a.rpc->updateChannel(a.channelIds[0], withNotify(kX, true, true, std::nullopt))),
            std::nullopt);
  // The earlier value is a record of the previous request, so it has to be fetched again to see
  // this one.
  update = relay.core().lastRequest<messaging::UpdateChannelRequest>(RelayMethod::UpdateChannel);
  EXPECT_TRUE(update->usermetadata().alias().empty());
  EXPECT_TRUE(update->adminmetadata().alias().empty());
  EXPECT_TRUE(update->usermetadata().notificationenabled());
  EXPECT_TRUE(update->adminmetadata().notificationallowed());
}

// Goes through the failures in an order that matters: not connected, refused by the relay, a
// status that keeps the connection, an id that cannot be sent, and last UNAVAILABLE, which closes
// the client.
TEST_F(GrpcServiceChannels, MembershipFailureTexts) {
  TestClient a(relay, QStringLiteral("a"), {makeChannel(kX)});
  // Not connected: nothing goes to the relay.
  const RegisterMoreChannelsOutcome early =
      QCoro::waitFor(a.rpc->registerMoreChannels({makeChannel(kY)}));
  EXPECT_TRUE(early.channelIds.isEmpty());
  EXPECT_EQ(early.error, "Not connected");
  EXPECT_EQ(QCoro::waitFor(a.rpc->removeChannel(kX)), "Not connected");
  EXPECT_EQ(QCoro::waitFor(a.rpc->updateChannel(1, makeChannel(kX))), "Not connected");
  // Counts cannot be negative, so a sum of 0 shows that none of the three calls reached the relay.
  EXPECT_EQ(relay.core().callCount(RelayMethod::RegisterMoreChannels) +
                relay.core().callCount(RelayMethod::RemoveChannel) +
                relay.core().callCount(RelayMethod::UpdateChannel),
            0);

  ASSERT_TRUE(a.connect());
  // A refusal passes the relay's text on unchanged, even an empty one: still a failure.
  relay.faults().refuse(RelayMethod::RemoveChannel, "");
  const std::optional<QString> emptyRefusal = QCoro::waitFor(a.rpc->removeChannel(kX));
  // has_value() is checked apart from the text, because an empty string means failure and nullopt
  // means success.
  ASSERT_TRUE(emptyRefusal.has_value());
  EXPECT_TRUE(emptyRefusal->isEmpty());
  // With an empty refusal the line stops after the colon and space, and it is still logged.
  EXPECT_EQ(log.count(LogLevel::error, QStringLiteral("[GRPC] removeChannel() failed: ")), 1);
  relay.faults().refuse(RelayMethod::RegisterMoreChannels, "relay full");
  const RegisterMoreChannelsOutcome full =
      QCoro::waitFor(a.rpc->registerMoreChannels({makeChannel(kY)}));
  EXPECT_EQ(full.error, "relay full");
  EXPECT_TRUE(full.channelIds.isEmpty());

  // Sets the same status on the three membership calls, so each can be compared with one expected
  // text.
  const auto failAll = [&](grpc::StatusCode code) {
    for (RelayMethod m : {RelayMethod::RegisterMoreChannels, RelayMethod::RemoveChannel,
                          RelayMethod::UpdateChannel}) {
      relay.faults().fail(m, {code, "refused"});
    }
  };
  failAll(grpc::StatusCode::PERMISSION_DENIED);
  const RegisterMoreChannelsOutcome denied =
      QCoro::waitFor(a.rpc->registerMoreChannels({makeChannel(kY)}));
  EXPECT_TRUE(denied.channelIds.isEmpty());
  // Which relay, what failed and what to do, in words.
  const QString refusedToken = a.rpc->failureText(grpc::StatusCode::PERMISSION_DENIED);
  // The expected text comes from the client itself, so its ending is pinned here; otherwise the
  // comparisons below would accept any wording.
  EXPECT_TRUE(refusedToken.endsWith("refused the access token: check the relay's token in Relays"));
  EXPECT_EQ(denied.error, refusedToken);
  EXPECT_EQ(QCoro::waitFor(a.rpc->removeChannel(kX)), refusedToken);
  EXPECT_EQ(QCoro::waitFor(a.rpc->updateChannel(a.channelIds[0], makeChannel(kX))),
            refusedToken);
  EXPECT_EQ(
      log.count(LogLevel::error,
                QStringLiteral("[GRPC] removeChannel GrpcError: PERMISSION_DENIED - refused")),
      1);
  // A refused token fails the single call but leaves the client connected, which the next steps
  // rely on.
  EXPECT_TRUE(a.rpc->connectedFlag());

  // An id the wire cannot carry fails before any call.
  EXPECT_EQ(QCoro::waitFor(a.rpc->updateChannel(-1, makeChannel(kX))), "Error updating channel");

  failAll(grpc::StatusCode::UNAVAILABLE);
  EXPECT_EQ(QCoro::waitFor(a.rpc->removeChannel(kX)),
            a.rpc->failureText(grpc::StatusCode::UNAVAILABLE));
  // Unlike PERMISSION_DENIED, this status takes the connection down. The close is waited for, not
  // assumed to be complete when removeChannel() returns, and the owner must hear of it exactly
  // once.
  EXPECT_TRUE(waitUntil([&] { return a.owner.closes == 1 && !a.rpc->connectedFlag(); }));
}

// Parks a package with one client, fetches it with another and then lets it expire. Neither client
// registers.
TEST_F(GrpcServiceChannels, PackageIsParkedFetchedByAnUnregisteredClientAndExpires) {
  // Sends share clients to the test relay. It must be created before the first ShareClient, whose
  // constructor takes the share relay's record.
  SharePkgData::ShareRelayOverride shareRelay(QStringLiteral("127.0.0.1"),
                                              static_cast<quint16>(relay.port()));
  const QByteArray package =
      QByteArrayLiteral(R"({"relayPool":{"uuid":"p"},"relays":[],"channels":[]})");
  {
    // The inner scope closes the sharer before the fetch, so the package has to outlive the client
    // that parked it.
    ShareClient sharer;
    EXPECT_EQ(QCoro::waitFor(sharer.rpc->shareChannel(kCode, package, 2, 30)), std::nullopt);
  }
  auto parked = relay.core().lastRequest<messaging::ShareChannelRequest>(RelayMethod::ShareChannel);
  ASSERT_TRUE(parked);
  EXPECT_EQ(parked->uuid(), shareParkId(kCode).toStdString());
  EXPECT_EQ(parked->expirationminutes(), 30);
  EXPECT_EQ(parked->options(), 2);
  // Sealing adds a fixed number of bytes, so the parked length is the package's plus
  // kSealedShareOverhead.
  EXPECT_EQ(parked->data().size(), static_cast<std::size_t>(package.size() + kSealedShareOverhead));
  // "relayPool" stands in clear text in the package, so finding it here would mean the relay had
  // been sent readable content.
  EXPECT_EQ(parked->data().find("relayPool"), std::string::npos);

  ShareClient fetcher;
  // The upper-case code must lead to the same park id and also open the package, which was sealed
  // under the lower-case form.
  const GetChannelOutcome got = QCoro::waitFor(fetcher.rpc->getChannel(kCode.toUpper()));
  EXPECT_EQ(got.error, std::nullopt);
  EXPECT_EQ(got.package, package);
  EXPECT_EQ(fetcher.rpc->grpcState(), GrpcState::none) << "the fetch needs no registration";
  EXPECT_EQ(relay.core().callCount(RelayMethod::RegisterClient), 0);
  // The fingerprint is taken from the code as it was passed in, hence toUpper() here too, and the
  // length is that of the opened package, not of the sealed bytes.
  EXPECT_EQ(log.count(LogLevel::info, QStringLiteral("[GRPC] getChannel() success: ") +
                                          Zlog::fingerprint(kCode.toUpper()) +
                                          QStringLiteral(", data length: %1").arg(package.size())),
            1);

  // Moves the relay's clock instead of waiting: 31 minutes is just past the 30 the package was
  // parked for.
  relay.core().advanceClock(std::chrono::minutes(31));
  const GetChannelOutcome expired = QCoro::waitFor(fetcher.rpc->getChannel(kCode));
  // This is the relay's own text; a package that is there but does not open gives "Share package
  // not found" instead.
  EXPECT_EQ(expired.error, "not found");
  EXPECT_EQ(expired.package, std::nullopt);
  // The package text is searched for as well as the code, since both pass through the calls that
  // write these lines.
  expectNoSecretsLogged({kCode, QString::fromUtf8(package)});
}

// The relay hands out whatever lies under a park id, so opening the package is what proves that it
// belongs to the code. Each case is delivered successfully and must still be reported as not
// found.
TEST_F(GrpcServiceChannels, PackageThatDoesNotOpenIsAnsweredAsNotFound) {
  SharePkgData::ShareRelayOverride shareRelay(QStringLiteral("127.0.0.1"),
                                              static_cast<quint16>(relay.port()));
  const QString otherCode = QStringLiteral("6e1a7c99-4d6f-4ba2-8ed4-f5a6b7c8d905");
  // Someone parks bytes under the code's park id that were not sealed under the code.
  auto stub = messaging::MessagingService::NewStub(
      grpc::CreateChannel(relay.address(), grpc::InsecureChannelCredentials()));
  // The ASSERT macros return from the lambda only, so a failed park is recorded but does not end
  // the test at that point.
  const auto park = [&](const QByteArray& data) {
    messaging::ShareChannelRequest request;
    request.set_uuid(shareParkId(kCode).toStdString());
    request.set_data(data.constData(), static_cast<std::size_t>(data.size()));
    request.set_expirationminutes(5);
    messaging::ShareChannelResponse response;
    grpc::ClientContext context;
    ASSERT_TRUE(stub->ShareChannel(&context, request, &response).ok());
    ASSERT_TRUE(response.success());
  };
  QByteArray tampered = sealSharePackage(kCode, "package");
  // XOR with 0x20 flips one bit, so the byte is certain to change whatever it was, and the length
  // stays the same.
  tampered[tampered.size() - 3] = static_cast<char>(tampered[tampered.size() - 3] ^ 0x20);
  QByteArray otherVersion = sealSharePackage(kCode, "package");
  // Only the first byte is replaced; the rest is still a correctly sealed package.
  otherVersion[0] = 0x02;
  // In turn: bytes that were never sealed, one changed bit, another first byte, and a sound
  // package sealed under a different code.
  const QByteArray cases[] = {QByteArrayLiteral("plain package"), tampered, otherVersion,
                              sealSharePackage(otherCode, "package")};
  ShareClient fetcher;
  for (const QByteArray& bytes : cases) {
    park(bytes);
    const GetChannelOutcome got = QCoro::waitFor(fetcher.rpc->getChannel(kCode));
    EXPECT_EQ(got.error, "Share package not found");
    EXPECT_EQ(got.package, std::nullopt);
    EXPECT_TRUE(got.notFound);
  }
  // A wrong code finds nothing at all.
  const GetChannelOutcome none = QCoro::waitFor(fetcher.rpc->getChannel(otherCode));
  EXPECT_EQ(none.error, "not found");
  EXPECT_TRUE(none.notFound);
}

// Every status a call can end with reads as which relay, plain words and a next step, never its
// name: the texts every relay alert carries.
TEST_F(GrpcServiceChannels, EveryStatusSaysWhichRelayWhatFailedAndWhatToDoWithoutItsName) {
  // No override and no test relay are needed, because failureText() is only asked to build texts
  // and no share call is made.
  ShareClient client;
  const RelayData shareRelay = SharePkgData::createGlobalRelay();
  // gRPC's error codes run from 1 to 16; 0 is OK and is no failure.
  for (int code = 1; code <= 16; ++code) {
    const auto status = static_cast<grpc::StatusCode>(code);
    const QString words = grpcservice::failureInWords(status);
    SCOPED_TRACE(grpcCodeName(status).toStdString());
    const QString text = client.rpc->failureText(status, QStringLiteral("share relay"));
    // Name and host are filled in by one arg() call, so a percent sign in the name cannot be taken
    // for the host's placeholder.
    EXPECT_EQ(text, QStringLiteral("the share relay \"%1\" (%2:%3) ")
                            .arg(shareRelay.name, shareRelay.host)
                            .arg(shareRelay.port) +
                        words);
    EXPECT_FALSE(text.contains(grpcCodeName(status)));
    // Matches three or more capitals in a row, with an underscore allowed before the last group,
    // as in DEADLINE_EXCEEDED. It is applied to words and not to text, since the relay's name and
    // host may hold capitals of their own.
    EXPECT_FALSE(words.contains(QRegularExpression(QStringLiteral("[A-Z]{2,}_?[A-Z]+"))));
    const qsizetype colon = words.indexOf(QStringLiteral(": "));
    // indexOf() gives -1 when there is no colon, and 0 would mean that nothing is said before it;
    // both fail here.
    ASSERT_GT(colon, 0) << "no next step";
    // The difference includes the colon and the space, so the next step must have at least 9
    // characters: 2 + 8 is 10 and fails, 2 + 9 passes.
    EXPECT_GT(words.size() - colon, 10);
  }
}

// Separates the failures a share call can have: a transport failure names the share relay and its
// address, while a refusal is the relay's text alone.
TEST_F(GrpcServiceChannels, ShareFailureTexts) {
  SharePkgData::ShareRelayOverride shareRelay(QStringLiteral("127.0.0.1"),
                                              static_cast<quint16>(relay.port()));
  GrpcServiceTimings quick;
  // The short call deadline lets the stalled call below run out quickly instead of after the
  // normal one.
  quick.callDeadline = kStallDeadline;
  ShareClient client(quick);

  // A transport failure names the share relay and where it is, and says what to do, in words.
  const QString where = QStringLiteral("\" (127.0.0.1:%1) ").arg(relay.port());
  // Checks the start, the address and the ending but leaves the relay's name open, so the test
  // does not depend on how the share relay is called.
  const auto names = [&](const QString& text, grpc::StatusCode code) {
    return text.startsWith(QStringLiteral("the share relay \"")) && text.contains(where) &&
           text.endsWith(grpcservice::failureInWords(code));
  };
  // The relay holds back its answer, so it is the client's deadline that ends the call.
  relay.faults().stall(RelayMethod::ShareChannel);
  const std::optional<QString> late =
      QCoro::waitFor(client.rpc->shareChannel(kCode, "package", 1, 10));
  EXPECT_TRUE(late && names(*late, grpc::StatusCode::DEADLINE_EXCEEDED)) << late->toStdString();
  // Released before the next shareChannel(), which needs a real answer from the relay.
  relay.faults().release(RelayMethod::ShareChannel);
  // The relay's own refusal passes unchanged.
  EXPECT_EQ(QCoro::waitFor(client.rpc->shareChannel(kCode, "package", 1, 0)),
            "expiration must be at least one minute");

  relay.faults().fail(RelayMethod::GetChannel, {grpc::StatusCode::PERMISSION_DENIED, "no"});
  const GetChannelOutcome denied = QCoro::waitFor(client.rpc->getChannel(kCode));
  EXPECT_TRUE(denied.error && names(*denied.error, grpc::StatusCode::PERMISSION_DENIED))
      << denied.error.value_or(QString()).toStdString();
  EXPECT_FALSE(denied.notFound) << "a transport failure is not an absent invite";
  EXPECT_EQ(denied.package, std::nullopt);
  // The short-lived client never registered: a status that closes a client only logs.
  relay.faults().fail(RelayMethod::ShareChannel, {grpc::StatusCode::UNAVAILABLE, "down"});
  const std::optional<QString> down =
      QCoro::waitFor(client.rpc->shareChannel(kCode, "package", 1, 10));
  EXPECT_TRUE(down && names(*down, grpc::StatusCode::UNAVAILABLE)) << down->toStdString();
  // Waits for any work the status may have started, so the state checked next is the final one.
  EXPECT_TRUE(waitUntil([&] { return client.rpc->idle(); }));
  // Still none: a client that was never connected has no connection to close, so UNAVAILABLE
  // leaves its state as it was.
  EXPECT_EQ(client.rpc->grpcState(), GrpcState::none);
  expectNoSecretsLogged({kCode});
}

}  // namespace
}  // namespace tzm::relaytest
