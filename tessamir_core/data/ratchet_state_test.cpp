/*
 * Pins down how a ratchet state is stored, by writing and reading states through a test registry
 * and comparing the result with bodies spelled out in hex. One sample state feeds most of the
 * tests. Its sealed body is matched piece by piece, since literal bytes are compared directly
 * while sealed texts have to be opened first, and its older plain body has to read back as the
 * same state. Other tests save one state object repeatedly, so that what a write keeps for the
 * next one is exercised too. The rest cover altered or malformed bodies, box keys, snapshots and
 * the text form.
 */
#include "tessamir_core/data/ratchet_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "stowbin/stowbin.h"
#include "tessamir_core/data/secrets_test_support.h"

namespace tzm {
namespace {

using test::Bytes;
using test::hex;

// Each value is narrowed to one byte, so callers keep to 0..255; {3, 4} gives the two bytes 03 04.
ByteValues bytesOf(std::initializer_list<int> values) {
  ByteValues out;
  for (int v : values) out.append(static_cast<char>(v));
  return out;
}

// The hex bodies below are written out from exactly these values, so a change here has to be made
// in both of them as well. remoteDhPublicKey is left unset so that the sample also covers a field
// stored as null.
RatchetState sampleState() {
  RatchetState s(bytesOf({1, 2}), bytesOf({3, 4}), QStringLiteral("c"), QStringLiteral("s"));
  s.lastSentCounter = 5;
  s.lastReceivedCounter = 3;
  s.checkpoints.insert(0, bytesOf({3, 4}));
  s.dhPrivateKey = bytesOf({9});
  s.dhPublicKey = bytesOf({10});
  s.lastAsymmetricRatchetCounter = 2;
  s.asymmetricRatchetPublicKeys.insert(2, bytesOf({11}));
  return s;
}

// Type 50 (18 + 32), 12 fields, no field 2. `sealed` stands for a string value holding a sealed
// key; the rest is byte for byte.
struct Part {
  // Compared only when sealedField is null; a sealed part leaves it empty.
  Bytes bytes;
  const char* sealedField = nullptr;  // a sealed string value, opened under this field name
  const char* owner = nullptr;        // ... and this owner instead of the state's
};
// Numbers are a type byte 01 and a little-endian double, so 0000000000001440 is 5. The literal
// before each sealed part ends with the field number, or with the map key for the checkpoint, and
// the sealed part then covers the string's type byte, length and text. The order matters beyond
// the match itself: a later test takes the end of element 4 to find checkpoint 0.
const std::vector<Part> kSampleSealed = {
    {hex("32"
         "0c"
         "00")},
    {{}, "rootKey"},
    {hex("01")},
    {{}, "chainKey"},
    {hex("0301"
         "0000000000001440"  // lastSentCounter 5
         "0401"
         "0000000000000840"  // lastReceivedCounter 3
         "050b01000000"
         "01"
         "0000000000000000")},  // checkpoints {0: sealed}
    {{}, "checkpoints[0]"},
    {hex("06")},
    {{}, "channel", "s"},  // bound to the sender
    {hex("070401000000"
         "73"  // sender "s"
         "08")},
    {{}, "dhPrivateKey"},
    {hex("090601000000"
         "0000000000002440"  // dhPublicKey [10]
         "0a00"              // remoteDhPublicKey absent
         "0b01"
         "0000000000000040"  // lastAsymmetricRatchetCounter 2
         "0c0b01000000"
         "01"
         "0000000000000040"
         "0601000000"
         "0000000000002640")},  // asymmetricRatchetPublicKeys {2: [11]}
};

// The same state as a writer before sealing stored it: keys as lists of integers.
const Bytes kSamplePlain =
    hex("32"
        "0c"
        "000602000000"
        "000000000000f03f"
        "0000000000000040"  // rootKey [1, 2]
        "010602000000"
        "0000000000000840"
        "0000000000001040"  // chainKey [3, 4]
        "0301"
        "0000000000001440"
        "0401"
        "0000000000000840"
        "050b01000000"
        "01"
        "0000000000000000"
        "0602000000"
        "0000000000000840"
        "0000000000001040"  // checkpoints {0: [3, 4]}
        "060401000000"
        "63"
        "070401000000"
        "73"
        "080601000000"
        "0000000000002240"  // dhPrivateKey [9]
        "090601000000"
        "0000000000002440"
        "0a00"
        "0b01"
        "0000000000000040"
        "0c0b01000000"
        "01"
        "0000000000000040"
        "0601000000"
        "0000000000002640");

// Matches `bytes` against the parts; returns the opened keys by field name.
std::map<QString, QByteArray> matchSealed(const Bytes& bytes, const std::vector<Part>& parts,
                                          const SecretSealer& sealer, const QString& owner) {
  // Keyed by the name the value was sealed under, so a checkpoint appears as "checkpoints[0]",
  // counter included.
  std::map<QString, QByteArray> opened;
  std::size_t at = 0;
  for (const auto& part : parts) {
    if (!part.sealedField) {
      // The end of the slice is clamped to the body, so a body that stops inside this part shows
      // up as a mismatch instead of a read past the end.
      EXPECT_EQ(
          Bytes(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + part.bytes.size())),
          part.bytes)
          << "at " << at;
      at += part.bytes.size();
      continue;
    }
    // at() throws when the body ends before this string, which fails the test rather than reading
    // beyond the buffer.
    EXPECT_EQ(bytes.at(at), 4) << part.sealedField << " is a string";
    // The length is a little-endian u32. The top byte is made unsigned before the shift, because a
    // byte of 128 or more shifted by 24 would not fit a signed int.
    const std::uint32_t n = bytes.at(at + 1) | bytes.at(at + 2) << 8 | bytes.at(at + 3) << 16 |
                            static_cast<std::uint32_t>(bytes.at(at + 4)) << 24;
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(bytes.data()) + at + 5,
                                             static_cast<qsizetype>(n));
    // One type byte and four length bytes precede the text, hence 5 + n.
    at += 5 + n;
    // Opening needs the same type id, field name and owner the value was sealed with. For the
    // sample the keys use the owner "c_s", while the channel uses "s" from its part: the channel
    // is itself sealed, so a reader cannot know "c_s" before opening it.
    opened[QString::fromLatin1(part.sealedField)] =
        sealer.open(text, {18, QString::fromLatin1(part.sealedField),
                           part.owner ? QString::fromLatin1(part.owner) : owner});
  }
  // Catches bytes left over after the last part, which no comparison above would notice.
  EXPECT_EQ(at, bytes.size());
  return opened;
}

