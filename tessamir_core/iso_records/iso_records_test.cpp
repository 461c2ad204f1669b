// The worker's records: every field of every record survives its map form; wrong kinds are
// refused by key; the text forms and the fixed enumeration indexes.
#include <gmock/gmock.h>

#include "tessamir_core/iso_records/iso_record_test_support.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

using isotest::sampleRecord;

// Takes one record type through both ways of crossing, the plain map and the envelope. Results are
// compared as maps, so the record types need no equality operator.
template <class R>
void expectMapRoundTrip() {
  // The same lines run for many types; the trace puts the type's name into a failure.
  SCOPED_TRACE(R::kTypeName);
  const R sample = sampleRecord<R>();
  const QVariantMap map = sample.toMap();
  const QVariantMap blankMap = R::blank().toMap();
  // Every field has its key, and the sample differs from the blank record in each of them.
  auto check = [&](const char* key) {
    EXPECT_TRUE(map.contains(QString::fromLatin1(key))) << key;
    // Guards the test itself: if a sampled value equalled the default, a field lost on the way
    // would come back as that default and the round trip would still pass.
    EXPECT_NE(map.value(QString::fromLatin1(key)), blankMap.value(QString::fromLatin1(key))) << key;
  };
  std::apply([&](const auto&... field) { (check(field.key), ...); }, R::fields());
  // With each key known to be present, an equal count rules out extra keys. It also catches two
  // fields under one key, which would leave the map one entry short.
  EXPECT_EQ(map.size(), static_cast<qsizetype>(std::tuple_size_v<decltype(R::fields())>));
  EXPECT_EQ(R::fromMap(map).toMap(), map);

  IsoEnvelope envelope = IsoEnvelope::of(sample);
  // The sample has id 0 and the map holds no id, so the 77 read back below can come from the
  // envelope alone.
  envelope.id = 77;
  EXPECT_EQ(envelope.type, QString::fromLatin1(R::kTypeName));
  const R back = envelope.as<R>();
  EXPECT_EQ(back.id, 77);
  EXPECT_EQ(back.toMap(), map);
}

TEST(IsoRecords, EveryFieldOfEveryRecordSurvivesItsMapForm) {
  IsoCommandTypes::forEach([]<class R>() { expectMapRoundTrip<R>(); });
  IsoReplyTypes::forEach([]<class R>() { expectMapRoundTrip<R>(); });
  IsoPushTypes::forEach([]<class R>() { expectMapRoundTrip<R>(); });
  EXPECT_EQ(IsoCommandTypes::size, 46u);
}

// The envelope names its record by this text, so two records with one name could not be told apart
// on arrival.
TEST(IsoRecords, TypeNamesAreUniqueAcrossKinds) {
  QStringList names;
  // Captures names by reference, so the three passes fill one list and a name shared by a command
  // and a push is found too.
  auto collect = [&]<class R>() { names.append(QString::fromLatin1(R::kTypeName)); };
  IsoCommandTypes::forEach(collect);
  IsoReplyTypes::forEach(collect);
  IsoPushTypes::forEach(collect);
  QStringList unique = names;
  unique.removeDuplicates();
  EXPECT_EQ(unique.size(), names.size());
}

