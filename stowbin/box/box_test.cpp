// Boxes and lazy boxes: reading and writing, closed boxes, the compaction rule and its
// failures, clear, failed writes, refused keys, events, deletion.
#include <fstream>
#include <string>

#include "stowbin/adapters/builtin_values.h"
#include "stowbin/binary/codec_test_support.h"
#include "stowbin/util/stowbin_error.h"
#include "testing/stowbin/box_test_support.h"

namespace stowbin {
namespace {

using test::BoxTest;
using test::ByteVec;
using test::errorOf;
using test::FileSizeLimit;
using test::readFile;
using test::Record;
using test::record;
using test::sealedFrame;
using test::writeFile;

// Both arguments are held by reference in effect: the listener appends to the caller's vector, so
// that vector has to outlive the subscription. The subscription comes back through a parameter so
// that the caller decides how long the watching lasts. A watched box also takes the transactional
// path of writeFrames for its puts, since putPlain is for boxes that nobody watches.
void collect(BoxBase& box, std::vector<BoxEvent>& into,
             ChangeNotifier::Subscription& subscription) {
  subscription = box.watch([&into](const BoxEvent& e) { into.push_back(e); });
}

TEST(CompactionStrategy, DefaultRule) {
  struct Case {
    std::int64_t entries, deleted;
    bool compact;
  };
  // The pairs close in on two limits. With 400 entries, 60 deleted frames do not compact and 61
  // do. With 61 deleted, the share decides: 61/400 = 0.1525 compacts, 61/407, about 0.1499, does
  // not. An empty box with 61 obsolete frames has to compact, so a count of zero entries must not
  // upset the share.
  for (const Case& c : std::vector<Case>{{100, 61, true},
                                         {1000, 61, false},
                                         {400, 60, false},
                                         {400, 61, true},
                                         {407, 61, false},
                                         {0, 61, true},
                                         {0, 0, false}}) {
    EXPECT_EQ(defaultCompactionStrategy(c.entries, c.deleted), c.compact)
        << c.entries << "/" << c.deleted;
  }
}

TEST_F(BoxTest, EveryOperationOfAClosedBoxFailsAndASecondCloseDoesNothing) {
  auto box = db->openBox<Value>("box");
  auto lazy = db->openLazyBox<Value>("lazy");
  box->put("a", 1);
  lazy->put("a", 1);
  box->close();
  lazy->close();
  box->close();
  lazy->close();
  // watch is nodiscard, so its result needs a place to go; on a closed box requireOpen throws
  // before anything is assigned.
  ChangeNotifier::Subscription ignored;
  // Deleting an absent key fails too, although it would write nothing on an open box:
  // deletionFrames yields an empty batch, and writeFrames checks for an open box before it looks
  // at the batch.
  const std::vector<std::function<void()>> calls = {
      [&] { box->put("b", 1); },
      [&] { box->get("a"); },
      [&] { box->values(); },
      [&] { box->keys(); },
      [&] { box->length(); },
      [&] { box->containsKey("a"); },
      [&] { box->deleteAll({"absent"}); },
      [&] { box->clear(); },
      [&] { box->compact(); },
      [&] { ignored = box->watch([](auto&) {}); },
      [&] { lazy->put("b", 1); },
      [&] { lazy->get("a"); },
      [&] { lazy->deleteAll({"absent"}); },
      [&] { lazy->remove("a"); },
      [&] { lazy->clear(); },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(errorOf(calls[i]), "Box has already been closed.") << "call " << i;
  }
}

TEST_F(BoxTest, WritesAndReadsOfBothKinds) {
  auto records = db->openBox<Record>("records");
  auto first = record("one");
  // The entries are given out of order to show that values() follows key order: 1, 2, "x", with
  // integer keys ahead of string keys, so index 1 is "two". The null record is stored as a null
  // value, so "x" counts among the three values even though get answers for it just as it does for
  // "absent".
  records->putAll({{2, record("two")}, {1, first}, {"x", nullptr}});
  EXPECT_EQ(records->get(1), first);  // the stored object itself
  EXPECT_EQ(records->get("x"), nullptr);
  EXPECT_EQ(records->get("absent"), nullptr);
  ASSERT_EQ(records->values().size(), 3u);
  EXPECT_EQ(records->values()[1]->text, "two");
  EXPECT_EQ(first->box(), records.get());
  EXPECT_EQ(first->key(), Key(std::int64_t{1}));

  auto lazy = db->openLazyBox<Record>("lazy");
  lazy->put("k", record("read back"));
  auto a = lazy->get("k");
  auto b = lazy->get("k");
  EXPECT_NE(a, b) << "every get decodes afresh";
  EXPECT_EQ(a->text, "read back");
  EXPECT_EQ(a->box(), lazy.get());
  EXPECT_EQ(a->key(), Key("k"));

  // A value of another type is an error, not an absent value.
  db->openBox<Value>("mixed")->put("n", 5);
  // Closing the database lets the same file be opened for another element type. The stored 5 is
  // neither null nor a Record, so the error comes from BoxElement::fromValue when the key is read,
  // not from opening the box.
  db->close();
  EXPECT_EQ(errorOf([&] { db->openBox<Record>("mixed")->get("n"); }),
            "The value of key \"n\" is not of type Record.");
}

TEST_F(BoxTest, DeletingKeysTheBoxDoesNotHoldWritesNothing) {
  auto box = db->openBox<Value>("box");
  auto lazy = db->openLazyBox<Value>("lazy");
  box->put("a", 1);
  lazy->put("a", 1);
  std::vector<BoxEvent> events;
  ChangeNotifier::Subscription s1, s2;
  collect(*box, events, s1);
  collect(*lazy, events, s2);
  // One snapshot serves for both files: each box has written the same single frame, "a" with 1,
  // and a lazy box differs in what it keeps in memory, not in what it writes.
  const auto before = readFile(file("box"));
  box->deleteAll({"x", 3});
  lazy->deleteAll({"x", 3});
  EXPECT_EQ(readFile(file("box")), before);
  EXPECT_EQ(readFile(file("lazy")), before);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(box->deletedEntries(), 0);
}

TEST_F(BoxTest, ALazyGetOfAnAbsentKeyDoesNotReadTheFile) {
  auto lazy = db->openLazyBox<Value>("lazy");
  lazy->put("present", 1);
  // The index of keys lives in memory, so an absent key can be answered from it alone, while the
  // present key still needs its frame from the file that is now empty.
  std::filesystem::resize_file(file("lazy"), 0);  // any read would now fail
  EXPECT_EQ(lazy->get("absent"), Value());
  EXPECT_EQ(errorOf([&] { lazy->get("present"); }),
            "Could not read value from box. Maybe your box is corrupted.");
}

// A lazy box's written frame becomes its key-only entry: watchers still get the value, the box
// keeps none (nor the record), and a frame the caller still holds is copied instead.
TEST_F(BoxTest, ALazyBoxKeepsOnlyKeysOfWhatItWroteAndWatchersSeeTheValues) {
  auto lazy = db->openLazyBox<Record>("lazy");
  std::vector<BoxEvent> seen;
  auto watching = lazy->watch([&](const BoxEvent& e) { seen.push_back(e); });
  const auto first = record("one");
  lazy->put("a", first);
  // The batch replaces "a" after adding "b", so the events arrive as a, b, a and the last one
  // carries "three".
  lazy->putAll({{"b", record("two")}, {"a", record("three")}});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].value.typed<Record>(), first);
  EXPECT_EQ(seen[2].value.typed<Record>()->text, "three");
  for (const Frame& frame : lazy->getFrames()) {
    EXPECT_TRUE(frame.lazy && !frame.value && frame.length && frame.offset >= 0)
        << frame.toString();
  }
  EXPECT_EQ(lazy->get("a")->text, "three");
  EXPECT_EQ(lazy->get("b")->text, "two");

