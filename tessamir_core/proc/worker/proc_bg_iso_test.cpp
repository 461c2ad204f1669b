// The worker's command loop in-process, over a port that records what is sent: the start-up
// failure rule, every command's failure reply while the actions object is absent (the state of
// a worker still starting), the loop's own records, and the pushes.
#include "tessamir_core/proc/worker/proc_bg_iso.h"

#include <gmock/gmock.h>

#include <limits>

#include "tessamir_core/iso_records/iso_record_test_support.h"
#include "tessamir_core/proc/port/iso_frame.h"
#include "tessamir_core/proc/worker/command_failure_table.h"
#include "tessamir_core/proc/worker/send_msg_result_frame.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

using ::testing::HasSubstr;

// Drives a ProcBgIso and a ProcBgPushes through a send port that appends what is sent to a list,
// then compares that list and the Zlog lines with what is expected. The fixture's worker gets no
// data directory, so its start-up ends in an error, and handlers that need the actions object fail
// with the text below. Records go in through dispatch(), and the replies are read as soon as it
// returns, without waiting. The last two tests use no worker: one calls the push senders directly,
// the other compares two encoders of the same record.
const QString kNotSet = "TzmWtfException: appActions is not set yet";

class ProcBgIsoTest : public ::testing::Test {
 protected:
  // Declared before the worker and so destroyed after it: the port's lambda appends here as long
  // as the worker lives.
  QList<IsoEnvelope> sent;
  std::unique_ptr<ProcBgIso> worker;

  void SetUp() override {
    // The log list outlives a test, and the tests count lines exactly, so lines of an earlier test
    // in the same process have to go first.
    Zlog::clearLogList();
    Zlog::setLog(
        std::make_shared<const Logger>(std::make_shared<DeviceLogFilter>(), nullptr, nullptr));
    CreateIsoParamsCmd params;
    params.sendPort = IsoSendPort([this](const IsoEnvelope& r) { sent.append(r); });
    // No data directory: the start-up fails and the worker stays in its starting state.
    worker = std::make_unique<ProcBgIso>(params, BgWorkerOptions{});
    // The first test reads the start-up records without waiting, so the start-up has to run to its
    // failure inside this call.
    worker->startTask(worker->_init());
  }
  void TearDown() override { Zlog::setLog(Zlog::logNormal()); }

  // What one record makes the worker send.
  QList<IsoEnvelope> answer(const IsoEnvelope& record) {
    // sent already holds the start-up records, so the answer is what was appended after this
    // point. A handler that suspended would look like one that sent nothing.
    const qsizetype before = sent.size();
    worker->dispatch(record);
    return sent.mid(before);
  }
  // A plain substring match: the brackets in the searched texts are literal, and a level prefix on
  // the line does not matter.
  static QStringList logLines(const QString& text) { return Zlog::logList().filter(text); }
};

TEST_F(ProcBgIsoTest, TheReadyRecordComesFirstAndAFailedStartUpIsAnUnhandledError) {
  ASSERT_EQ(sent.size(), 2);
  EXPECT_TRUE(sent[0].is<IsoPortReady>());
  EXPECT_EQ(sent[0].id, 0);
  ASSERT_TRUE(sent[1].is<MiscError>());
  // -1 marks an error that belongs to no command; an error of a command carries that command's id.
  EXPECT_EQ(sent[1].id, -1);
  EXPECT_EQ(sent[1].as<MiscError>().error,
            "[PBGi] Unhandled isolate error: The worker was started without a data directory");
  EXPECT_EQ(logLines("[PBGi] Unhandled isolate error: ").size(), 1);
}