// Reading is lenient about what is absent and strict about what is present: a missing or null key
// leaves the default, a value of another kind throws.
TEST(IsoRecords, AbsentAndNullKeysKeepDefaultsWrongKindsAreRefusedByKey) {
  const SendMsgResult blank = SendMsgResult::fromMap({});
  EXPECT_FALSE(blank.success);
  EXPECT_FALSE(blank.localSerial.has_value());
  EXPECT_FALSE(SendMsgResult::fromMap({{"localSerial", QVariant()}}).localSerial.has_value());
  // The default is -1 and not 0, so a reply without a dbid does not look like one for row 0.
  EXPECT_EQ(AddChannelResult::fromMap({}).dbid, -1);

  struct Case {
    const char* what;
    std::function<void()> read;
    // The name the error text has to contain; for a nested record that is the inner field, not the
    // outer "data".
    const char* key;
  };
  // No conversion is tried: 2.0 is a whole number and 1 could pass for true, yet both are refused.
  // For a list or an integer-keyed map the error names the field that holds it.
  const QList<Case> cases = {
      {"text for an integer",
       [] {
         SetRelayActiveCmd::fromMap({{"relayDbid", "secret-ish text"}});
       },
       "relayDbid"},
      {"integer for a bool",
       [] {
         SetRelayActiveCmd::fromMap({{"isActive", 1}});
       },
       "isActive"},
      {"double for an integer",
       [] {
         GetPrevMessagesCmd::fromMap({{"limit", 2.0}});
       },
       "limit"},
      {"list element of the wrong kind",
       [] {
         AddRelayAddPoolsCmd::fromMap({{"relayPoolDbids", QVariantList{1, "x"}}});
       },
       "relayPoolDbids"},
      {"non-integer key of an integer-keyed map",
       [] {
         IsoRelayState::fromMap({{"channelPoolConnected", QVariantMap{{"a", true}}}});
       },
       "channelPoolConnected"},
      {"bytes for text",
       [] {
         MiscError::fromMap({{"error", QByteArray("x")}});
       },
       "error"},
      {"nested record field",
       [] {
         SendMsgCmd::fromMap({{"data", QVariantMap{{"channelDbid", "1"}}}});
       },
       "channelDbid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Caught by hand because the message is checked as well as the type of the exception.
    try {
      c.read();
      // Reached when the read did not throw, which means the wrong kind was let through.
      ADD_FAILURE() << "accepted";
    } catch (const RecordTypeError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.key));
      // The message may name the key but must not quote the refused value, which can be private
      // text. The first case is the one that puts this to the test.
      EXPECT_THAT(e.what(), ::testing::Not(::testing::HasSubstr("secret-ish")));
    }
  }
}

// is() merely asks, as() throws on a mismatch, so a dispatcher has to pick the type before it
// unpacks.
TEST(IsoRecords, EnvelopeRefusesAnotherType) {
  const IsoEnvelope envelope = IsoEnvelope::of(KnockKnockCmd());
  EXPECT_TRUE(envelope.is<KnockKnockCmd>());
  EXPECT_FALSE(envelope.is<CloseCmd>());
  EXPECT_THROW(envelope.as<CloseCmd>(), RecordTypeError);
}

TEST(IsoRecords, FailedFormsAndNullsKeepTheirEmptyAndNullShapes) {
  // All-null share result: no pool, no relays, no channels.
  const IsoSharePkgResult empty = IsoEnvelope::of(IsoSharePkgResult()).as<IsoSharePkgResult>();
  EXPECT_FALSE(empty.relayPoolUI.has_value());
  EXPECT_TRUE(empty.relayList().isEmpty());
  EXPECT_TRUE(empty.channelList().isEmpty());
  EXPECT_EQ(empty.toString(), "IsoSharePkgResult{relayPoolUI: null, relays: 0, channels: 0}");

  // The empty error text of a successful fetch crosses as null.
  const auto shared = GetSharedChannelResult::fromAnswer(4, SharePkgResult::success, "", {});
  // An empty text goes in and no value comes out, so a reader can take the mere presence of an
  // error as failure.
  EXPECT_FALSE(GetSharedChannelResult::fromMap(shared.toMap()).error.has_value());
  EXPECT_EQ(*GetSharedChannelResult::fromAnswer(4, SharePkgResult::error, "gone", {}).error,
            "gone");

  // A failed send: false, no serial, not queued.
  const SendMsgAck ack = SendMsgResult::fromMap(SendMsgResult().toMap()).toAck();
  // The default result doubles as the failed one, hence a failure needs no field set.
  EXPECT_FALSE(ack.success);
  EXPECT_FALSE(ack.localSerial.has_value());
  EXPECT_FALSE(ack.queued);
  // Three keys are the whole map: neither the id 9 nor the empty first member of the ack leaves a
  // trace in it.
  EXPECT_EQ(SendMsgResult::fromAck({{}, true, 12, true}, 9).toMap(),
            (QVariantMap{{"success", true}, {"localSerial", qint64(12)}, {"queued", true}}));

  // The command's name goes in front in brackets, and the id of the command is kept so that the
  // error can be matched to it.
  EXPECT_EQ(MiscError::forCommand(5, "SendMsgCmd", "boom").error, "[SendMsgCmd] boom");
  EXPECT_EQ(MiscError::forCommand(5, "SendMsgCmd", "boom").id, 5);
  const MiscError unhandled = MiscError::unhandled("oops");
  // An unhandled error belongs to no command; -1 also keeps it apart from the pushes, which have
  // id 0.
  EXPECT_EQ(unhandled.id, -1);
  EXPECT_EQ(unhandled.error, "[PBGi] Unhandled isolate error: oops");
}