  // The test still owns the frame through held when it is inserted. Stripping the value from that
  // shared frame in place would empty the caller's object as well, so the stored entry has to be a
  // separate lazy one.
  Keystore keystore(nullptr);
  FramePtr held = makeFrame(Key("k"), Value(1));
  keystore.insert(held, true);
  EXPECT_EQ(held->value, Value(1));
  EXPECT_TRUE(keystore.get("k")->lazy);
}

TEST_F(BoxTest, ReplacingCountsAnObsoleteFrameAndCompactionNeedsOne) {
  // A rule that always declines leaves the explicit compact calls below as the ones that can
  // rewrite the file, which keeps the counts predictable.
  auto box = db->openBox<Value>("box", [](auto, auto) { return false; });
  box->put("a", 1);
  box->compact();  // nothing obsolete: nothing happens
  EXPECT_EQ(std::filesystem::file_size(file("box")), readFile(file("box")).size());
  const auto once = readFile(file("box"));
  box->put("a", 2);
  EXPECT_EQ(box->deletedEntries(), 1);
  box->compact();
  EXPECT_EQ(box->deletedEntries(), 0);
  // Sizes are compared rather than bytes, because the surviving frame holds 2 where the first one
  // held 1; both integers take the same room.
  EXPECT_EQ(readFile(file("box")).size(), once.size());
  EXPECT_EQ(box->get("a"), Value(2));
}

