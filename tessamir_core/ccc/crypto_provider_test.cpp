// The cipher providers: a payload map through CryptoCcc for every combo with the key material
// the key schedule makes, the provider's failures, EncDecJson and its refusals, and that neither
// the channel uuid nor the associated data reaches a log line or a text form.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include "stowbin/stowbin.h"
#include "tessamir_core/ccc/attachment_crypto_context.h"
#include "tessamir_core/ccc/ccc_channel_profile.h"
#include "tessamir_core/ccc/ccc_errors.h"
#include "tessamir_core/ccc/ccc_key_schedule.h"
#include "tessamir_core/ccc/crypto_ccc.h"
#include "tessamir_core/ccc/crypto_plaintext.h"
#include "tessamir_core/ccc/enc_dec_json.h"
#include "tessamir_core/data/msg_data.h"
#include "tessamir_core/utilz/json_text.h"
#include "tessamir_core/utilz/record_value.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// The lower-case letters matter: tests call toUpper() on it to get the uuid of a different
// channel.
const QString channelUuid = QStringLiteral("0f6e3c2a-91d4-4b7e-a8c5-3d2e1f0a9b87");

// QCoro::waitFor does not come back from a task that throws: the failure is caught inside.
// The text of an E, "unexpected: ..." for another failure, none without one.
template <class E, class T>
QCoro::Task<std::optional<std::string>> failureOf(QCoro::Task<T> task) {
  try {
    co_await std::move(task);
    co_return std::nullopt;
  } catch (const E& e) {
    co_return std::string(e.what());
  } catch (const std::exception& e) {
    // The prefix marks a failure of another type. An optional holding this text is still true in a
    // condition, so only the text itself tells an E from something else.
    co_return "unexpected: " + std::string(e.what());
  }
}

// Runs the task to its end in a synchronous test. The wrapper coroutine turns a throw into a value
// before waitFor sees it.
template <class E, class T>
std::optional<std::string> failure(QCoro::Task<T> task) {
  return QCoro::waitFor(failureOf<E>(std::move(task)));
}

// Channel settings that differ only in the route and the number of passes over it; the key
// derivation choice is the same for all tests.
CCCData ccc(qint64 combo, qint64 iterations = 1) {
  CCCData d;
  d.combo = combo;
  d.iterrations = iterations;
  d.kdfFunction = 2;
  return d;
}

// The static context of a channel, as the pipeline builds it for combo 0 and as attachments do.
CryptoContext contextFor(const CCCData& d, const QString& uuid, bool outgoing) {
  const ChannelCccProfile profile = ChannelCccProfile::fromCccData(d);
  CccPhase1KeyMaterial m =
      QCoro::waitFor(CccKeySchedule::buildMessageParams(profile.params, d, uuid, outgoing));
  // The outgoing flag also becomes isUrgent, and the sequence is 0. The map form stays empty on
  // purpose of the tests below: the provider then converts cipherParams itself, so an entry
  // changed there takes effect.
  return {uuid, 0, outgoing, profile.cipherSequence, std::move(m.params), {}};
}

// Holds what a text format could damage: two-byte and four-byte UTF-8 characters, and attachment
// bytes that include a zero and are not valid UTF-8.
OrderedVariantMap payload() {
  MsgData m(QString::fromUtf8("gr\xc3\xbc\xc3\x9f dich \xf0\x9f\x91\x8b"), MsgType::text,
            QStringLiteral("user-1"), QDateTime::fromMSecsSinceEpoch(1700000000123));
  m.senderCounter = 42;
  m.logicalClock = 7;
  m.attachmentData = QByteArray("\x00\x01\xfe\xff", 4);
  return m.toMap();
}