TEST(IsoRecords, RelayConnectionStatusTravelsAsItsFixedIndex) {
  // The numbers are written out because they are fixed: 2 belongs to no status, so connected is 3
  // although it comes third here. A new status must not shift the others.
  const QList<std::pair<RelayConnectionStatus, int>> table = {
      {RelayConnectionStatus::disconnected, 0},
      {RelayConnectionStatus::connecting, 1},
      {RelayConnectionStatus::connected, 3},
      {RelayConnectionStatus::disconnecting, 4},
      {RelayConnectionStatus::error_connect, 5},
      {RelayConnectionStatus::fatal_error_auth, 6},
      {RelayConnectionStatus::fatal_error_no_channels, 7},
      {RelayConnectionStatus::not_active, 8},
      {RelayConnectionStatus::unknown, 9}};
  for (const auto& [status, index] : table) {
    RelayConnectionStateResult push;
    push.state = status;
    EXPECT_EQ(push.toMap().value("state"), QVariant::fromValue(qint64(index)));
    EXPECT_EQ(relayConnectionStatusFromIndex(index), status);
  }
  // One index in the gap, one past the end and one below zero. These are integers, so the kind is
  // right and nothing is thrown; they read as disconnected, not as unknown.
  for (const int stray : {2, 10, -1}) {
    EXPECT_EQ(RelayConnectionStateResult::fromMap({{"state", stray}}).state,
              RelayConnectionStatus::disconnected);
  }
}