TEST_F(BoxTest, TheRuleIsAskedAfterEveryWrittenBatch) {
  std::vector<std::pair<std::int64_t, std::int64_t>> asked;
  // The rule runs inside performCompactionIfNeeded, after the batch has been committed, so the
  // counts it receives already include that batch.
  auto box = db->openLazyBox<Value>("box", [&](std::int64_t entries, std::int64_t deleted) {
    asked.emplace_back(entries, deleted);
    return deleted >= 2;
  });
  box->putAll({{"a", 1}, {"b", 2}});
  box->put("a", 3);
  box->remove("b");  // the second obsolete frame: compacted
  box->remove("b");  // nothing written, nothing asked
  // The batch of two leaves 2 entries and 0 obsolete frames; replacing "a" makes it 2 and 1;
  // removing "b" makes it 1 and 2, which reaches the limit and compacts. The second removal of "b"
  // finds no key, so writeFrames returns before it asks the rule.
  EXPECT_EQ(asked, (std::vector<std::pair<std::int64_t, std::int64_t>>{{2, 0}, {2, 1}, {1, 2}}));
  EXPECT_EQ(box->deletedEntries(), 0);
  restart();
  auto reopened = db->openLazyBox<Value>("box");
  EXPECT_EQ(reopened->keys(), std::vector<Key>{"a"});
  EXPECT_EQ(reopened->get("a"), Value(3));
  EXPECT_EQ(reopened->deletedEntries(), 0) << "the file holds only the live frame";
}

TEST_F(BoxTest, APutStaysStoredWhenTheCompactionAfterItFails) {
  // The first put has replaced nothing, so this rule declines it; the second put leaves one
  // obsolete frame and so triggers the compaction that is made to fail.
  auto box = db->openBox<Value>("box", [](auto, std::int64_t deleted) { return deleted > 0; });
  box->put("a", 1);
  // The compaction file cannot be made.
  std::filesystem::create_directory(file("box", ".stowbinc"));
  test::CapturedLog log;
  box->put("a", 2);
  EXPECT_EQ(box->get("a"), Value(2));
  ASSERT_EQ(log.lines.size(), 1u);
  // Just the start is compared, because the rest is the text of the caught exception, which
  // depends on the platform.
  EXPECT_TRUE(log.lines[0].starts_with("Compaction of box \"box\" failed: ")) << log.lines[0];
  EXPECT_EQ(box->deletedEntries(), 1) << "nothing was compacted";

  // The failed backend compacts no more until the box is reopened; the count keeps growing.
  std::filesystem::remove(file("box", ".stowbinc"));
  box->put("a", 3);
  // The explicit call returns silently at the compaction flag, which the failed attempt left set,
  // just as the call made by the rule after the put did. Neither resets the count.
  box->compact();
  EXPECT_EQ(box->deletedEntries(), 2);

  restart();
  auto reopened = db->openBox<Value>("box");
  EXPECT_EQ(reopened->get("a"), Value(3));
  // The reopened box counts afresh from its file, which holds three frames of "a", two of them
  // obsolete. Its new backend has no flag left from the failure, so compact works again.
  EXPECT_EQ(reopened->deletedEntries(), 2);
  reopened->compact();
  EXPECT_EQ(reopened->deletedEntries(), 0);
}