// The framework builds a new fixture for each test, so the plain owners noted by one test are not
// seen by the next.
struct RatchetStateTest : ::testing::Test {
  test::SealedRegistry box;
};

TEST_F(RatchetStateTest, BodyByteForByteWithTheKeysSealed) {
  const Bytes bytes = box.stored(sampleState());
  const auto opened = matchSealed(bytes, kSampleSealed, box.sealing->sealer(), "c_s");
  EXPECT_EQ(opened.at("rootKey"), bytesOf({1, 2}));
  EXPECT_EQ(opened.at("chainKey"), bytesOf({3, 4}));
  EXPECT_EQ(opened.at("checkpoints[0]"), bytesOf({3, 4}));
  EXPECT_EQ(opened.at("dhPrivateKey"), bytesOf({9}));
  EXPECT_EQ(opened.at("channel"), QByteArray("c"));

  auto back = box.read<RatchetState>(bytes);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->equals(sampleState()));
  EXPECT_FALSE(back->unsealFailed());
  // Reading a fully sealed body must note no owner as still having plain values; compare the tests
  // of plain bodies below.
  EXPECT_TRUE(box.sealing->plainOwners(RatchetState::kTypeId).isEmpty());

  RatchetState noDh = sampleState();
  noDh.dhPrivateKey.reset();
  auto noDhBack = box.read<RatchetState>(box.stored(noDh));
  EXPECT_FALSE(noDhBack->dhPrivateKey) << "an absent key is written as null, not sealed";
}

// The sealed texts of a stored body, in the order they stand.
std::vector<std::string> sealedTexts(const Bytes& bytes) {
  // Each sealed value is a stored string that begins with this marker, so finding the marker finds
  // the text.
  const std::string marker = "tzm-sealed:";
  std::vector<std::string> out;
  for (auto at = bytes.begin();
       (at = std::search(at, bytes.end(), marker.begin(), marker.end())) != bytes.end();) {
    // The four bytes just before the marker are the string's length, low byte first, and that
    // length counts the marker too.
    const std::uint32_t n =
        at[-4] | at[-3] << 8 | at[-2] << 16 | static_cast<std::uint32_t>(at[-1]) << 24;
    out.emplace_back(at, at + n);
    // Continues after the whole text, so the search never looks inside a text already taken.
    at += n;
  }
  return out;
}