// Layer overhead of one pass of each route.
qsizetype overheadOf(const QList<int>& sequence) {
  qsizetype n = 0;
  // Id 14 adds a 24-byte nonce and a 16-byte tag, ids 12 and 13 a 12-byte nonce and the same tag;
  // the other ids in these routes count 64. Layers 14 and 12 together give 40 + 28 = 68, so a
  // 256-byte block would be sealed as 324 bytes.
  for (int id : sequence) n += id == 14 ? 40 : (id == 12 || id == 13) ? 28 : 64;
  return n;
}

TEST(CryptoCcc, PayloadRoundTripsThroughEveryCombo) {
  CryptoCcc provider;
  EXPECT_EQ(provider.providerName(), "CryptoCcc");
  const OrderedVariantMap sent = payload();
  const qsizetype padded = 256;  // the JSON text and 36 bytes of padding fit one block
  // Keeps the size check below valid: 220 + 36 is exactly 256, and a longer payload would spill
  // into a further block.
  ASSERT_LE(jsontext::encode(sent).size(), 220);
  for (qint64 combo = 0; combo <= 10; ++combo) {
    for (qint64 iterations : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "combo " << combo << " x" << iterations);
      const CCCData d = ccc(combo, iterations);
      // The sender's context is built as outgoing and the receiver's as incoming, so the round
      // trip also shows that both directions arrive at matching key material.
      const CryptoContext out = contextFor(d, channelUuid, true);
      const QByteArray sealed = QCoro::waitFor(provider.encrypt(sent, out));
      EXPECT_EQ(sealed.size(), padded + overheadOf(out.cipherSequence));
      const QVariantMap opened =
          QCoro::waitFor(provider.decrypt(sealed, contextFor(d, channelUuid, false)));
      EXPECT_EQ(opened, toVariantMap(sent));
      // Compares once more after the record's own reader, which must accept the types that JSON
      // gives back.
      EXPECT_EQ(MsgData::fromMap(opened), MsgData::fromMap(toVariantMap(sent)));
    }
  }
  // The metrics have added up over all 22 rounds, eleven combos with one and two passes each.
  EXPECT_EQ(provider.manager().metrics().errors, 0);
}

TEST(CryptoCcc, WithoutLayersTheBytesAreThePaddedJsonInThePayloadsOwnOrder) {
  CryptoCcc provider;
  const CryptoContext ctx = contextFor(ccc(0), channelUuid, true);
  // Without this the checks on readable bytes below would look at ciphertext.
  ASSERT_TRUE(ctx.cipherSequence.isEmpty());
  // The empty map encodes to the two bytes "{}", and padding fills the rest of the block.
  // Decryption has to strip that padding again, or the decoder would meet text after the object.
  const QByteArray empty = QCoro::waitFor(provider.encrypt({}, ctx));
  EXPECT_EQ(empty.size(), 256);
  EXPECT_TRUE(empty.startsWith("{}"));
  EXPECT_TRUE(QCoro::waitFor(provider.decrypt(empty, ctx)).isEmpty());

  // A sorted map would put "a" first, so the order z, a shows that the payload's own order reaches
  // the bytes. The accented letter stays raw UTF-8 instead of becoming an escape.
  const OrderedVariantMap ordered{{"z", 1}, {"a", "\xc3\xa9"}};
  EXPECT_TRUE(
      QCoro::waitFor(provider.encrypt(ordered, ctx)).startsWith("{\"z\":1,\"a\":\"\xc3\xa9\"}"));
}