TEST_F(BoxTest, ClearEmptiesTheBoxAndItsFile) {
  auto box = db->openBox<Value>("box");
  box->putAll({{3, "c"}, {1, "a"}, {2, "b"}});
  box->put(1, "again");
  std::vector<BoxEvent> events;
  ChangeNotifier::Subscription subscription;
  collect(*box, events, subscription);
  // The file holds four frames at this point, but clear returns the number of keys, which is
  // three.
  EXPECT_EQ(box->clear(), 3u);
  EXPECT_EQ(events.size(), 3u);
  for (std::size_t i = 0; i < events.size(); ++i) {
    // The events come in key order, 1, 2, 3, and not in the order 3, 1, 2 in which the keys were
    // written.
    EXPECT_EQ(events[i].key, Key(std::int64_t(i + 1)));
    EXPECT_TRUE(events[i].deleted);
  }
  EXPECT_EQ(events[0].value, Value("again"));
  EXPECT_EQ(std::filesystem::file_size(file("box")), 0u);
  EXPECT_EQ(box->deletedEntries(), 0);
  // A write after the clearing has to start from the emptied file; the restart proves that the
  // frame can be found there again.
  box->put("after", 1);
  restart();
  EXPECT_EQ(db->openBox<Value>("box")->keys(), std::vector<Key>{"after"});
}

// A reopened box may keep its values as its file's bytes where they lie: clearing the file
// must not pull them away under the deletion events, nor a compaction keep the old file alive.
TEST_F(BoxTest, AReopenedBoxLetsGoOfItsFileBytesBeforeClearingOrReplacingThem) {
  // Each value ends in its own number, so bytes read from a wrong offset would show up as another
  // entry's value. Together the 400 values make at least 80,000 bytes of text.
  const auto valueOf = [](int i) { return Value(std::string(200, 'v') + std::to_string(i)); };
  const auto fill = [&] {
    auto box = db->openBox<Value>("box");
    for (int i = 0; i < 400; ++i) box->put(i, valueOf(i));
    restart();
  };

  fill();
  auto box = db->openBox<Value>("box");
  std::vector<BoxEvent> events;
  ChangeNotifier::Subscription subscription;
  collect(*box, events, subscription);
  EXPECT_EQ(box->clear(), 400u);
  ASSERT_EQ(events.size(), 400u);
  // By now the file is empty, so the value carried by the event must not depend on the bytes that
  // used to lie there.
  EXPECT_EQ(events[399].value, valueOf(399));
  EXPECT_EQ(std::filesystem::file_size(file("box")), 0u);
  subscription.cancel();
  box.reset();

  fill();
  box = db->openBox<Value>("box");
  // Removing the even keys spreads obsolete frames all through the file, so the compaction has to
  // move most of the 200 odd ones that stay.
  for (int i = 0; i < 400; i += 2) box->remove(i);
  box->compact();
  for (int i = 1; i < 400; i += 2) ASSERT_EQ(box->get(i), valueOf(i)) << i;
  // Nothing of the replaced file stays mapped (it would keep its disk space).
  std::ifstream maps("/proc/self/maps");
  // Linux marks a mapping with "(deleted)" once its file has been unlinked or replaced by a
  // rename, which is how the old data file would show here. Where this listing cannot be opened,
  // the loop does not run and checks nothing.
  for (std::string line; std::getline(maps, line);) {
    EXPECT_FALSE(line.find(file("box").string()) != std::string::npos &&
                 line.find("(deleted)") != std::string::npos)
        << line;
  }
  restart();
  box = db->openBox<Value>("box");
  EXPECT_EQ(box->length(), 200u);
  EXPECT_EQ(box->get(399), valueOf(399));
}