// One state saved again and again, as the pipeline saves it after every message: each write
// reads back as the state then stood, a key that did not change keeps its sealed text, and a
// key changed in any way (replaced, edited in place, dropped) or another data key seals anew.
TEST_F(RatchetStateTest, ASavedAgainStateSealsOnlyWhatChangedAndReadsBackAsItStood) {
  // Held by pointer so that every write below sees the same object, along with whatever the
  // previous write left in its seal cache.
  auto state = std::make_shared<RatchetState>(sampleState());
  const auto write = [&state](const test::SealedRegistry& r) {
    return test::storedBytes(r.registry, stowbin::Value(state));
  };
  // rootKey, chainKey, checkpoint 0, channel, dhPrivateKey
  const std::vector<std::string> first = sealedTexts(write(box));
  ASSERT_EQ(first.size(), 5u);

  state->chainKey = bytesOf({5, 6});
  state->checkpoints.insert(500, bytesOf({5, 6}));
  const Bytes second = write(box);
  const std::vector<std::string> s2 = sealedTexts(second);
  ASSERT_EQ(s2.size(), 6u);
  // Equal text means the earlier sealed form was used again: rootKey and checkpoint 0 did not
  // change, while chainKey at index 1 went from [3, 4] to [5, 6].
  EXPECT_EQ(s2[0], first[0]);
  EXPECT_NE(s2[1], first[1]);
  EXPECT_EQ(s2[2], first[2]);
  // Checkpoint 500 now stands at index 3, so the channel has moved from 3 to 4 and dhPrivateKey
  // from 4 to 5.
  EXPECT_EQ(s2[4], first[3]);
  EXPECT_EQ(s2[5], first[4]);
  EXPECT_TRUE(box.read<RatchetState>(second)->equals(*state));

  (*state->checkpoints.find(0))[0] = 7;
  state->dhPrivateKey.reset();
  const Bytes third = write(box);
  const std::vector<std::string> s3 = sealedTexts(third);
  // Six texts less the dropped dhPrivateKey, which is now written as null.
  ASSERT_EQ(s3.size(), 5u);
  // Checkpoint 0 became [7, 4] through a pointer into the map, with no insert to signal the
  // change, and still has to be sealed anew. Checkpoint 500 at index 3 was not touched and keeps
  // its text.
  EXPECT_NE(s3[2], s2[2]);
  EXPECT_EQ(s3[3], s2[3]);
  EXPECT_TRUE(box.read<RatchetState>(third)->equals(*state));

  const test::SealedRegistry other(test::testSealer('o'));
  const Bytes fourth = write(other);
  // No text made under the first data key may turn up here, although the state's fields are the
  // same as at the third write; a reused one could not be opened with this key.
  for (const std::string& text : sealedTexts(fourth)) {
    EXPECT_EQ(std::count(s3.begin(), s3.end(), text), 0);
  }
  EXPECT_TRUE(other.read<RatchetState>(fourth)->equals(*state));
}

// The stored fields of a body (type code, count, numbered values), each value as the reader
// decodes it.
std::map<int, stowbin::Value> storedFields(const Bytes& bytes) {
  // With no adapters registered, the values come out as stored: a sealed key stays a string and is
  // not opened.
  stowbin::BinaryReaderImpl reader(bytes, stowbin::NullTypeRegistry::instance());
  EXPECT_EQ(reader.readByte(), RatchetState::kTypeId + 32);
  std::map<int, stowbin::Value> fields;
  for (int i = reader.readByte(); i > 0; --i) {
    const int number = reader.readByte();
    fields.emplace(number, reader.read());
  }
  // The count byte must account for the whole body; bytes after the last field would mean a wrong
  // count.
  EXPECT_EQ(reader.availableBytes(), 0u);
  return fields;
}

// The body a writer building every value would give for the same fields.
Bytes plainlyEncoded(const std::map<int, stowbin::Value>& fields) {
  // The map hands out its fields in ascending number, so the comparison with a real body also
  // requires the adapter to write them in that order.
  stowbin::BinaryWriterImpl writer(stowbin::NullTypeRegistry::instance());
  writer.writeByte(RatchetState::kTypeId + 32);
  writer.writeByte(static_cast<int>(fields.size()));
  for (const auto& [number, value] : fields) {
    writer.writeByte(number);
    writer.write(value);
  }
  const auto b = writer.toBytes();
  return Bytes(b.begin(), b.end());
}

// Byte i is seed * 7 + i modulo 256, so distinct(7) runs from 49 to 80. Seeds that differ by a
// multiple of 256 give the same key; the seeds used below do not collide in this way.
ByteValues distinct(qint64 seed) {
  ByteValues out(32, '\0');
  for (int i = 0; i < 32; ++i) out[i] = static_cast<char>(seed * 7 + i);
  return out;
}