TEST(CryptoCcc, OtherKeyMaterialFailsAsAProviderFailure) {
  CryptoCcc provider;
  const CCCData d = ccc(8);
  const QByteArray sealed =
      QCoro::waitFor(provider.encrypt(payload(), contextFor(d, channelUuid, true)));

  // The uuid goes into the key schedule, so the same settings under another uuid give other key
  // material.
  CryptoContext otherChannel = contextFor(d, channelUuid.toUpper(), false);
  // Another root key: the outer layer fails to authenticate.
  auto text = failure<CryptoProviderError>(provider.decrypt(sealed, otherChannel));
  // An assertion that ends the test, since the next line dereferences the optional.
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "CryptoCcc decrypt failed: ChaCha20-Poly1305 authentication failed");

  // The right key under associated data of another channel fails too.
  CryptoContext boundElsewhere = contextFor(d, channelUuid, false);
  // value() hands out a copy of the nested map, so the changed copy has to be inserted again to
  // count.
  OrderedVariantMap ad =
      boundElsewhere.cipherParams.value(ccc_keys::associatedData).value<OrderedVariantMap>();
  ad.insert(ccc_keys::adChannelUuid, channelUuid.toUpper());
  boundElsewhere.cipherParams.insert(ccc_keys::associatedData, QVariant::fromValue(ad));
  text = failure<CryptoProviderError>(provider.decrypt(sealed, boundElsewhere));
  ASSERT_TRUE(text);
  // rfind with position 0 can match only at the start, which makes this a starts-with check. The
  // rest of the message is left open.
  EXPECT_EQ(text->rfind("CryptoCcc decrypt failed: ", 0), 0u) << *text;

  // Another route (the same layers once more) fails as well.
  CryptoContext twice = contextFor(ccc(8, 2), channelUuid, false);
  // The parameters come from the one-pass settings, so the layer list is the only thing that
  // differs from the sealing context.
  twice.cipherParams = contextFor(d, channelUuid, false).cipherParams;
  EXPECT_TRUE(failure<CryptoProviderError>(provider.decrypt(sealed, twice)));

  // A failed encryption: the root key text does not decode.
  CryptoContext badKey = contextFor(d, channelUuid, true);
  badKey.cipherParams.insert(ccc_keys::rootKey, "not*base64");
  // Comparing the optional with the text covers both cases: no failure at all is unequal to any
  // text.
  EXPECT_EQ(failure<CryptoProviderError>(provider.encrypt(payload(), badKey)),
            "CryptoCcc encrypt failed: Invalid base64url text");
  // Three failed decryptions and one failed encryption, so failures in both directions land in the
  // same counter.
  EXPECT_EQ(provider.manager().metrics().errors, 4);
}

TEST(CryptoCcc, EmptyChannelUuidFailsBeforeAnythingReachesThePool) {
  CryptoCcc provider;
  CryptoContext ctx = contextFor(ccc(5), channelUuid, true);
  // Cleared after the context was built, so the key material is still that of a proper channel and
  // only the uuid check can object.
  ctx.channelUuid.clear();
  const std::string expected = "CryptoCcc requires a non-empty channelUuid in CryptoContext";
  EXPECT_EQ(failure<CryptoArgumentError>(provider.encrypt(payload(), ctx)), expected);
  // A single byte is no sealed message, yet the uuid is what gets reported, because the check
  // comes before the manager sees the data.
  EXPECT_EQ(failure<CryptoArgumentError>(provider.decrypt("x", ctx)), expected);
  const CryptoMetrics& m = provider.manager().metrics();
  EXPECT_EQ(m.encryptions + m.decryptions + m.errors, 0);
  // Initialisation comes ahead of the uuid check, so it has happened although both calls failed.
  EXPECT_TRUE(provider.manager().isInitialized()) << "the first use initialises the manager";
}