TEST_F(BoxTest, AFailedWriteOfABoxRestoresItsValuesWithEvents) {
  auto box = db->openBox<Value>("box");
  box->putAll({{"a", 1}, {"b", 2}});
  const auto before = readFile(file("box"));
  std::vector<BoxEvent> events;
  ChangeNotifier::Subscription subscription;
  collect(*box, events, subscription);
  {
    // The limit leaves room for 10 more bytes, so the value of 500 characters cannot be written in
    // full. It ends with the block, before the reads and the writes of the lazy box that follow.
    FileSizeLimit limit(before.size() + 10);
    EXPECT_THROW(box->putAll({{"a", std::string(500, 'x')}, {"c", 3}}),
                 std::filesystem::filesystem_error);
  }
  EXPECT_EQ(box->get("a"), Value(1));
  EXPECT_EQ(box->get("c"), Value());
  EXPECT_EQ(box->keys(), (std::vector<Key>{"a", "b"}));
  EXPECT_EQ(readFile(file("box")), before);
  // The batch first, then its undoing.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].value, Value(std::string(500, 'x')));
  EXPECT_EQ(events[1].key, Key("c"));
  EXPECT_EQ(events[2].value, Value(1));
  EXPECT_EQ(events[3].key, Key("c"));
  EXPECT_TRUE(events[3].deleted);

  auto lazy = db->openLazyBox<Value>("lazy");
  lazy->put("a", 1);
  {
    FileSizeLimit limit(std::filesystem::file_size(file("lazy")) + 10);
    EXPECT_THROW(lazy->put("a", std::string(500, 'x')), std::filesystem::filesystem_error);
  }
  EXPECT_EQ(lazy->get("a"), Value(1));
}

// A single put of plain data that nobody watches changes the index only after its write.
TEST_F(BoxTest, AnUnwatchedPutThatFailsChangesNothingAndTheNextOneLandsCleanly) {
  auto box = db->openBox<Value>("box", [](auto, auto) { return false; });
  box->putAll({{"a", 1}, {"r", Value(record("held"))}});
  const auto before = readFile(file("box"));
  // The first two puts are refused while encoding, for a key that is too long and for a negative
  // key; the other two encode well and fail in the file. In putPlain both steps come before
  // storeFrame, so neither kind of failure needs an undo.
  const std::vector<std::function<void()>> failing = {
      [&] { box->put(std::string(256, 'k'), 1); },
      [&] { box->put(std::int64_t{-1}, 1); },
      [&] { box->put("a", std::string(500, 'x')); },  // the write itself fails
      [&] { box->put("new", std::string(500, 'x')); },
  };
  for (std::size_t i = 0; i < failing.size(); ++i) {
    FileSizeLimit limit(before.size() + 10);
    EXPECT_ANY_THROW(failing[i]()) << "put " << i;
    EXPECT_EQ(box->keys(), (std::vector<Key>{"a", "r"})) << "put " << i;
    EXPECT_EQ(box->get("a"), Value(1)) << "put " << i;
    EXPECT_EQ(readFile(file("box")), before) << "put " << i;
  }
  EXPECT_EQ(box->deletedEntries(), 0);

  // Replacing a record by plain data lets the record go; each replaced frame is counted.
  const auto held = std::static_pointer_cast<Record>(box->get("r").as<TypedPtr>());
  const Key key = "r";
  // Being const, the key and value select the put overload that reads them in place through
  // putValueOf; temporaries such as those in the next put would go to an overload that moves from
  // them.
  const Value plain = 2;
  box->put(key, plain);  // read from the caller's objects, which stay as they are
  box->put("a", 3);
  EXPECT_EQ(held->box(), nullptr);
  EXPECT_EQ(plain, Value(2));
  EXPECT_EQ(box->deletedEntries(), 2);
  EXPECT_EQ(box->get("r"), Value(2));
  restart();
  auto reopened = db->openBox<Value>("box");
  EXPECT_EQ(reopened->get("a"), Value(3));
  EXPECT_EQ(reopened->get("r"), Value(2));
  EXPECT_EQ(reopened->deletedEntries(), 2);
}