// A state with a long history saved after each kind of change, the maps kept encoded from one
// save to the next: every body is byte for byte what building each value gives, holds the
// public keys as their plain value, and reads back as the state stood.
TEST_F(RatchetStateTest, ALongHistorySavedAgainIsTheSameBodyAsAFullWrite) {
  auto state = std::make_shared<RatchetState>(sampleState());
  state->asymmetricRatchetPublicKeys = {};
  // Gives 120 public keys at counters 50 to 6000, with gaps that leave room for an insertion
  // between two neighbours later. The checkpoints below run from 0 to 5500 in steps of 500.
  for (int i = 1; i <= 120; ++i) state->asymmetricRatchetPublicKeys.insert(50 * i, distinct(i));
  for (int i = 0; i < 12; ++i) state->checkpoints.insert(500 * i, distinct(1000 + i));
  const test::SealedRegistry other(test::testSealer('o'));

  // The changes add up on one state, so their order matters: key 6050 has to be appended before it
  // can be removed as the last one, and the final insertion starts from the map just emptied.
  // Together they touch the end, the middle and the front part of the maps, where kept encodings
  // have to be extended, cut or rebuilt.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"saved again unchanged", [] {}},
      {"a key appended",
       [&] { state->asymmetricRatchetPublicKeys.insert(50 * 121, distinct(121)); }},
      {"a checkpoint appended", [&] { state->checkpoints.insert(6000, distinct(2000)); }},
      {"a key replaced in the middle",
       [&] { state->asymmetricRatchetPublicKeys.insert(50 * 60, distinct(7)); }},
      {"a key edited in place", [&] { (*state->asymmetricRatchetPublicKeys.find(50 * 3))[5] = 1; }},
      {"a key inserted out of order",
       [&] { state->asymmetricRatchetPublicKeys.insert(75, distinct(9)); }},
      {"a checkpoint removed", [&] { state->checkpoints.remove(1500); }},
      {"a checkpoint replaced", [&] { state->checkpoints.insert(500, distinct(3)); }},
      {"the last key removed", [&] { state->asymmetricRatchetPublicKeys.remove(50 * 121); }},
      {"every key dropped", [&] { state->asymmetricRatchetPublicKeys = {}; }},
      {"keys again", [&] { state->asymmetricRatchetPublicKeys.insert(10, distinct(10)); }},
  };
  const auto check = [&](const test::SealedRegistry& r, const char* label) {
    SCOPED_TRACE(label);
    const Bytes bytes = test::storedBytes(r.registry, stowbin::Value(state));
    const auto fields = storedFields(bytes);
    // Decoding the body and encoding it again value by value must give the same bytes, so a wrong
    // entry count or a stale length in a reused encoding would show here.
    EXPECT_EQ(plainlyEncoded(fields), bytes);
    EXPECT_EQ(fields.at(12),
              FieldCodec<ByteValuesMap>::toValue(state->asymmetricRatchetPublicKeys));
    // Only the number of checkpoints is compared at this point, as their stored values are sealed
    // texts; their contents are checked by the read below.
    EXPECT_EQ(fields.at(5).as<stowbin::ValueMap>().size(),
              static_cast<std::size_t>(state->checkpoints.size()));
    auto back = r.read<RatchetState>(bytes);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->equals(*state));
  };
  // Made before any change, so that the first entry, "saved again unchanged", already has an
  // earlier save to build on.
  check(box, "first save");
  for (const auto& [label, change] : changes) {
    change();
    check(box, label);
  }
  // Another data key seals every checkpoint anew; its own saves build on that.
  check(other, "under another data key");
  state->checkpoints.insert(7000, distinct(3000));
  check(other, "a checkpoint appended under another data key");
  // The previous save was made under the other data key, so reading this one back with the first
  // key fails if any of those sealed texts were carried over.
  check(box, "back under the first data key");
}

TEST_F(RatchetStateTest, KeysStoredPlainAreReadAndSealedAtTheNextWrite) {
  auto back = box.read<RatchetState>(kSamplePlain);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->equals(sampleState()));
  // The note is made under the state's stowbinKey, channel and sender joined, and not under its
  // box key.
  EXPECT_EQ(box.sealing->plainOwners(RatchetState::kTypeId), QStringList{"c_s"});

  const Bytes rewritten = box.stored(*back);
  EXPECT_EQ(matchSealed(rewritten, kSampleSealed, box.sealing->sealer(), "c_s").at("channel"),
            QByteArray("c"));
  // Rewriting the state in sealed form leaves a compaction due for this type and takes the owner
  // off the plain list.
  EXPECT_TRUE(box.sealing->takeCompactionDue(RatchetState::kTypeId));
  EXPECT_TRUE(box.sealing->plainOwners(RatchetState::kTypeId).isEmpty());
}