TEST_F(ProcBgIsoTest, EveryCommandReachesItsHandlerAndAnswersItsFailureReply) {
  int id = 100;
  int routed = 0;
  // Runs once for each type in the list, so a command added there fails here until it has a row in
  // the failure table. A failed ASSERT leaves just the lambda, and the remaining types are still
  // tried.
  IsoCommandTypes::forEach([&]<class R>() {
    const QString type = QString::fromLatin1(R::kTypeName);
    // The loop answers these three itself, so they do not give the handlers' failure reply; the
    // test of the loop's own records covers them.
    if (type == "KnockKnockCmd" || type == "CleanupTempAttachmentsCmd" || type == "CloseCmd") {
      return;
    }
    SCOPED_TRACE(R::kTypeName);
    ASSERT_TRUE(test::handlerFailurePatterns().contains(type));
    const test::FailurePatternRow expected = test::handlerFailurePatterns().value(type);
    R cmd = isotest::sampleRecord<R>();
    cmd.id = ++id;
    Zlog::clearLogList();
    const QList<IsoEnvelope> got = answer(IsoEnvelope::of(cmd));
    ++routed;

    // The replies as letters: a result followed by a MiscError reads "RM". Comparing the string
    // checks number, kind and order at once.
    QString order;
    for (const IsoEnvelope& r : got) order += r.is<MiscError>() ? "M" : "R";
    ASSERT_EQ(order, QString::fromLatin1(expected.order));
    for (const IsoEnvelope& r : got) {
      if (r.is<MiscError>()) {
        EXPECT_EQ(r.id, cmd.id);
        EXPECT_EQ(r.as<MiscError>().error, "[" + type + "] " + kNotSet);
      } else if (type == "SetSharedChannelConfirmationCmd") {
        // The route answers with the record the operation pushes on success, only empty, so
        // neither the type nor the id follows the rule of the branch below.
        EXPECT_TRUE(r.is<IsoSharePkgResult>());
        EXPECT_EQ(r.id, 0) << "waited for by type";
        EXPECT_EQ(r.payload, IsoSharePkgResult().toMap());
      } else {
        // Dropping the three letters of "Cmd" gives the reply's name: ShareChannelCmd becomes
        // ShareChannelResult.
        EXPECT_EQ(r.type, type.chopped(3) + "Result");
        EXPECT_EQ(r.id, cmd.id);
        test::expectFailedForm(type, r, cmd.toMap(), kNotSet);
      }
    }
    const QString handler = QString::fromLatin1(expected.handler);
    const QString log = QString::fromLatin1(expected.log);
    // The two log forms differ just in the "()" after the handler's name. Both are counted, so the
    // wrong form fails too, and a row with neither letter expects no such line.
    EXPECT_EQ(logLines("[PBGi] " + handler + " error: " + kNotSet).size(), log == "L" ? 1 : 0);
    EXPECT_EQ(logLines("[PBGi] " + handler + "() error: " + kNotSet).size(), log == "S" ? 1 : 0);
  });
  // Catches a list that has shrunk or types that left the lambda early; the three skipped above
  // are not counted.
  EXPECT_EQ(routed, 43);
}

TEST_F(ProcBgIsoTest, AMalformedCommandIsAnsweredLikeAnyFailureOfItsHandler) {
  const QList<IsoEnvelope> got =
      answer({"AddChannelCmd", 5, {{"channelMap", QStringLiteral("not a map")}}});
  ASSERT_EQ(got.size(), 2);
  EXPECT_EQ(got[0].as<AddChannelResult>().dbid, -1);
  EXPECT_EQ(got[0].id, 5);
  // The text names the field and not the absent actions object: the command's map is read before
  // the handler needs that object.
  EXPECT_EQ(got[1].as<MiscError>().error,
            "[AddChannelCmd] Field channelMap: expected map, got QString");
  EXPECT_EQ(got[1].id, 5);
}