TEST_F(BoxTest, KeysAndValuesTheFormatCannotHoldAreRefusedBeforeWriting) {
  struct Unregistered : TypedValue {};
  auto box = db->openBox<Value>("box");
  auto lazy = db->openLazyBox<Value>("lazy");
  box->put("a", 1);
  lazy->put("a", 1);
  std::vector<BoxEvent> events;
  ChangeNotifier::Subscription s1, s2;
  collect(*box, events, s1);
  collect(*lazy, events, s2);
  const auto before = readFile(file("box"));
  // Several cases sit just past a limit: 4294967296 is 2^32, and a key's length has to fit one
  // byte, so 256 characters are one too many. Doubles just below 2^63 lie 1024 apart, so 2^63 -
  // 512 is halfway and rounds up to 2^63, out of range. The local date lies one millisecond before
  // the earliest allowed one.
  const std::vector<std::pair<Key, Value>> bad = {
      {std::int64_t{-1}, 1},
      {std::int64_t{4294967296}, 1},
      {std::string(256, 'k'), 1},
      {"v", Value(std::make_shared<Unregistered>())},
      // Integers from 2^63 - 512 up would be stored as 2^63; dates and durations the
      // reader would not take back.
      {"v", Value(INT64_MAX)},
      {"v", Value(INT64_MAX - 511)},  // 2^63 - 512
      {"v", Value(IntList{1, INT64_MAX})},
      {"v", Value(IntSet{INT64_MAX})},
      {"v", Value(std::make_shared<DateTime>(INT64_MAX, true))},
      {"v", Value(std::make_shared<DateTimeWithoutTZ>(-8'640'000'000'000'001'000))},
      {"v", Value(std::make_shared<Duration>(INT64_MAX))},
      {"v", Value(std::make_shared<Duration>(INT64_MIN))},
  };
  for (const auto& [key, value] : bad) {
    // The valid entry for "a" goes first so that a batch applied piece by piece would be noticed.
    // encodeFrames runs over the whole batch before beginTransaction, so the bad entry keeps the
    // good one out as well.
    EXPECT_ANY_THROW(box->putAll({{"a", 2}, {key, value}}));
    EXPECT_ANY_THROW(lazy->putAll({{"a", 2}, {key, value}}));
  }
  EXPECT_EQ(box->get("a"), Value(1));
  EXPECT_EQ(lazy->get("a"), Value(1));
  EXPECT_EQ(box->keys(), std::vector<Key>{"a"});
  EXPECT_EQ(readFile(file("box")), before);
  EXPECT_EQ(readFile(file("lazy")), before);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(box->deletedEntries(), 0);
}

