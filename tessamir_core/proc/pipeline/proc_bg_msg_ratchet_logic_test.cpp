// The ratchet material of a decrypted payload: each of the nine refusals with its detail, the
// forms that are accepted, a replayed boundary, and "rk"/"rkc" gone from the payload whatever
// the outcome.
#include "tessamir_core/proc/pipeline/proc_bg_msg_ratchet_logic.h"

#include <gtest/gtest.h>

#include "tessamir_core/asyncz/task_test_support.h"
#include "tessamir_core/ccc/ccc_key_schedule.h"
#include "tessamir_core/ccc/ratchet_engine.h"
#include "tessamir_core/data/record_test_support.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

using Code = RatchetTransitionErrorCode;
using test::run;

// Kept as one constant so that the tests can prove the raw uuid stays out of the exception text
// and the log, where Zlog::fingerprint(channel) stands for it.
const QString channel = QStringLiteral("3e9d0c52-7a41-4f86-b2d9-5c1e8a7f4b60");

QString b64(const QByteArray& bytes) {
  return CccKeySchedule::_toBase64UrlNoPad(bytes);
}

// A receiver's state for one sender, stepped to `counter`.
std::shared_ptr<RatchetState> stateAt(const CCCData& ccc, qint64 counter) {
  auto s = run(RatchetEngine::initializeFromRoot(ccc, channel, QByteArray(32, 'r'),
                                                 QStringLiteral("sender")));
  // The logic under test expects a state already stepped to the message's counter. For counter 0
  // there is no step to take, so the state stays as the root made it.
  if (counter > 0) run(RatchetEngine::advanceReceiving(ccc, counter, s));
  return s;
}

// Frequency 50 makes counter 50 a boundary and 7 an ordinary message, which is why a missing rk is
// refused only in the rows at 50.
TEST(ProcBgMsgRatchetLogic, RefusesBadMaterialWithItsCode) {
  CCCData ccc;
  ccc.ratchetFrequency = 50;
  const QString key = b64(QByteArray(32, 'k'));
  struct Case {
    const char* name;
    QVariantMap payload;
    qint64 counter;
    bool withState;
    Code code;
    QString detail;
    // The -1 cannot be mistaken for a counter that was read: the row with rkc 0 expects 0 here,
    // since the value was parsed before it was refused.
    qint64 payloadCounter;  // -1: none read
  };
  // Some rows break two rules and so pin the order of the checks. With rkc 0 at counter 7 the
  // value is below 1 and also differs from the counter, and invalidRkcValue wins over rkcMismatch.
  // The last row also has rkc 0 but no state, and there missingRatchetState comes first.
  const Case cases[] = {
      {"boundary without rk",
       {{"rkc", 50}},
       50,
       true,
       Code::missingRk,
       "boundary message missing rk",
       50},
      {"boundary with an empty rk",
       {{"rk", ""}, {"rkc", 50}},
       50,
       true,
       Code::missingRk,
       "boundary message missing rk",
       50},
      {"boundary without rkc",
       {{"rk", key}},
       50,
       true,
       Code::missingRkc,
       "boundary message missing rkc",
       -1},
      {"rk without rkc", {{"rk", key}}, 7, true, Code::missingRkc, "rk present without rkc", -1},
      {"rk not text",
       {{"rk", 5}, {"rkc", 7}},
       7,
       true,
       Code::invalidRkType,
       "rk has invalid type: int",
       7},
      {"rkc not an integer text",
       {{"rk", key}, {"rkc", "5x"}},
       7,
       true,
       Code::invalidRkcType,
       "rkc string is not an integer: \"5x\"",
       -1},
      // Found by relay_msg_fuzz: the sender's text reaches the log with the refusal.
      {"rkc text that would forge a log line",
       {{"rk", key}, {"rkc", "5\n[ERROR] forged"}},
       7,
       true,
       Code::invalidRkcType,
       "rkc string is not an integer: \"5\\u000a[ERROR] forged\"",
       -1},
      {"rkc a fraction",
       {{"rk", key}, {"rkc", 7.5}},
       7,
       true,
       Code::invalidRkcType,
       "rkc has invalid type: double",
       -1},
      {"rkc below 1",
       {{"rk", key}, {"rkc", 0}},
       7,
       true,
       Code::invalidRkcValue,
       "rkc must be > 0",
       0},
      {"rkc another counter",
       {{"rk", key}, {"rkc", 8}},
       7,
       true,
       Code::rkcMismatch,
       "rkc does not match incoming sender counter",
       8},
      {"rk not base64url",
       {{"rk", "ab+/cd"}, {"rkc", 7}},
       7,
       true,
       Code::invalidRkEncoding,
       "rk is not valid base64url",
       7},
      {"rk of 31 bytes",
       {{"rk", b64(QByteArray(31, 'k'))}, {"rkc", 7}},
       7,
       true,
       Code::invalidRkLength,
       "rk length=31, expected 32",
       7},
      {"rk on a counter-0 message",
       {{"rk", key}, {"rkc", 0}},
       0,
       false,
       Code::missingRatchetState,
       "rk present but ratchet context is unavailable",
       0},
  };
  const ProcBgMsgRatchetLogic logic;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = c.withState ? stateAt(ccc, c.counter) : nullptr;
    // The logic works on the shared state in place, so an independent copy from before the call is
    // needed to show that a refusal left nothing half applied.
    const auto before = state ? state->snapshot() : nullptr;
    QVariantMap payload = c.payload;
    // An unrelated entry shows that the removal takes rk and rkc alone, also when the call ends in
    // an exception.
    payload.insert("content", "kept");
    const auto failure = test::failureAs<RatchetTransitionException>(
        logic.applyRemoteRatchetKeyIfPresent(ccc, payload, c.counter, state));
    // The checks below dereference the failure, so a row that is not refused must stop here.
    // ASSERT_TRUE leaves the whole test, and the rows after it do not run.
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, c.code);
    EXPECT_EQ(failure->detail, c.detail);
    EXPECT_EQ(failure->incomingCounter, c.counter);
    EXPECT_EQ(failure->payloadCounter.value_or(-1), c.payloadCounter);
    // The call is given no channel uuid of its own, so the exception is expected to name a channel
    // just when a state was passed.
    EXPECT_EQ(failure->channel.has_value(), c.withState);
    EXPECT_FALSE(QString::fromUtf8(failure->what()).contains(channel));
    EXPECT_EQ(payload.keys(), QStringList{"content"});
    if (state) EXPECT_TRUE(state->equals(*before));
  }
}