TEST_F(ProcBgIsoTest, TheLoopAnswersProbesCloseAndOddRecordsItself) {
  KnockKnockCmd knock;
  knock.id = 7;
  QList<IsoEnvelope> got = answer(IsoEnvelope::of(knock));
  ASSERT_EQ(got.size(), 1);
  EXPECT_EQ(got[0].id, 7);
  EXPECT_TRUE(got[0].as<KnockKnockResult>().success);
  EXPECT_EQ(logLines("[PBGi] ISO -> knockKnockCmd() - Who's there?").size(), 1);

  Zlog::clearLogList();
  EXPECT_TRUE(answer({"", 0, {{"action", "action1"}}}).isEmpty());
  EXPECT_TRUE(Zlog::logList().isEmpty()) << "a map with \"action\" is ignored without a word";
  EXPECT_TRUE(answer({"", 0, {{"other", 1}}}).isEmpty());
  EXPECT_TRUE(answer({"NoSuchCmd\n[INFO] forged", 3, {{"k", 1}}}).isEmpty());
  const QStringList unknown = logLines("[PBGi] Unknown cmd: ");
  // The record with "action" is not among them. Only the id and the number of keys are logged, not
  // the values, and the newline in the type name comes out as "?".
  ASSERT_EQ(unknown.size(), 2);
  EXPECT_TRUE(unknown[0].startsWith("[FATAL]"));
  EXPECT_TRUE(unknown[0].endsWith("[PBGi] Unknown cmd: {id: 0, keys: 1}"));
  EXPECT_TRUE(unknown[1].endsWith("[PBGi] Unknown cmd: NoSuchCmd?[INFO] forged{id: 3, keys: 1}"));

  EXPECT_TRUE(answer(IsoEnvelope::of(CleanupTempAttachmentsCmd())).isEmpty());

  // The close goes on past a failed suspend and answers with id 0; probes are still answered.
  CloseCmd close;
  close.id = 12;
  got = answer(IsoEnvelope::of(close));
  ASSERT_EQ(got.size(), 1);
  EXPECT_TRUE(got[0].is<CloseResult>());
  EXPECT_EQ(got[0].id, 0);
  EXPECT_EQ(logLines("[PBGi] Error during isolateSuspend on close: " + kNotSet).size(), 1);
  EXPECT_EQ(logLines("[PBGi] Background isolate closed.").size(), 1);
  knock.id = 8;
  got = answer(IsoEnvelope::of(knock));
  ASSERT_EQ(got.size(), 1);
  EXPECT_EQ(got[0].id, 8);
}

TEST_F(ProcBgIsoTest, UnhandledErrorsBecomeMiscErrorExceptAnEndedRelayConnection) {
  sent.clear();
  // Both exceptions here are plain std::runtime_error, so the ended connection can be told from
  // "boom" by its message alone.
  worker->onUnhandledError(std::make_exception_ptr(
      std::runtime_error("gRPC Error (code: 14, errorCode: 10, message: terminated)")));
  EXPECT_TRUE(sent.isEmpty());
  EXPECT_EQ(logLines("[PBGi] Ignoring gRPC termination error (expected): gRPC Error").size(), 1);

  worker->onUnhandledError(std::make_exception_ptr(std::runtime_error("boom")));
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0].id, -1);
  EXPECT_EQ(sent[0].as<MiscError>().error, "[PBGi] Unhandled isolate error: boom");
}