// Earlier writers stored such values; their boxes open, the values read back saturated at the
// largest the format holds (and so can be written again), and every other key is intact.
TEST_F(BoxTest, ValuesWrittenBeyondTheReadableRangeReadBackSaturated) {
  const auto key = [](const std::string& k) {
    ByteVec bytes{1, static_cast<std::uint8_t>(k.size())};
    bytes.insert(bytes.end(), k.begin(), k.end());
    return bytes;
  };
  // 2^63 is exact as a double but one more than the largest 64-bit signed integer, so a reader has
  // to limit it before converting.
  const ByteVec twoPow63 = test::le64(9223372036854775808.0);
  // INT64_MAX microseconds as whole milliseconds, after the double's rounding.
  const ByteVec farMillis = test::le64(9223372036854776.0);
  // The ordinary entries "a" and "z" enclose the extreme ones, which shows that an out-of-range
  // value does not disturb the frames around it.
  const ByteVec file = test::cat({
      sealedFrame(test::cat({key("a"), {4, 1, 0, 0, 0, 'x'}})),
      sealedFrame(test::cat({key("int"), {1}, twoPow63})),
      sealedFrame(test::cat({key("list"), {6, 2, 0, 0, 0}, test::le64(1), twoPow63})),
      sealedFrame(test::cat({key("date"), {18}, farMillis, {1}})),
      sealedFrame(test::cat({key("local"), {16}, test::le64(-9223372036854776.0)})),
      sealedFrame(test::cat({key("span"), {20}, farMillis})),
      sealedFrame(test::cat({key("z"), {1}, test::le64(7)})),
  });
  // The local variable hides the fixture's function of the same name, hence the explicit this.
  writeFile(this->file("box"), file);
  writeFile(this->file("lazy"), file);

  constexpr std::int64_t kLargest = 9223372036854774784;  // 2^63 - 1024
  constexpr std::int64_t kLastDay = 8'640'000'000'000'000;
  auto box = db->openBox<Value>("box");
  auto lazy = db->openLazyBox<Value>("lazy");
  using Get = std::function<Value(const Key&)>;
  for (const Get& get : {Get([&](const Key& k) { return box->get(k); }),
                         Get([&](const Key& k) { return lazy->get(k); })}) {
    EXPECT_EQ(get("a"), Value("x"));
    EXPECT_EQ(get("z"), Value(7));
    EXPECT_EQ(get("int"), Value(kLargest));
    EXPECT_EQ(get("list"), Value(IntList{1, kLargest}));
    EXPECT_EQ(get("date").typed<DateTime>()->microsecondsSinceEpoch(), kLastDay * 1000);
    EXPECT_EQ(get("local").typed<DateTimeWithoutTZ>()->microsecondsSinceEpoch(), -kLastDay * 1000);
    // Milliseconds of this size exceed 2^53, where doubles hold even integers only. INT64_MAX /
    // 1000 is 9223372036854775, which is odd, so the largest that fits is 9223372036854774
    // milliseconds.
    EXPECT_EQ(get("span").typed<Duration>()->inMicroseconds(), (INT64_MAX / 1000 - 1) * 1000);
  }
  EXPECT_EQ(box->keys().size(), 7u);
  // keys() returns a copy, so the loop may put into the box while it runs.
  for (const Key& k : box->keys()) EXPECT_NO_THROW(box->put(k, box->get(k)));
  restart();
  box = db->openBox<Value>("box");
  EXPECT_EQ(box->get("int"), Value(kLargest));
}

// A box keeps plain values as the bytes it wrote or loaded and others as objects; either way a
// get answers what was put (an integer beyond 2^53 exactly until the file is read again), a
// deletion event carries the removed value, and compactions move the bytes the values are read
// from.
TEST_F(BoxTest, EveryValueReadsBackAsPutWhetherKeptAsBytesOrAsAnObject) {
  // 2^53 + 1 is the first positive integer that a double cannot hold; it is stored as 2^53, which
  // is why a reread expects one less.
  constexpr std::int64_t kBeyond = (std::int64_t{1} << 53) + 1;
  const std::vector<std::pair<Key, Value>> entries = {
      {"int", 5},
      {"beyond", kBeyond},
      {"negative", -(std::int64_t{1} << 53)},
      {"double", -0.25},
      {"bool", true},
      {"null", nullptr},
      {"text", "h\xc3\xa9llo"},
      {"bytes", Bytes{0, 1, 255}},
      {"ints", IntList{1, -2}},
      {"strings", StringSet{"b", "a"}},
      {"list", ValueList{1, "two"}},
      {"map", ValueMap{{"k", 1}}},
      {std::int64_t{3}, "integer key"},
  };
  const auto expectAll = [&](Box<Value>& box, bool reread) {
    for (const auto& [key, value] : entries) {
      // Skipping absent keys lets the same check run after removals; the length comparison after
      // the restart is what would reveal a key lost by mistake.
      if (!box.containsKey(key)) continue;
      const Value expected = reread && key == Key("beyond") ? Value(kBeyond - 1) : value;
      EXPECT_EQ(box.get(key), expected) << keyToString(key);
    }
  };
  auto box = db->openBox<Value>("box");
  for (const auto& [key, value] : entries) box->put(key, value);
  box->put("record", Value(record("kept")));
  expectAll(*box, false);

  std::vector<BoxEvent> seen;
  auto watching = box->watch([&](const BoxEvent& e) { seen.push_back(e); });
  box->remove("int");
  box->remove("bytes");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].value, Value(5));
  EXPECT_EQ(seen[1].value, Value(Bytes{0, 1, 255}));
  // Two compactions: the second copies from where the first put the frames.
  box->compact();
  box->remove("double");
  box->put("more", "again");
  box->compact();
  expectAll(*box, false);

  restart();
  box = db->openBox<Value>("box");
  // Thirteen entries, minus "int", "bytes" and "double", plus "record" and "more", make twelve.
  EXPECT_EQ(box->length(), entries.size() - 1);  // three removed, "record" and "more" added
  EXPECT_EQ(box->get("more"), Value("again"));
  EXPECT_EQ(box->get("record").typed<Record>()->text, "kept");
  // A record loaded from the file is one object, whatever reads it.
  EXPECT_EQ(box->get("record").typed<Record>(), box->get("record").typed<Record>());
  box->remove("text");
  box->compact();
  // This put appends to a file that has just been rewritten, so it lands properly only if the
  // backend has taken over the end of the new file.
  box->put("last", 1);
  restart();
  box = db->openBox<Value>("box");
  EXPECT_EQ(box->get("last"), Value(1));
  EXPECT_FALSE(box->containsKey("text"));
  expectAll(*box, true);
}