TEST_F(RatchetStateTest, AStateWrittenWithAPlainChannelIsReadAndSealedAtTheNextWrite) {
  test::LegacyRegistry legacy(test::testSealer());
  const Bytes before = test::storedBytes(
      legacy.registry, stowbin::Value(std::make_shared<RatchetState>(sampleState())));
  // Confirms the starting point: field 6, type 4, length 1, then a bare "c". The size 7 is given
  // explicitly because the literal contains zero bytes, at which a plain C string would end.
  ASSERT_TRUE(test::containsBytes(before, QByteArray("\x06\x04\x01\0\0\0c", 7)));
  auto back = box.read<RatchetState>(before);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->equals(sampleState()));
  EXPECT_FALSE(back->unsealFailed());
  EXPECT_EQ(box.sealing->plainOwners(RatchetState::kTypeId), QStringList{"c_s"});
  // The body must now match the fully sealed layout; the checks are made inside the helper, so its
  // result is not needed.
  matchSealed(box.stored(*back), kSampleSealed, box.sealing->sealer(), "c_s");
  EXPECT_TRUE(box.sealing->takeCompactionDue(RatchetState::kTypeId));
}

// The box key of a state, computed here with the keyed hash written out (the test data key is 32
// bytes of 'k'): subkey = BLAKE2b-256(key: data key, "tzm keyed id:ratchet state"), key =
// BLAKE2b-128(key: subkey, u32 LE length | channel | u32 LE length | sender), in hex.
TEST_F(RatchetStateTest, BoxKeyGoldenVectors) {
  const SecretSealer& sealer = box.sealing->sealer();
  struct Case {
    const char* channel;
    const char* sender;
    const char* key;
  };
  // Fixed results, since a state is found in its box by this key: if the derivation changed,
  // states already stored would no longer be found. The first two cases share a channel and differ
  // only in the sender.
  const Case cases[] = {
      {"5b2f7c1e-0d3a-4c8e-9f61-2a7d4e8b9c10", "0f6e3c2a-91d4-4b7e-a8c5-3d2e1f0a9b87",
       "185db900b1120b0c67600d33e2a28372"},
      {"5b2f7c1e-0d3a-4c8e-9f61-2a7d4e8b9c10", "7a4e1b90-2c6d-4f38-b5e7-0d9c8a3f1e26",
       "b9eec61045daf7f966c1ae4cdfa0ef2f"},
      {"chan", "me", "939fee1d2633404476f6a2840bdc4ad9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RatchetState::boxKey(sealer, c.channel, c.sender), QLatin1String(c.key)) << c.key;
  }
  // The parts are length-prefixed: moving the boundary gives another key.
  EXPECT_NE(RatchetState::boxKey(sealer, "cha", "nme"), RatchetState::boxKey(sealer, "chan", "me"));
  // Another data key, another key; the uuid appears nowhere in it.
  const SecretSealer other(QByteArray(32, 'o'));
  EXPECT_NE(RatchetState::boxKey(other, "chan", "me"), RatchetState::boxKey(sealer, "chan", "me"));
  // Sixteen raw bytes, which make the 32 hex digits of the keys above.
  EXPECT_EQ(sealer.keyedId("ratchet state", {"chan", "me"}).size(), 16);
  // The purpose goes into the derivation, so equal parts used for another purpose give an
  // unrelated id.
  EXPECT_NE(sealer.keyedId("other purpose", {"chan", "me"}),
            sealer.keyedId("ratchet state", {"chan", "me"}));
}

TEST_F(RatchetStateTest, NoKeyBytesInTheStoredForm) {
  // Each key is filled with a byte of its own, so a match in the stored body can come from that
  // key only.
  RatchetState s(ByteValues(32, '\xa1'), ByteValues(32, '\xb2'), "chan-uuid", "me");
  s.checkpoints.insert(0, ByteValues(32, '\xc3'));
  s.checkpoints.insert(500, ByteValues(32, '\xd4'));
  s.dhPrivateKey = ByteValues(32, '\xe5');
  s.dhPublicKey = ByteValues(32, '\x16');
  const Bytes bytes = box.stored(s);
  for (char fill : {'\xa1', '\xb2', '\xc3', '\xd4', '\xe5'}) {
    const QByteArray key(32, fill);
    // Eight repeated bytes are enough to find, so a key stored only in part would be noticed too.
    EXPECT_FALSE(test::containsBytes(bytes, key.left(8)));
    const Bytes asList = test::storedBytes(box.registry, FieldCodec<ByteValues>::toValue(key));
    // Skips the list's type byte and u32 count, then looks for 24 bytes, which are three of its
    // integers stored as doubles.
    EXPECT_FALSE(test::containsBytes(
        bytes, QByteArray(reinterpret_cast<const char*>(asList.data()) + 5, 24)))
        << "nor as the plain list of integers";
  }
  // Also shows that the search can succeed: the same list form that must be missing for the
  // secrets is found for a public key.
  const Bytes publicKey =
      test::storedBytes(box.registry, FieldCodec<ByteValues>::toValue(*s.dhPublicKey));
  EXPECT_TRUE(test::containsBytes(bytes, QByteArray(reinterpret_cast<const char*>(publicKey.data()),
                                                    static_cast<qsizetype>(publicKey.size()))))
      << "public keys stay plain";
}

TEST_F(RatchetStateTest, BothMapsKeepTheirEntriesInCounterOrder) {
  RatchetState s = sampleState();
  s.checkpoints = {};
  // Inserted out of order on purpose. The fill c % 251 tells the entries apart (0, 249 for 500,
  // 247 for 1000), so a key attached to the wrong counter would be seen.
  for (qint64 c : {1000, 0, 500})
    s.checkpoints.insert(c, ByteValues(32, static_cast<char>(c % 251)));
  for (qint64 c : {40, 20, 60}) s.asymmetricRatchetPublicKeys.insert(c, ByteValues(32, 'p'));
  auto back = box.read<RatchetState>(box.stored(s));
  ASSERT_TRUE(back->equals(s));
  QList<qint64> order;
  for (const auto& [counter, key] : back->checkpoints) order.append(counter);
  EXPECT_EQ(order, (QList<qint64>{0, 500, 1000}));
  order.clear();
  for (const auto& [counter, key] : back->asymmetricRatchetPublicKeys) order.append(counter);
  // Counter 2 comes from the sample state, whose public keys were not cleared.
  EXPECT_EQ(order, (QList<qint64>{2, 20, 40, 60}));
  // floorEntry gives the entry with the greatest counter not above the one asked for: 999 falls
  // back to 500, and 1000 finds itself.
  EXPECT_EQ(back->checkpoints.floorEntry(999)->first, 500);
  EXPECT_EQ(back->checkpoints.floorEntry(1000)->first, 1000);
  EXPECT_EQ(back->checkpoints.find(500)->at(0), static_cast<char>(500 % 251));
  // The smallest counter is 2, so nothing lies at or below 1 and the result is empty.
  EXPECT_FALSE(back->asymmetricRatchetPublicKeys.floorEntry(1));
}

TEST_F(RatchetStateTest, AbsentOptionalFieldsAndUnknownNumbers) {
  // Fields 0, 1, 6, 7 only, plus an unknown field 2 holding a string.
  auto s =
      box.read<RatchetState>(hex("32"
                                 "05"
                                 "000601000000"
                                 "000000000000f03f"
                                 "010601000000"
                                 "0000000000000040"
                                 "020401000000"
                                 "78"
                                 "060401000000"
                                 "63"
                                 "070401000000"
                                 "73"));
  ASSERT_TRUE(s);
  // The unknown field 2 stands between the known ones, so its whole value has to be read past, or
  // the channel and sender after it would be misread.
  EXPECT_EQ(s->rootKey, bytesOf({1}));
  EXPECT_EQ(s->chainKey, bytesOf({2}));
  EXPECT_EQ(s->lastSentCounter, 0);
  EXPECT_EQ(s->lastReceivedCounter, 0);
  EXPECT_EQ(s->lastAsymmetricRatchetCounter, 0);
  EXPECT_TRUE(s->checkpoints.isEmpty());
  EXPECT_TRUE(s->asymmetricRatchetPublicKeys.isEmpty());
  EXPECT_FALSE(s->dhPrivateKey);
  EXPECT_FALSE(s->dhPublicKey);
  EXPECT_FALSE(s->remoteDhPublicKey);
}

TEST_F(RatchetStateTest, BadBodiesFail) {
  const Bytes base =
      hex("32"
          "04"
          "000601000000"
          "000000000000f03f"
          "010601000000"
          "0000000000000040"
          "060401000000"
          "63"
          "070401000000"
          "73");
  // The base itself must read, so that each failure below comes from the one thing changed in it.
  EXPECT_TRUE(box.read<RatchetState>(base));
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // The last 7 bytes of the base are the sender field: number, type, four length bytes and "s".
  // They give way to the tail, and byte 1 is set to the new field count, so the body stays well
  // formed apart from the value under test.
  auto replaced = [&](int count, const char* tail) {
    Bytes b = test::concat({Bytes(base.begin(), base.end() - 7), hex(tail)});
    b[1] = static_cast<std::uint8_t>(count);
    return b;
  };
  // Where the fault lies in an added field, a valid sender is put back before it, so that a
  // missing sender cannot be what fails. In "key byte 256" the double 0000000000007040 is 256, one
  // more than a byte holds.
  const Case typeErrors[] = {
      {"sender absent", replaced(3, "")},
      {"sender null", replaced(4, "0700")},
      {"sender a number", replaced(4,
                                   "0701"
                                   "0000000000000040")},
      {"rootKey absent", hex("32"
                             "03"
                             "010601000000"
                             "0000000000000040"
                             "060401000000"
                             "63"
                             "070401000000"
                             "73")},
      {"key byte 256", hex("32"
                           "04"
                           "000601000000"
                           "0000000000007040"
                           "010601000000"
                           "0000000000000040"
                           "060401000000"
                           "63"
                           "070401000000"
                           "73")},
      {"checkpoints a list", replaced(5,
                                      "070401000000"
                                      "73"
                                      "050601000000"
                                      "0000000000000040")},
      {"counter a string", replaced(5,
                                    "070401000000"
                                    "73"
                                    "030401000000"
                                    "78")},
  };
  for (const auto& c : typeErrors) {
    EXPECT_THROW(test::readStored(box.registry, c.bytes), RecordTypeError) << c.name;
  }
  // The cuts fall after the type byte, after the field count, two bytes into rootKey's first
  // number, and just before the sender's only letter. A body that ends early is reported as a
  // range error, unlike a complete one with a wrong value.
  for (std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{10}, base.size() - 1}) {
    EXPECT_THROW(test::readStored(box.registry, Bytes(base.begin(), base.begin() + cut)),
                 stowbin::RangeError)
        << cut;
  }
}