TEST(CryptoCcc, PlaintextThatIsNoJsonObjectIsRefusedByTheDecoder) {
  auto manager = std::make_shared<CryptoIsolateManager>();
  CryptoCcc provider(manager);
  const CryptoContext ctx = contextFor(ccc(6), channelUuid, false);
  const QVariantMap params = toVariantMap(ctx.cipherParams);
  // The lambda below calls the manager directly, past the provider's own lazy initialisation, so
  // it is done by hand.
  QCoro::waitFor(manager->initialize());
  // Seals any bytes under the right keys. The provider's encrypt could not do this, as it only
  // ever seals JSON it has encoded itself; here decryption succeeds and the decoder is what meets
  // the bad text.
  auto sealedOf = [&](QByteArray plain) {
    return QCoro::waitFor(
               manager->encrypt(plain, channelUuid, ctx.cipherSequence, false, 0, params))
        .data;
  };
  // The byte 0xff occurs nowhere in valid UTF-8. The next text breaks off before its value, and
  // the last one is well-formed JSON but an array.
  EXPECT_TRUE(failure<stowbin::FormatError>(provider.decrypt(sealedOf("{\"a\":\"\xff\"}"), ctx)));
  EXPECT_TRUE(failure<stowbin::FormatError>(provider.decrypt(sealedOf("{\"a\":"), ctx)));
  EXPECT_TRUE(failure<RecordTypeError>(provider.decrypt(sealedOf("[1,2]"), ctx)));
}

