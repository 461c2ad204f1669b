// Operation and result records and their map forms, which is how they cross to the pool.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "tessamir_core/ccc/ccc_errors.h"
#include "tessamir_core/ccc/ccc_iso_operation.h"
#include "tessamir_core/ccc/ccc_iso_operation_id.h"
#include "tessamir_core/ccc/ccc_iso_result.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

TEST(CryptoOperationId, CountsFromOneWithinOneSession) {
  CryptoOperationId ids;
  // One is added to the counter's old value, so the first id ends in _1, not _0. A local generator
  // is used because other operations may already have advanced the shared one.
  const QString first = ids.generate();
  const QString second = ids.generate();
  const QString session = ids.sessionId();
  EXPECT_TRUE(QRegularExpression("^\\d{13,}$").match(session).hasMatch()) << session.toStdString();
  EXPECT_EQ(first, session + "_1");
  EXPECT_EQ(second, session + "_2");
  ids.initialize();  // later calls change nothing
  EXPECT_EQ(ids.sessionId(), session);
}

TEST(CryptoOperation, FactoriesSetTypePriorityAndFreshIds) {
  const CryptoOperation urgent = CryptoOperation::encrypt("a", "c", {12}, true, 4, {});
  const CryptoOperation normal = CryptoOperation::encrypt("a", "c", {12}, false, std::nullopt, {});
  const CryptoOperation dec = CryptoOperation::decrypt("a", "c", {12}, 4, {});
  EXPECT_EQ(urgent.priority, WorkPriority::immediately);
  EXPECT_EQ(normal.priority, WorkPriority::high);
  EXPECT_EQ(dec.priority, WorkPriority::high);
  EXPECT_EQ(dec.type, OperationType::decrypt);
  EXPECT_NE(urgent.id, normal.id);
  EXPECT_NE(normal.id, dec.id);
  // The part before the underscore is the session; it agrees because the factories draw from one
  // generator, so only the counter tells these ids apart.
  EXPECT_EQ(urgent.id.section('_', 0, 0), dec.id.section('_', 0, 0));
  EXPECT_EQ(dec.dataSize(), 1);
  EXPECT_FALSE(urgent == normal);
  // Only the id decides equality: data, cipher sequence, type, priority and channel differ here
  // and the two still compare equal.
  EXPECT_TRUE(urgent == CryptoOperation::withId(urgent.id, "other", {}, {}, OperationType::decrypt,
                                                WorkPriority::low, "x", std::nullopt));
}

TEST(CryptoOperation, MapRoundTrip) {
  QVariantMap params{{"ccc_block_size", 64}, {"nested", QVariantMap{{"k", "v"}}}};
  // The explicit length of 2 keeps the zero byte, at which a plain C string would end, and 0xff
  // shows that the data crosses as bytes and not as text.
  CryptoOperation op =
      CryptoOperation::encrypt(QByteArray("\x00\xff", 2), "chan", {12, 13, 32}, true, 17, params);
  // A fixed past time lets the later check tell a new stamp from a carried one: the map holds
  // 1000, the rebuilt operation must be later.
  op.timestamp = QDateTime::fromMSecsSinceEpoch(1000);
  const QVariantMap map = op.toMap();
  EXPECT_EQ(map.value("type"), "encrypt");
  EXPECT_EQ(map.value("priority"), 0);
  EXPECT_EQ(map.value("timestamp").toLongLong(), 1000);
  EXPECT_EQ(map.value("cipherSequence").toList(), (QVariantList{12, 13, 32}));

  const CryptoOperation back = CryptoOperation::fromMap(map);
  EXPECT_EQ(back.id, op.id);
  EXPECT_EQ(back.data, op.data);
  EXPECT_EQ(back.cipherSequence, op.cipherSequence);
  EXPECT_EQ(back.params, op.params);
  EXPECT_EQ(back.type, OperationType::encrypt);
  EXPECT_EQ(back.priority, WorkPriority::immediately);
  EXPECT_EQ(back.channelUuid, "chan");
  EXPECT_EQ(back.messageSequence, 17);
  EXPECT_GT(back.timestamp.toMSecsSinceEpoch(), 1000);  // stamped when rebuilt

  // An absent sequence number is written as a null entry and must come back as absent, not as 0.
  op.messageSequence.reset();
  EXPECT_TRUE(op.toMap().value("messageSequence").isNull());
  EXPECT_EQ(CryptoOperation::fromMap(op.toMap()).messageSequence, std::nullopt);
}