TEST_F(RatchetStateTest, SealedKeysThatDoNotOpenFailThatStateOnly) {
  test::CapturedZlog log;
  // A checkpoint altered on disk, and a state whose sealed keys were copied under another sender.
  Bytes altered = box.stored(sampleState());
  // The pattern is the checkpoint's map key, a type byte 01 and eight zero bytes for the number 0;
  // its sealed string follows directly.
  const auto cp = std::search(altered.begin(), altered.end(), kSampleSealed[4].bytes.end() - 9,
                              kSampleSealed[4].bytes.end());
  ASSERT_NE(cp, altered.end());
  // Past the 9 bytes of the map key and the 5 of the string's type and length, then 30 characters
  // into the text, which is well beyond the 11 of the marker.
  auto letter = cp + 9 + 5 + 30;  // a base64 letter of the checkpoint's sealed text
  *letter = *letter == 'A' ? 'B' : 'A';
  Bytes moved = box.stored(sampleState());
  const Bytes senderS =
      hex("070401000000"
          "73");
  // Index 6 is the sender's letter, after the field number, type byte and four length bytes.
  std::search(moved.begin(), moved.end(), senderS.begin(), senderS.end())[6] = 't';

  // The channel's sealed text altered: the fourth sealed text (rootKey, chainKey, checkpoint 0,
  // channel, dhPrivateKey).
  Bytes channelAltered = box.stored(sampleState());
  const QByteArray marker("tzm-sealed:");
  auto ch = channelAltered.begin();
  for (int i = 0; i < 4; ++i) {
    // From the second round on, the search starts one byte further, or it would find the same
    // marker again.
    ch = std::search(i ? ch + 1 : ch, channelAltered.end(), marker.begin(), marker.end());
    ASSERT_NE(ch, channelAltered.end());
  }
  // Type byte and length take the five bytes before the text, so the field number is the sixth;
  // this makes sure the channel is what gets altered.
  ASSERT_EQ(ch[-6], 0x06) << "field 6";
  ch[marker.size() + 20] = ch[marker.size() + 20] == 'A' ? 'B' : 'A';

  for (const Bytes& bytes : {altered, moved, channelAltered}) {
    // One value that does not open empties all the secret fields: in the first body only a
    // checkpoint was altered, yet rootKey and the channel are dropped as well. Counters and public
    // keys are not sealed and keep their values.
    auto s = box.read<RatchetState>(bytes);
    ASSERT_TRUE(s) << "the state still reads, without its keys";
    EXPECT_TRUE(s->unsealFailed());
    EXPECT_TRUE(s->channel.isEmpty());
    EXPECT_TRUE(s->rootKey.isEmpty());
    EXPECT_TRUE(s->chainKey.isEmpty());
    EXPECT_TRUE(s->checkpoints.isEmpty());
    EXPECT_FALSE(s->dhPrivateKey);
    EXPECT_EQ(s->lastSentCounter, 5);
    EXPECT_EQ(s->dhPublicKey, bytesOf({10}));
    EXPECT_THROW(box.stored(*s), SealError);
    // The snapshot carries the failed mark along, so rolling back with it cannot write empty keys
    // over the sealed ones either.
    EXPECT_THROW(box.stored(*s->snapshot()), SealError);
  }
  const QStringList lines = log.lines();
  // One line for each of the three reads, however many values failed in it, and none for the
  // refused writes.
  ASSERT_EQ(lines.size(), 3);
  for (const auto& line : lines) {
    EXPECT_TRUE(line.contains("[SEAL] ERR: RatchetState of sender " +
                              Zlog::fingerprint(QStringLiteral("s"))) ||
                line.contains("[SEAL] ERR: RatchetState of sender " +
                              Zlog::fingerprint(QStringLiteral("t"))))
        << line.toStdString();
    EXPECT_TRUE(line.contains("do not open"));
  }
}