TEST(CryptoCcc, NeitherTheChannelUuidNorTheAssociatedDataIsLogged) {
  QTemporaryDir dir;
  // Drops lines collected by earlier tests, so that the list read at the end belongs to this one.
  Zlog::clearLogList();
  Zlog::setLog(Zlog::logFileConsoleUI(dir.filePath("tzm_bg.log"), {.addToLogList = true}));
  CryptoCcc provider;
  const CryptoContext ctx = contextFor(ccc(1), channelUuid, true);
  const QByteArray sealed = QCoro::waitFor(provider.encrypt(payload(), ctx));
  // The longer uuid still contains the original one, so the search for channelUuid below would
  // find either of them in the log.
  CryptoContext wrong = contextFor(ccc(1), channelUuid + "x", false);
  EXPECT_TRUE(failure<CryptoProviderError>(provider.decrypt(sealed, wrong)));

  // A time-out makes the manager log the operation. The pool's only thread is held first:
  // a job still queued would let the operation overtake it.
  QThreadPool busy;
  // With one thread, a single blocking job is enough to keep the decryption waiting in the queue.
  busy.setMaxThreadCount(1);
  CryptoCcc stalled(
      std::make_shared<CryptoIsolateManager>(CryptoIsolateManager::Options{200ms, &busy, -1}));
  // The job releases "started" once it occupies the thread and then blocks on "hold" until the
  // time-out has been observed.
  QSemaphore started, hold;
  busy.start([&] {
    started.release();
    hold.acquire();
  });
  started.acquire();
  EXPECT_EQ(failure<CryptoProviderError>(stalled.decrypt(sealed, ctx)),
            "CryptoCcc decrypt failed: Crypto operation timed out after 200 ms");
  // Frees the thread only after the time-out was reported, so the queued decryption now runs and
  // its answer comes too late.
  hold.release();
  // The blocking job refers to the semaphores on this stack frame, which are destroyed before the
  // pool; it must be finished by then.
  busy.waitForDone();
  QCoreApplication::processEvents();  // the late answer is dropped
  // The file is closed before it is read, so that the lines written so far are in it, and the
  // ordinary log is put back for later tests.
  QCoro::waitFor(Zlog::closeFileLogger());
  Zlog::setLog(Zlog::logNormal());

  QFile file(dir.filePath("tzm_bg.log"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Both outlets are searched as one text: the file and the list kept in memory.
  const QString log = QString::fromUtf8(file.readAll()) + Zlog::logList().join('\n');
  // Proves that the operation was logged at all; on an empty log the checks for absent texts would
  // pass without meaning anything.
  EXPECT_TRUE(log.contains("timed out")) << log.toStdString();
  const QString texts = ctx.toString() + wrong.toString();
  // Besides the uuid and the root key, two texts from the parameters are searched for, which would
  // show up if the associated data were printed whole.
  for (const QString& secret : {channelUuid, ctx.cipherParams.value(ccc_keys::rootKey).toString(),
                                QString("channel_uuid"), QString("phase1")}) {
    EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
    EXPECT_FALSE(texts.contains(secret)) << secret.toStdString();
  }
  // The channel must remain recognisable in the text form, by its fingerprint in place of the
  // uuid.
  EXPECT_TRUE(ctx.toString().contains(Zlog::fingerprint(channelUuid)))
      << ctx.toString().toStdString();
}

TEST(CryptoPlaintext, IsEncDecJsonAndIgnoresTheContext) {
  CryptoPlaintext provider;
  EXPECT_EQ(provider.providerName(), "CryptoPlaintext");
  // The keys are out of alphabetical order, so the exact bytes below show that the order is kept.
  // The decrypted side is a sorted QVariantMap, hence the conversion before comparing.
  const OrderedVariantMap m{{"b", 2}, {"a", QVariantList{1, "x"}}};
  const QByteArray bytes = QCoro::waitFor(provider.encrypt(m, {}));
  EXPECT_EQ(bytes, R"({"b":2,"a":[1,"x"]})");
  EXPECT_EQ(QCoro::waitFor(provider.decrypt(bytes, {})), toVariantMap(m));
}

TEST(CryptoProviderMode, ParsesTrimmedAnyCaseAndRefusesTheRest) {
  EXPECT_EQ(cryptoProviderModeFromString(" CCC "), CryptoProviderMode::ccc);
  EXPECT_EQ(cryptoProviderModeFromString("Plaintext"), CryptoProviderMode::plaintext);
  // The entry with blanks shows that the message quotes the text as given, while the comparison
  // uses the trimmed form.
  for (const char* bad : {"aes", " aes ", ""}) {
    try {
      cryptoProviderModeFromString(bad);
      // Reached only when the call above did not throw.
      ADD_FAILURE() << bad;
    } catch (const CryptoArgumentError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Unsupported crypto provider mode: ") + bad);
    }
  }
}

TEST(EncDecJson, CompactUtf8InTheMapsOrder) {
  const OrderedVariantMap nested{{"y", true}, {"x", QVariant()}};
  // Each entry tests one rule of the encoder: 2^53 is written with all its digits and no exponent,
  // the euro sign stays raw while quote and line feed are escaped, a nested map keeps y before x,
  // and an invalid QVariant becomes null.
  const OrderedVariantMap m{{"z", qint64{1} << 53},
                            {"t", QString::fromUtf8("\xe2\x82\xac \"q\"\n")},
                            {"n", QVariant::fromValue(nested)},
                            {"d", 0.5}};
  const QByteArray bytes = QCoro::waitFor(EncDecJson::encrypt(m));
  EXPECT_EQ(bytes, QByteArray("{\"z\":9007199254740992,\"t\":\"\xe2\x82\xac \\\"q\\\"\\n\","
                              "\"n\":{\"y\":true,\"x\":null},\"d\":0.5}"));
  EXPECT_EQ(QCoro::waitFor(EncDecJson::decrypt(bytes)), toVariantMap(m));
  // A plain map goes in key order.
  EXPECT_EQ(QCoro::waitFor(EncDecJson::encrypt(QVariantMap{{"b", 1}, {"a", 2}})),
            R"({"a":2,"b":1})");
  // Raw bytes have no JSON type of their own and NaN has no JSON number, so both are refused
  // instead of being replaced by something else.
  EXPECT_TRUE(
      failure<RecordTypeError>(EncDecJson::encrypt(OrderedVariantMap{{"b", QByteArray("x")}})));
  EXPECT_TRUE(
      failure<stowbin::ArgumentError>(EncDecJson::encrypt(OrderedVariantMap{{"n", qQNaN()}})));
}

TEST(EncDecJson, RefusesMalformedUtf8MalformedJsonAndNonObjects) {
  // notAnObject separates well-formed JSON of the wrong kind from text that cannot be read at all;
  // the loop below picks the expected failure by it.
  struct Case {
    const char* what;
    QByteArray bytes;
    bool notAnObject;
  };
  // The UTF-8 cases each break one rule: c0 af spells "/" in two bytes instead of one, ed a0 80
  // encodes the surrogate U+D800, and f4 90 80 80 would be U+110000, one past the last code point.
  // The string case holds "{}" as its content, which must not be parsed a second time.
  const Case cases[] = {
      {"lone continuation byte", QByteArray("{\"a\":\"\x80\"}"), false},
      {"overlong slash", QByteArray("{\"a\":\"\xc0\xaf\"}"), false},
      {"encoded surrogate", QByteArray("{\"a\":\"\xed\xa0\x80\"}"), false},
      {"truncated sequence", QByteArray("{\"a\":\"\xe2\x82\"}"), false},
      {"beyond U+10FFFF", QByteArray("{\"a\":\"\xf4\x90\x80\x80\"}"), false},
      {"invalid UTF-8 outside strings", QByteArray("{\"a\":1}\xff"), false},
      {"empty", QByteArray(), false},
      {"unclosed", QByteArray("{\"a\":1"), false},
      {"missing value", QByteArray("{\"a\":}"), false},
      {"trailing text", QByteArray("{}x"), false},
      {"two objects", QByteArray("{}{}"), false},
      {"single quotes", QByteArray("{'a':1}"), false},
      {"NaN literal", QByteArray("{\"a\":NaN}"), false},
      {"trailing comma", QByteArray("{\"a\":1,}"), false},
      {"raw control character", QByteArray("{\"a\":\"\x01\"}"), false},
      {"lone surrogate escape", QByteArray(R"({"a":"\ud800"})"), false},
      {"array", QByteArray("[]"), true},
      {"number", QByteArray("1"), true},
      {"string", QByteArray("\"{}\""), true},
      {"null", QByteArray("null"), true},
  };
  for (const Case& c : cases) {
    if (c.notAnObject) {
      EXPECT_TRUE(failure<RecordTypeError>(EncDecJson::decrypt(c.bytes))) << c.what;
    } else {
      const auto text = failure<stowbin::FormatError>(EncDecJson::decrypt(c.bytes));
      ASSERT_TRUE(text) << c.what;
      // failureOf puts "unexpected" before the text of any other exception type, so its absence
      // shows that a FormatError was thrown.
      EXPECT_EQ(text->find("unexpected"), std::string::npos) << c.what << ": " << *text;
    }
  }
  // Blanks around and inside the object are no failure.
  EXPECT_EQ(QCoro::waitFor(EncDecJson::decrypt(" {\"a\" : 1 }\n")), QVariantMap({{"a", 1}}));
}

TEST(AttachmentCryptoContext, ItsParamsRunTheChannelsFilesOnThePool) {
  const CCCData d = ccc(4);
  const CryptoContext in = contextFor(d, channelUuid, false);
  // Files reuse the layers and parameters of the channel's static context, here the incoming one,
  // for sealing and opening alike.
  const AttachmentCryptoContext files{in.cipherSequence, in.cipherParams};
  CryptoIsolateManager manager;
  QCoro::waitFor(manager.initialize());
  // Raw file bytes go straight to the manager, not through the provider, so no JSON encoding is
  // involved.
  const QByteArray file(70000, '\x5a');
  // A file has no place in the message sequence, so none is passed; both directions must agree on
  // that.
  const CryptoResult sealed =
      QCoro::waitFor(manager.encrypt(file, channelUuid, files.cipherSequence, false, std::nullopt,
                                     toVariantMap(files.cipherParams)));
  ASSERT_TRUE(sealed.success);
  const CryptoResult opened =
      QCoro::waitFor(manager.decrypt(sealed.data, channelUuid, files.cipherSequence, std::nullopt,
                                     toVariantMap(files.cipherParams)));
  ASSERT_TRUE(opened.success);
  // Equality covers the length too: the result must be 70000 bytes again, with nothing left over
  // from the sealed form.
  EXPECT_EQ(opened.data, file);
}

}  // namespace
}  // namespace tzm