TEST(CryptoOperation, MalformedMapsFail) {
  const QVariantMap good = CryptoOperation::decrypt("d", "c", {12}, 1, {}).toMap();
  struct Case {
    const char* key;
    QVariant value;  // invalid: the key is removed
  };
  // Each row spoils one entry of a readable map, so a throw points at that entry. The number 5 is
  // not turned into an id text, type names are case-sensitive, and a text in the cipher list is
  // refused.
  const Case cases[] = {{"id", {}},
                        {"id", 5},
                        {"data", {}},
                        {"data", QVariantList{1, 2}},
                        {"cipherSequence", "12"},
                        {"cipherSequence", QVariantList{"x"}},
                        {"params", "p"},
                        {"type", {}},
                        {"type", "Decrypt"},
                        {"priority", 7},
                        {"priority", -1},
                        {"priority", "high"},
                        {"channelUuid", {}},
                        {"messageSequence", "seven"}};
  for (const Case& c : cases) {
    QVariantMap map = good;
    if (c.value.isValid()) {
      map.insert(c.key, c.value);
    } else {
      map.remove(c.key);
    }
    EXPECT_THROW(CryptoOperation::fromMap(map), CryptoArgumentError) << c.key;
  }
}

TEST(OperationType, ParsesExactNamesOnly) {
  EXPECT_EQ(operationTypeFromString("encrypt"), OperationType::encrypt);
  EXPECT_EQ(operationTypeFromString("decrypt"), OperationType::decrypt);
  for (const char* bad : {"Encrypt", " decrypt", ""}) {
    try {
      operationTypeFromString(bad);
      ADD_FAILURE() << bad;
    } catch (const CryptoArgumentError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Invalid OperationType: ") + bad);
    }
  }
}

// fromMap stamps a new completion time through the factories, so two maps of one result may differ
// in this entry. The map is taken by value and the caller's stays whole.
QVariantMap withoutCompletedAt(QVariantMap map) {
  map.remove("completedAtMs");
  return map;
}

TEST(CryptoResult, MapRoundTripKeepsEveryEntryButCompletedAt) {
  const CryptoResult ok = CryptoResult::makeSuccess("out", "s_1", 1999us, "ccc_worker_7");
  const CryptoResult failed =
      CryptoResult::makeError("MAC verification failed", "s_2", 3ms, "layer 1", "ccc_worker_7");
  // A failure without a text checks that fromMap restores absence: the factory it calls needs an
  // error string, and an empty one left in place would not equal the null entry.
  CryptoResult noError = failed;
  noError.error.reset();
  noError.stackTrace.reset();
  for (const CryptoResult& r : {ok, failed, noError}) {
    const QVariantMap map = r.toMap();
    EXPECT_EQ(withoutCompletedAt(CryptoResult::fromMap(map).toMap()), withoutCompletedAt(map))
        << r.toString().toStdString();
  }
  const QVariantMap okMap = ok.toMap();
  // 1999 microseconds truncate to 1 millisecond; rounding would give 2.
  EXPECT_EQ(okMap.value("processingTimeMs").toLongLong(), 1);
  EXPECT_TRUE(okMap.value("error").isNull());
  EXPECT_TRUE(okMap.value("stackTrace").isNull());
  EXPECT_TRUE(failed.data.isEmpty());
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(CryptoResult::fromMap(failed.toMap()).processingTime, 3ms);
  EXPECT_TRUE(ok == CryptoResult::makeSuccess("other", "s_1", 0us, "w"));
  EXPECT_FALSE(ok == CryptoResult::makeError("e", "s_1", 0us, std::nullopt, "w"));
}

TEST(CryptoResult, MalformedMapsFail) {
  const QVariantMap good = CryptoResult::makeSuccess("out", "s_1", 1ms, "w").toMap();
  // The error and stack trace keys are left out since a missing one reads as absent. The data key
  // is needed because this result is a success; a failed one is read without it.
  for (const char* key : {"success", "processingTimeMs", "workerId", "operationId", "data"}) {
    QVariantMap map = good;
    map.remove(key);
    EXPECT_THROW(CryptoResult::fromMap(map), CryptoArgumentError) << key;
  }
  QVariantMap badError = CryptoResult::makeError("e", "s", 1ms, std::nullopt, "w").toMap();
  badError.insert("error", 5);
  EXPECT_THROW(CryptoResult::fromMap(badError), CryptoArgumentError);
}

}  // namespace
}  // namespace tzm