TEST(ProcBgMsgRatchetLogic, AppliesAKeyOnceAndPassesMessagesWithoutOne) {
  // Created before the first call, because the last check looks for the raw uuid in the log of the
  // whole test.
  test::CapturedZlog log;
  CCCData ccc;
  ccc.ratchetFrequency = 50;
  const ProcBgMsgRatchetLogic logic;
  const QByteArray key(32, 'k');

  // No material off a boundary: nothing to do, also without a state.
  for (const qint64 counter : {0, 7}) {
    QVariantMap payload{{"content", "x"}};
    // No expectation is needed: a refusal would throw out of run and fail the test. Counter 0 is a
    // multiple of 50 as well, yet it passes without rk, so it does not count as a boundary.
    run(logic.applyRemoteRatchetKeyIfPresent(ccc, payload, counter, nullptr));
  }
  // No boundaries at all with frequency 0.
  CCCData never = ccc;
  // With frequency 50 a message at counter 50 without rk would be refused as missingRk. With 0 it
  // has to pass, and the remainder by 0 must not be computed, as that is undefined in C++.
  never.ratchetFrequency = 0;
  QVariantMap plain{{"content", "x"}};
  run(logic.applyRemoteRatchetKeyIfPresent(never, plain, 50, stateAt(never, 50)));

  // "rkc" as text, applied at its counter.
  auto state = stateAt(ccc, 50);
  QVariantMap payload{{"rk", b64(key)}, {"rkc", "50"}};
  run(logic.applyRemoteRatchetKeyIfPresent(ccc, payload, 50, state));
  EXPECT_TRUE(payload.isEmpty());
  // This counter is what the repeat below is measured against: a key at 50 is not later than the
  // last applied 50, so it is skipped.
  EXPECT_EQ(state->lastAsymmetricRatchetCounter, 50);
  EXPECT_EQ(state->remoteDhPublicKey, ByteValues(key));
  EXPECT_TRUE(log.lines().join('\n').contains(
      "[PMSG] Applied remote asymmetric ratchet key (32 bytes) for channel=" +
      Zlog::fingerprint(channel)));

  // The same boundary again changes nothing.
  const auto after = state->snapshot();
  // The first call emptied its payload, so the repeat needs a new one. Here rkc is a 64-bit
  // integer, which covers the numeric form next to the text "50" above.
  QVariantMap again{{"rk", b64(key)}, {"rkc", qint64{50}}};
  run(logic.applyRemoteRatchetKeyIfPresent(ccc, again, 50, state));
  EXPECT_TRUE(state->equals(*after));
  EXPECT_TRUE(log.lines().join('\n').contains(
      "[PMSG] Skipping duplicate remote asymmetric ratchet at counter=50 (lastApplied=50)"));
  EXPECT_FALSE(log.lines().join('\n').contains(channel));
}

}  // namespace
}  // namespace tzm