TEST(IsoRecords, TextForms) {
  RelayConnectionStateResult relay;
  relay.relayDbid = 2;
  relay.state = RelayConnectionStatus::connected;
  relay.relayPoolConnected = {{1, true}, {4, false}};
  // The pools come out in key order, as QMap sorts them, and an unset time is written as null.
  EXPECT_EQ(relay.toString(),
            "RelayConnectionStateResult{relayDbid: 2, state: RelayConnectionStatus.connected, "
            "relayPoolConnected: {1: true, 4: false}, lastConnected: null}");
  // A local time is printed without a zone, and the milliseconds are padded to three digits: 6
  // becomes .006.
  relay.lastConnected = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 6));
  EXPECT_THAT(relay.toString().toStdString(),
              ::testing::EndsWith("lastConnected: 2025-01-02T03:04:05.006}"));

  SendReactionCmd reaction;
  reaction.channelDbid = 3;
  reaction.targetTimestamp = 1700000000000;
  reaction.emoji = "👍";
  reaction.user = "u1";
  EXPECT_EQ(reaction.toString(),
            "SendReactionCmd{channelDbid: 3, targetTimestamp: 1700000000000, emoji: 👍, user: u1}");

  UIChannelReactionCmd pushed;
  pushed.channel = 3;
  pushed.target = 9;
  pushed.emoji = "🔥";
  pushed.user = "u2";
  pushed.added = true;
  EXPECT_EQ(pushed.toString(),
            "UIChannelReactionCmd{channel: 3, target: 9, emoji: 🔥, user: u2, added: true}");

  // The constructor's order differs from that of the fields: 5 is bytesDone, 1 the channel, and
  // the 0 before the key the total. With that total the result is 0.0 instead of a division by
  // zero.
  EXPECT_EQ(UIAttachmentProgressCmd(5, 1, "f.jpg", "Sending...", 1, 0, "k").toString(),
            "UIAttachmentProgressCmd{channel: 1, file: f.jpg, progress: 0.0%, status: 1}");
  // 1 of 3 bytes is 33.33 percent, cut to one decimal.
  EXPECT_EQ(UIAttachmentProgressCmd(1, 1, "f", "m", 1, 3, "k").progressText(), "33.3");
  UIAttachmentReceivedCmd received;
  received.channel = 1;
  received.key = 2;
  received.count = 3;
  EXPECT_EQ(received.toString(), "UIAttachmentReceivedCmd{channel: 1, key: 2, count: 3}");

  // A transfer id holds the channel uuid: its fingerprint only.
  const QString transferId = "c9d1a7e2-5b1f-4c55-9d0a-0c5d2e3f4a5b_1700000000000";
  CancelAttachmentTransferCmd cancel;
  cancel.channel = 1;
  cancel.transferId = transferId;
  EXPECT_EQ(cancel.toString(), "CancelAttachmentTransferCmd{channel: 1, transferId: " +
                                   Zlog::fingerprint(transferId) + "}");
  DeleteAttachmentMessageCmd del;
  del.channel = 1;
  del.key = 2;
  del.serial = 3;
  // The transfer id was not set and shows as null, not as the fingerprint of an empty text.
  EXPECT_EQ(del.toString(),
            "DeleteAttachmentMessageCmd{channel: 1, key: 2, serial: 3, transferId: null}");
  RetryAttachmentTransferCmd retry;
  retry.transferId = transferId;
  // Looks for the first group of the uuid, so a partly shortened id would fail as well.
  EXPECT_THAT(retry.toString().toStdString(), ::testing::Not(::testing::HasSubstr("c9d1a7e2")));
  EXPECT_EQ(DeleteAttachmentMessageResult::fromMap({{"error", "x"}}).toString(),
            "DeleteAttachmentMessageResult{success: false, error: x}");

  SendAttachmentsCmd send;
  send.channel = 4;
  send.files = QStringList{"/a", "/b"};
  send.names = QStringList{"a"};
  send.ts = 17;
  send.text = "private caption";
  send.package = "pkg";
  // Two files but one name: the counts are printed as they are, without being matched. The caption
  // has 7 + 1 + 7 = 15 characters, and its length is what appears.
  EXPECT_EQ(send.toString(),
            "SendAttachmentsCmd{channel: 4, files: 2, ts: 17, text: 15 chars, names: 1, "
            "package: pkg, mode: 0, strip: false, resize: 0}");
  SendAttachmentsResult sent;
  sent.success = true;
  sent.attachmentKey = 17;
  EXPECT_EQ(sent.toString(),
            "SendAttachmentsResult{success: true, attachmentKey: 17, error: null}");

  LoadAttachmentFileResult file;
  file.success = true;
  file.bytes = QByteArray(10, 'x');
  // File content is shown by its size alone, which also keeps large files out of the log.
  EXPECT_EQ(file.toString(), "LoadAttachmentFileResult{success: true, bytes: 10}");
  EXPECT_EQ(LoadAttachmentThumbnailResult().toString(),
            "LoadAttachmentThumbnailResult{success: false, bytes: 0}");
  EXPECT_EQ(LoadAttachmentsMetaResult().toString(),
            "LoadAttachmentsMetaResult{success: false, hasData: false}");
  EXPECT_EQ(ExportAttachmentToTempResult().toString(),
            "ExportAttachmentToTempResult{success: false, path: null}");
  ExportAttachmentToTempCmd exportCmd;
  exportCmd.channel = 2;
  exportCmd.file = "f";
  exportCmd.name = "n.jpg";
  EXPECT_EQ(exportCmd.toString(), "ExportAttachmentToTempCmd{channel: 2, file: f, name: n.jpg}");
  EXPECT_EQ(toString(SharePkgResult::sameUUID), "SharePkgResult.sameUUID");

  // Message text forms show sizes, never the text.
  const MsgData msg("a private message", MsgType::text, "user-1",
                    QDateTime::fromMSecsSinceEpoch(1700000000000));
  const SendMsgData out = SendMsgData::fromObject(6, msg);
  // Checks the beginning only, since the rest is the text form of MsgData.
  EXPECT_THAT(out.toString().toStdString(),
              ::testing::StartsWith("SendMsgData{channelDbid: 6, msg: "));
  EXPECT_THAT(out.toString().toStdString(), ::testing::Not(::testing::HasSubstr("private")));
  UISendMsgData in;
  in.channelDbid = 6;
  // The map has no sender details here, and the text form must cope with that.
  in.msgMap = {{"me", false}, {"msgData", msg.toIpcMap()}};
  EXPECT_THAT(in.toString().toStdString(),
              ::testing::StartsWith("UISendMsgData{channelDbid: 6, msg: false, "));
  EXPECT_THAT(in.toString().toStdString(), ::testing::Not(::testing::HasSubstr("private")));
}

}  // namespace
}  // namespace tzm