TEST(ProcBgPushes, EachSenderPushesItsRecordWithIdZeroInCallOrderAndLogsItsLine) {
  Zlog::clearLogList();
  Zlog::setLog(
      std::make_shared<const Logger>(std::make_shared<DeviceLogFilter>(), nullptr, nullptr));
  QList<IsoEnvelope> sent;
  const ProcBgPushes pushes(IsoSendPort([&](const IsoEnvelope& r) { sent.append(r); }));

  pushes.sendUIRelaySyncStart(4, 12);
  pushes.sendUITotalMsgCount(4, 12);
  pushes.sendUITotalMsgCount(-1, 0);
  pushes.sendUIRelaySyncDone(4);
  pushes.sendUISentStatus(2, 1700000000000, true);
  pushes.sendRelayConnectionState(3, RelayConnectionStatus::connected, {{1, true}}, std::nullopt);
  pushes.sendUISomebodyAliasUpdateCmd(2, "u1", "new\nname", "old", true);
  pushes.sendUIAttachmentProgressCmd(UIAttachmentProgressCmd(0, 2, "f", "Sending...", 1, 0, "t"));
  pushes.sendUIChannelReadOnlyCmd(2);
  pushes.sendUIClearChannelMessagesCmd(2);
  // The record goes out under its own type, IsoSharePkgResult, whatever the sender is called.
  pushes.sendRelayStateResult(IsoSharePkgResult());

  QStringList types;
  for (const IsoEnvelope& r : sent) {
    types.append(r.type);
    EXPECT_EQ(r.id, 0) << r.type.toStdString();
  }
  EXPECT_EQ(types, (QStringList{"UIRelaySyncStartCmd", "UITotalMsgCountCmd", "UITotalMsgCountCmd",
                                "UIRelaySyncDoneCmd", "UISentStatusCmd",
                                "RelayConnectionStateResult", "UISomebodyAliasUpdateCmd",
                                "UIAttachmentProgressCmd", "UIChannelReadOnlyCmd",
                                "UIClearChannelMessagesCmd", "IsoSharePkgResult"}));
  EXPECT_EQ(sent[2].as<UITotalMsgCountCmd>().relayDbid, -1);
  EXPECT_FALSE(sent[6].payload.contains("oldAlias")) << "the old alias is only logged";
  // The call above passes just the channel, so the flag is true by default.
  EXPECT_TRUE(sent[8].as<UIChannelReadOnlyCmd>().isReadOnly);

  const QStringList lines = Zlog::logList();
  auto has = [&](const QString& text) { return !lines.filter(text).isEmpty(); };
  EXPECT_TRUE(has("[PBGi] sendUIRelaySyncStart: relayDbid=4 totalMsgCount=12"));
  EXPECT_TRUE(has("[PBGi] sendUITotalMsgCount: relayDbid=-1 totalMsgCount=0"));
  EXPECT_TRUE(has("[PBGi] sendUIRelaySyncDone: relayDbid=4"));
  EXPECT_TRUE(has("[PBGi] sendUISentStatus: messageId=1700000000000 success=true"));
  EXPECT_TRUE(
      has("[PBGi] sendRelayConnectionState: 3  RelayConnectionStatus.connected  "
          "{1: true}  lastConnected: null"));
  EXPECT_TRUE(
      has("[PBGi] sendUISomebodyAliasUpdateCmd: channelDbid=2 uuid=u1 newAlias=new\\nname "
          "oldAlias=old, aliasResponse=true"))
      << "a peer's alias cannot split a log line";
  EXPECT_TRUE(has("[PBGi] sendUIAttachmentProgressCmd: file=f, progress=0.0%"));
  EXPECT_TRUE(has("[PBGi] sendUIChannelReadOnlyCmd: channelDbid=2 isReadOnly=true"));
  EXPECT_TRUE(has("[PBGi] sendUIClearChannelMessagesCmd: channelDbid=2"));
  // This test has no fixture to put the process-wide logger back.
  Zlog::setLog(Zlog::logNormal());
}

TEST(SendMsgResultFrame, TheBytesOfTheRecordsMap) {
  // Three ids, four serials and four flag values make 48 records, with zero, negative, absent and
  // more than 32-bit numbers among them.
  for (const qint64 id : {qint64{0}, qint64{-1}, qint64{1} << 40}) {
    for (const std::optional<qint64> serial :
         {std::optional<qint64>(), std::optional<qint64>(0), std::optional<qint64>(-7),
          std::optional<qint64>(std::numeric_limits<qint64>::max())}) {
      for (const int flags : {0, 1, 2, 3}) {
        SendMsgResult result;
        result.id = id;
        result.localSerial = serial;
        // Bit 0 is success and bit 1 is queued, so flags 2 means queued without success.
        result.success = (flags & 1) != 0;
        result.queued = (flags & 2) != 0;
        SCOPED_TRACE(QStringLiteral("id %1 serial %2 flags %3")
                         .arg(id)
                         .arg(serial ? QString::number(*serial) : QStringLiteral("none"))
                         .arg(flags)
                         .toStdString());
        // The buffer is not empty at the start, which shows that the function appends and leaves
        // earlier bytes alone.
        QByteArray frames("before");
        appendSendMsgResultFrame(frames, result);
        EXPECT_EQ(frames.toHex(' ').toStdString(),
                  ("before" + encodeIsoFrame(IsoEnvelope::of(result))).toHex(' ').toStdString());
      }
    }
  }
}

}  // namespace
}  // namespace tzm