TEST_F(BoxTest, WatchersRunAfterTheFileWriteAndMayWriteThemselves) {
  auto box = db->openLazyBox<Value>("box");
  std::vector<std::pair<BoxEvent, std::uintmax_t>> seen;
  ChangeNotifier::Subscription subscription = box->watch([&](const BoxEvent& e) {
    seen.emplace_back(e, std::filesystem::file_size(file("box")));
    // The condition on the key ends the chain, because the event of "echo" does not match it.
    // Without the check on deleted, removing "a" below would write "echo" again with a null value.
    if (!e.deleted && e.key == Key("a")) box->put("echo", e.value);
  });
  box->put("a", "value");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first.value, Value("value")) << "a lazy put's event carries the value";
  EXPECT_GT(seen[0].second, 0u);
  EXPECT_EQ(seen[1].first.key, Key("echo"));
  EXPECT_EQ(box->get("echo"), Value("value"));
  box->remove("a");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[2].first.deleted);
  EXPECT_EQ(seen[2].first.value, Value()) << "a lazy frame holds no value";
}

TEST_F(BoxTest, DeleteFromDiskRemovesTheDataLockAndCompactionFiles) {
  auto box = db->openBox<Value>("box");
  box->put("a", 1);
  test::writeFile(file("box", ".stowbinc"), {1, 2});  // left by an interrupted compaction
  bool done = false;
  // The second listener reports the end of the watching, which comes when retire closes the
  // keystore, before the files are deleted.
  ChangeNotifier::Subscription subscription = box->watch([](auto&) {}, [&] { done = true; });
  box->deleteFromDisk();
  EXPECT_TRUE(done);
  EXPECT_FALSE(box->isOpen());
  EXPECT_FALSE(db->isBoxOpen("box"));
  EXPECT_TRUE(std::filesystem::is_empty(home));

  // A closed box's deletion cannot take the files of a box of the same name opened since.
  auto again = db->openBox<Value>("box");
  again->put("b", 2);
  EXPECT_THROW(box->deleteFromDisk(), std::filesystem::filesystem_error);
  EXPECT_EQ(again->get("b"), Value(2));
  // Once this box is closed it no longer holds the lock, so the same call on the older handle,
  // refused a moment ago, now deletes the files by name.
  again->close();
  box->deleteFromDisk();
  EXPECT_TRUE(std::filesystem::is_empty(home));
}

}  // namespace
}  // namespace stowbin