TEST(RatchetState, KeyAndSnapshot) {
  RatchetState s = sampleState();
  EXPECT_EQ(s.stowbinKey(), QStringLiteral("c_s"));
  RatchetState other = s;
  other.sender = QStringLiteral("t");
  EXPECT_NE(other.stowbinKey(), s.stowbinKey());
  EXPECT_TRUE(other.stowbinKey().startsWith(s.channel + "_"));

  auto snap = s.snapshot();
  // These edits change bytes in place, add map entries and set a counter; if the snapshot shared
  // any of that storage, its chainKey would now begin with 'x'.
  s.chainKey[0] = 'x';
  s.rootKey.append('y');
  (*s.checkpoints.find(0))[1] = 'z';
  s.checkpoints.insert(50, bytesOf({1}));
  s.asymmetricRatchetPublicKeys.insert(60, bytesOf({2}));
  (*s.dhPrivateKey)[0] = 'w';
  s.lastSentCounter = 99;
  EXPECT_TRUE(snap->equals(sampleState())) << "advancing the state leaves the snapshot";
  EXPECT_EQ(snap->checkpoints.size(), 1);
  EXPECT_EQ(snap->asymmetricRatchetPublicKeys.size(), 1);
}

TEST(RatchetState, TextFormShowsCountsButNoKeysNorTheChannel) {
  // The fill bytes are printable, 0x41 being "A", so a key that got into the text would show as a
  // run of one letter.
  RatchetState s(ByteValues(32, '\x41'), ByteValues(32, '\x42'),
                 QStringLiteral("6f1c2a52-7d0e-4d2b-9c1a-0a4b5c6d7e8f"),
                 QStringLiteral("sender-1"));
  s.lastSentCounter = 12;
  s.lastReceivedCounter = 7;
  s.checkpoints.insert(0, ByteValues(32, '\x43'));
  s.checkpoints.insert(500, ByteValues(32, '\x44'));
  s.asymmetricRatchetPublicKeys.insert(50, ByteValues(32, '\x45'));
  s.dhPrivateKey = ByteValues(32, '\x46');
  const QString text = s.toString();
  EXPECT_EQ(text, "RatchetState{channel: " + Zlog::fingerprint(s.channel) +
                      ", sender: sender-1, sent: 12, recv: 7, checkpoints: 2, asymKeys: 1}");
  // Looks for the four secret keys as letters, for rootKey also in hex, and for the start of the
  // channel uuid. "EEEE" is left out because 0x45 fills a public key.
  for (const char* secret : {"AAAA", "BBBB", "CCCC", "DDDD", "FFFF", "414141", "6f1c2a52"}) {
    EXPECT_FALSE(text.contains(QLatin1String(secret))) << secret;
  }
}

}  // namespace
}  // namespace tzm
