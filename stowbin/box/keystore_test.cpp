// The keystore: counts, events, undoable batches and the binding of stored records.
#include "stowbin/box/keystore.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <stdexcept>

#include "stowbin/box/keystore_test_support.h"
#include "stowbin/util/stowbin_error.h"

namespace stowbin {
namespace {

using test::del;
using test::EventLog;
using test::FakeBox;
using test::put;
using test::Record;

// Collects what frames() yields, so it works after any mix of inserts, batches and cancels. A lazy
// frame has no value and shows up as a null Value, which makes it look the same as a stored null.
std::map<Key, Value> contents(const Keystore& ks) {
  std::map<Key, Value> out;
  for (const FramePtr& f : ks.frames()) out.emplace(f->key, f->value.value_or(Value()));
  return out;
}

// The last field marks a put (false) or a deletion (true). For a put, the value is the new one.
BoxEvent putEvent(Key key, Value value) {
  return BoxEvent{std::move(key), std::move(value), false};
}
// A deletion event carries the value that was removed, not an empty one, unless the removed frame
// was lazy.
BoxEvent delEvent(Key key, Value value) {
  return BoxEvent{std::move(key), std::move(value), true};
}

// The size is asserted first so that the loop can't index past the end of the expected list.
// ASSERT_EQ leaves only this helper; the calling test runs on after a mismatch.
void expectEvents(const std::vector<BoxEvent>& actual, const std::vector<BoxEvent>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i], expected[i]) << "event " << i;
    // Checked by itself, so a put and a deletion of the same key and value are told apart whatever
    // the event's own comparison covers.
    EXPECT_EQ(actual[i].deleted, expected[i].deleted) << "event " << i;
  }
}

// Member order matters. The keystore holds a pointer to the box and the log listens to the
// keystore, so each is built after what it depends on and destroyed before it. The log listens
// from the start, so tests call log.take() to drop the events of their set-up.
class KeystoreTest : public ::testing::Test {
 protected:
  FakeBox box;
  Keystore ks{&box};
  EventLog log{ks};
};

TEST_F(KeystoreTest, InsertAndDeleteCountObsoleteFramesAndRaiseEvents) {
  EXPECT_EQ(ks.insert(put("a", 1)), nullptr);
  const FramePtr first = ks.get("a");
  const FramePtr replaced = ks.insert(put("a", 2));
  // insert hands back the very frame that get returned before, not a copy of it.
  EXPECT_EQ(replaced, first);
  EXPECT_EQ(ks.length(), 1u);
  EXPECT_EQ(ks.deletedEntries(), 1);

  // Deleting an absent key returns null, leaves the count alone and raises no event; the event
  // list further down has no entry for it.
  EXPECT_EQ(ks.insert(del("missing")), nullptr);
  EXPECT_EQ(ks.deletedEntries(), 1);

  const FramePtr removed = ks.insert(del("a"));
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->value, Value(2));
  EXPECT_EQ(ks.length(), 0u);
  // One for the replaced first frame and one for the removed second frame. The deletion of the
  // missing key added nothing.
  EXPECT_EQ(ks.deletedEntries(), 2);
  expectEvents(log.take(), {putEvent("a", 1), putEvent("a", 2), delEvent("a", 2)});

  ks.insert(put("quiet", 1), false, /*notify=*/false);
  EXPECT_TRUE(log.take().empty());
}

// Loading a file sorts its frames instead of inserting them one by one; the outcome must be
// the same: contents in key order, the count of obsolete frames, the records bound.
TEST(KeystoreLoad, AgreesWithInsertingTheFramesOneByOne) {
  // A fixed seed gives the same frames on every run, so a failing round can be repeated.
  std::mt19937 random(3);
  for (int round = 0; round < 20; ++round) {
    std::vector<FramePtr> frames;
    // Each keystore gets its own Frame objects and its own record, so nothing that one does to
    // them can show up in the other.
    std::vector<FramePtr> copies;
    // Between 1 and 40 keys for 300 frames, so keys repeat often and replacements, deletions and
    // deletions of absent keys all occur.
    const int keyRange = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < 300; ++i) {
      const int k = static_cast<int>(random() % static_cast<unsigned>(keyRange));
      // Mixes both kinds of key: 0, 3 and 6 become integers, while 4 becomes the string "k4".
      const Key key = k % 3 == 0 ? Key(std::int64_t{k}) : Key("k" + std::to_string(k));
      if (random() % 4 == 0) {
        frames.push_back(del(key));
        copies.push_back(del(key));
      } else {
        frames.push_back(put(key, i));
        copies.push_back(put(key, i));
      }
    }
    // Added after the random frames, whose keys never equal "record", so no later frame can
    // release it before the binding is checked.
    auto stored = std::make_shared<Record>("bound");
    frames.push_back(put("record", Value(stored)));
    copies.push_back(put("record", Value(std::make_shared<Record>("bound"))));

    FakeBox box;
    Keystore loaded(&box);
    loaded.load(frames);
    Keystore inserted(&box);
    for (const FramePtr& f : copies) inserted.insert(f, false, false);

    std::vector<Key> loadedKeys(loaded.getKeys().begin(), loaded.getKeys().end());
    std::vector<Key> insertedKeys(inserted.getKeys().begin(), inserted.getKeys().end());
    // Must be an assertion: the loop below dereferences what get returns in both keystores, which
    // is null for a key that only one of them holds.
    ASSERT_EQ(loadedKeys, insertedKeys) << "round " << round;
    for (const Key& key : loadedKeys) {
      // The two keystores hold different Record instances here, so only the binding of the loaded
      // one is checked, below.
      if (key == Key("record")) continue;
      EXPECT_EQ(loaded.get(key)->value, inserted.get(key)->value) << keyToString(key);
    }
    EXPECT_EQ(loaded.deletedEntries(), inserted.deletedEntries()) << "round " << round;
    EXPECT_EQ(stored->box(), &box);
    EXPECT_EQ(stored->key(), Key("record"));
  }
}

TEST(KeystoreLoad, ALoadAbandonedOnTheWayLeavesTheKeystoreEmptyAndItsRecordsFree) {
  FakeBox box;
  Keystore ks(&box);
  auto stored = std::make_shared<Record>("bound");
  {
    // The inner block ends the load's lifetime without a commit; its destructor then has to
    // release the bound record.
    Keystore::Load load(ks, false);
    load.addFrame(put("a", 1));
    load.addFrame(put("record", Value(stored)));
    // addFrame binds at once, before any commit, which is why abandoning the load has something to
    // undo.
    EXPECT_EQ(stored->box(), &box);
    // A later frame fails to decode: the load goes without commit.
  }
  EXPECT_EQ(ks.length(), 0u);
  EXPECT_EQ(ks.deletedEntries(), 0);
  EXPECT_EQ(stored->box(), nullptr);
  // The keystore still takes a load.
  ks.load({put("b", 2)});
  EXPECT_EQ(ks.valueOf("b"), Value(2));
}

TEST_F(KeystoreTest, LazyFramesKeepKeyLengthAndOffsetButEventsCarryTheWrittenValue) {
  FramePtr frame = put(std::int64_t{7}, "value");
  frame->length = 30;
  frame->offset = 120;
  // The event keeps the value "value" although the index drops it: what is stored and what is told
  // are separate.
  ks.insert(frame, /*lazy=*/true);
  const FramePtr stored = ks.get(std::int64_t{7});
  EXPECT_TRUE(stored->lazy);
  EXPECT_FALSE(stored->value);
  EXPECT_EQ(stored->length, 30u);
  EXPECT_EQ(stored->offset, 120);
  ks.insert(del(std::int64_t{7}));
  // The removed frame was lazy, so a deletion has no value to tell.
  expectEvents(log.take(),
               {putEvent(std::int64_t{7}, "value"), delEvent(std::int64_t{7}, Value())});
}

TEST_F(KeystoreTest, CancelledBatchRestoresEveryKeyButNotTheCount) {
  ks.insert(put("k2", "old2"));
  ks.insert(put("k3", "old3"));
  log.take();
  // Zero here, since both inserts were of new keys.
  const std::int64_t before = ks.deletedEntries();

  // Covers the three cases an undo has to handle: a key that is added, one that is replaced and
  // one that is deleted.
  ASSERT_TRUE(ks.beginTransaction({put("k1", "new1"), put("k2", "new2"), del("k3")}));
  EXPECT_EQ(contents(ks), (std::map<Key, Value>{{"k1", "new1"}, {"k2", "new2"}}));
  expectEvents(log.take(),
               {putEvent("k1", "new1"), putEvent("k2", "new2"), delEvent("k3", "old3")});

  // Undoing raises events too. The replaced entries come back first, in the order the batch
  // touched them, and then the added key k1 is deleted.
  ks.cancelTransaction();
  EXPECT_EQ(contents(ks), (std::map<Key, Value>{{"k2", "old2"}, {"k3", "old3"}}));
  expectEvents(log.take(),
               {putEvent("k2", "old2"), putEvent("k3", "old3"), delEvent("k1", "new1")});
  // The batch made two frames obsolete, the old ones of k2 and k3. Cancelling neither takes them
  // off the count nor adds the undone frames to it.
  EXPECT_EQ(ks.deletedEntries(), before + 2);
  EXPECT_EQ(ks.pendingTransactions(), 0u);
}

// Cancel works on the oldest batch first. The younger record holds "older" as the value to go back
// to, which must become "before" once the older batch is undone.
TEST_F(KeystoreTest, CancellingTheOlderOfTwoBatchesOnOneKeyHandsItsUndoToTheYounger) {
  ks.insert(put("k", "before"));
  ASSERT_TRUE(ks.beginTransaction({put("k", "older")}));
  ASSERT_TRUE(ks.beginTransaction({put("k", "younger")}));
  log.take();

  ks.cancelTransaction();
  // The younger value still stands, so the visible content does not change and no event is due.
  EXPECT_EQ(ks.get("k")->value, Value("younger"));
  EXPECT_TRUE(log.take().empty());

  // Had the undo not been handed over, this would bring back "older", a value whose batch was
  // cancelled.
  ks.cancelTransaction();
  EXPECT_EQ(ks.get("k")->value, Value("before"));
  expectEvents(log.take(), {putEvent("k", "before")});
}

TEST_F(KeystoreTest, BatchThatChangesNothingQueuesNothing) {
  // A false result means there is no undo record, so the caller must not commit or cancel for this
  // batch.
  EXPECT_FALSE(ks.beginTransaction({del("a"), del("b")}));
  EXPECT_EQ(ks.pendingTransactions(), 0u);
  ks.commitTransaction();  // nothing queued: no effect
  ks.cancelTransaction();
  EXPECT_EQ(ks.length(), 0u);
}

TEST_F(KeystoreTest, CancelRestoresWhatStoodBeforeTheBatchWhenItTouchedAKeyTwice) {
  ks.insert(put("k", "before"));
  // The second put of k must not overwrite the recorded "before" with "first". The key n is added
  // and deleted within the batch, so undoing must leave it absent.
  ASSERT_TRUE(ks.beginTransaction({put("k", "first"), put("k", "second"), put("n", 1), del("n")}));
  ks.cancelTransaction();
  EXPECT_EQ(contents(ks), (std::map<Key, Value>{{"k", "before"}}));
}

// Batches of at most this many frames over this many keys: small ones, and ones large enough
// for an undo record to index its keys.
struct BatchShape {
  // A batch holds from 1 to maxFrames frames, with keys drawn from 0 to keys - 1.
  unsigned maxFrames;
  unsigned keys;
};
class KeystoreBatchTest : public KeystoreTest, public ::testing::WithParamInterface<BatchShape> {};

// Any interleaving of batches, commits and cancels leaves the index as if only the batches
// that were not cancelled had been applied, in order, and the events tell exactly that story.
TEST_P(KeystoreBatchTest, TransactionsAgreeWithReplayingTheBatchesThatWereNotCancelled) {
  const BatchShape shape = GetParam();
  std::mt19937 random(3);
  // The model's copy of a batch, kept for the whole run so that the expected content can be
  // replayed from scratch.
  struct Batch {
    std::vector<std::pair<std::int64_t, std::optional<int>>> ops;  // none: deletion
    bool cancelled = false;
  };
  std::vector<Batch> batches;
  // Positions in batches, oldest first, matching the order in which the keystore commits and
  // cancels.
  std::deque<std::size_t> pending;
  std::map<Key, Value> mirror;  // built from the events alone
  auto subscription = ks.watch([&](const BoxEvent& e) {
    if (e.deleted) {
      mirror.erase(e.key);
    } else {
      mirror[e.key] = e.value;
    }
  });
  int nextValue = 0;
  std::int64_t lastDeleted = 0;

  for (int step = 0; step < 2000; ++step) {
    const auto choice = random() % 4;
    // Half of the steps apply a batch, a quarter commit and a quarter cancel. With nothing pending
    // a batch is made whatever was drawn, so pending.front() below is valid.
    if (choice < 2 || pending.empty()) {
      Batch batch;
      std::vector<FramePtr> frames;
      for (auto n = 1 + random() % shape.maxFrames; n > 0; --n) {
        const auto key = static_cast<std::int64_t>(random() % shape.keys);
        // Like a box, delete only keys that are there when the batch is made.
        if (random() % 3 == 0 && ks.containsKey(key)) {
          batch.ops.emplace_back(key, std::nullopt);
          frames.push_back(del(key));
        } else {
          batch.ops.emplace_back(key, nextValue);
          frames.push_back(put(key, nextValue++));
        }
      }
      // Recorded only when the keystore queued an undo record; otherwise pending would no longer
      // line up with its queue.
      if (ks.beginTransaction(frames)) {
        pending.push_back(batches.size());
        batches.push_back(std::move(batch));
      }
    } else if (choice == 2) {
      // A commit drops only the undo record. The batch stays in the model uncancelled, so its
      // effect lasts.
      ks.commitTransaction();
      pending.pop_front();
    } else {
      ks.cancelTransaction();
      // The flag must be set before the pop, while the front still names the batch that was
      // undone.
      batches[pending.front()].cancelled = true;
      pending.pop_front();
    }

    // Replayed from an empty map at each step, so the model has no undo logic of its own that
    // could share a mistake with the keystore.
    std::map<Key, Value> expected;
    for (const Batch& b : batches) {
      if (b.cancelled) continue;
      for (const auto& [key, value] : b.ops) {
        if (value) {
          expected[key] = *value;
        } else {
          expected.erase(key);
        }
      }
    }
    ASSERT_EQ(contents(ks), expected) << "step " << step;
    // Built from events alone, so a missing, extra or misordered event shows up even when the
    // index is right.
    ASSERT_EQ(mirror, expected) << "step " << step;
    ASSERT_EQ(ks.pendingTransactions(), pending.size());
    // Nothing here resets or clears, so the count may only grow; a cancel must not lower it.
    ASSERT_GE(ks.deletedEntries(), lastDeleted);
    lastDeleted = ks.deletedEntries();
  }
}

// Four frames stay under KeyTransaction's scan limit of 8, while batches of up to 24 can go past
// it, so both ways of looking up a key are run.
INSTANTIATE_TEST_SUITE_P(Shapes, KeystoreBatchTest,
                         ::testing::Values(BatchShape{4, 6}, BatchShape{24, 30}));

TEST_F(KeystoreTest, ClearRemovesEveryKeyInOrderAndKeepsPendingBatches) {
  ks.insert(put(std::int64_t{3}, "c"));
  ks.insert(put(std::int64_t{1}, "a"));
  ks.insert(put(std::int64_t{2}, "b"));
  // A second put of key 2 makes the count of obsolete frames non-zero, so the zero expected after
  // the clear shows that it was reset.
  ks.insert(put(std::int64_t{2}, "b2"));
  ASSERT_TRUE(ks.beginTransaction({put(std::int64_t{1}, "a2")}));
  log.take();

  // A file that cannot be emptied leaves every key and tells nothing.
  EXPECT_THROW(ks.clear([] { throw std::runtime_error("no"); }), std::runtime_error);
  EXPECT_EQ(ks.length(), 3u);
  EXPECT_TRUE(log.take().empty());

  // Returns the number of keys, not of frames written. The events follow key order 1, 2, 3,
  // although the keys were inserted as 3, 1, 2.
  EXPECT_EQ(ks.clear(), 3u);
  expectEvents(log.take(), {delEvent(std::int64_t{1}, "a2"), delEvent(std::int64_t{2}, "b2"),
                            delEvent(std::int64_t{3}, "c")});
  EXPECT_EQ(ks.length(), 0u);
  EXPECT_EQ(ks.deletedEntries(), 0);
  // The undo record survives a clear, so whoever began the batch can still commit or cancel it.
  EXPECT_EQ(ks.pendingTransactions(), 1u);
}

// Integer keys come before string keys and sort by number, so 2 precedes 10; as text, "10" would
// come first.
TEST_F(KeystoreTest, ViewsFollowKeyOrder) {
  for (Key k :
       {Key(std::int64_t{10}), Key(std::int64_t{2}), Key("b"), Key("a"), Key(std::int64_t{1})}) {
    ks.insert(put(k, keyToString(k)));
  }
  EXPECT_EQ(std::vector<Key>(ks.getKeys().begin(), ks.getKeys().end()),
            (std::vector<Key>{std::int64_t{1}, std::int64_t{2}, std::int64_t{10}, "a", "b"}));
  std::vector<Value> values;
  for (const Value& v : ks.getValues()) values.push_back(v);
  EXPECT_EQ(values, (std::vector<Value>{"1", "2", "10", "a", "b"}));
}

TEST_F(KeystoreTest, EventsWaitForTheEndOfTheOperationAndListenersMayChangeTheBox) {
  std::vector<std::size_t> lengthsSeen;
  auto subscription = ks.watch([&](const BoxEvent& e) {
    lengthsSeen.push_back(ks.length());
    // The echo event has another key, so the listener does not trigger itself again.
    if (e.key == Key("a")) ks.insert(put("echo", 1));  // a change made by a listener
  });
  // The listener sees length 3 for a, then adds "echo". The events of b, c and echo itself
  // therefore see 4, and echo's event comes last although its insert ran during the first one.
  ASSERT_TRUE(ks.beginTransaction({put("a", 1), put("b", 2), put("c", 3)}));
  // The whole batch was applied before the first listener ran; the listener's own change came
  // after the batch's events.
  EXPECT_EQ(lengthsSeen, (std::vector<std::size_t>{3, 4, 4, 4}));
  expectEvents(log.take(),
               {putEvent("a", 1), putEvent("b", 2), putEvent("c", 3), putEvent("echo", 1)});
}

TEST_F(KeystoreTest, ListenersSeeOnlyEventsRaisedWhileAttachedAndTheEndOfTheStream) {
  ks.insert(put("before", 1));
  std::vector<BoxEvent> late;
  bool lateDone = false;
  auto subscription =
      ks.watch([&](const BoxEvent& e) { late.push_back(e); }, [&] { lateDone = true; });
  ks.insert(put("after", 2));
  expectEvents(late, {putEvent("after", 2)});

  // From here on neither callback may run: not for the next insert, nor for the close further
  // down.
  subscription.cancel();
  ks.insert(put("cancelled", 3));
  EXPECT_EQ(late.size(), 1u);

  log.take();
  // Ends the stream for listeners still attached; inserting afterwards is allowed but tells
  // nobody.
  ks.close();
  EXPECT_TRUE(log.done);
  EXPECT_FALSE(lateDone);  // it had left before the end
  ks.insert(put("closed", 4));
  EXPECT_TRUE(log.take().empty());

  bool doneAtOnce = false;
  // Watching a closed keystore calls the done listener from within watch, so a late subscriber
  // does not wait for an end that has passed.
  auto afterClose = ks.watch([](const BoxEvent&) {}, [&] { doneAtOnce = true; });
  EXPECT_TRUE(doneAtOnce);
}

TEST_F(KeystoreTest, AThrowingListenerDoesNotStopTheChangeOrOtherListeners) {
  auto thrower = ks.watch([](const BoxEvent&) { throw std::runtime_error("boom"); });
  // The exception does not come out of insert, and the put stands.
  ks.insert(put("a", 1));
  EXPECT_EQ(ks.length(), 1u);
  EXPECT_EQ(log.take().size(), 1u);
}

// The test shares ownership of the record, so its binding can still be read after the keystore has
// let go of it.
class BindingTest : public KeystoreTest {
 protected:
  std::shared_ptr<Record> record = std::make_shared<Record>("r");
};

TEST_F(BindingTest, ARecordBelongsToOneBoxAndOneKey) {
  ks.insert(put("a", record));
  EXPECT_EQ(record->box(), &box);
  EXPECT_EQ(record->key(), Key("a"));

  // Caught by hand rather than with EXPECT_THROW, so that the message, which names both keys, can
  // be compared.
  try {
    ks.insert(put("b", record));
    FAIL() << "stored under a second key";
  } catch (const StowbinError& e) {
    EXPECT_STREQ(e.what(),
                 "The same instance of a StowbinObject cannot be stored with two different keys "
                 "(\"a\" and \"b\").");
  }
  // The binding is checked before the index changes, so the refused put leaves no entry behind.
  EXPECT_FALSE(ks.containsKey("b"));

  FakeBox otherBox("other");
  Keystore other(&otherBox);
  try {
    // The key is the same as in the first box, so only the difference in box can cause the error.
    other.insert(put("a", record));
    FAIL() << "stored in a second box";
  } catch (const StowbinError& e) {
    EXPECT_STREQ(e.what(),
                 "The same instance of a StowbinObject cannot be stored in two different boxes.");
  }
  EXPECT_EQ(other.length(), 0u);
}

TEST_F(BindingTest, ARecordIsReleasedWhenItLeavesTheBox) {
  ks.insert(put("a", record));
  // The replaced frame and the new one hold the same record; releasing the old one must not unbind
  // the new.
  ks.insert(put("a", record));  // the same instance again: stays bound
  EXPECT_EQ(record->box(), &box);

  ks.insert(put("a", std::make_shared<Record>("other")));  // another instance takes its place
  EXPECT_EQ(record->box(), nullptr);
  EXPECT_EQ(record->key(), std::nullopt);
  // A released record counts as uninitialized again, not merely as moved.
  EXPECT_THROW(record->requireInitialized(), StowbinError);

  ks.insert(put("b", record));  // released, so it may go anywhere
  ks.insert(del("b"));
  EXPECT_EQ(record->box(), nullptr);

  ks.insert(put("c", record));
  ks.clear();
  EXPECT_EQ(record->box(), nullptr);
}

TEST_F(BindingTest, ACopyOfARecordBelongsToNoBox) {
  ks.insert(put("a", record));
  auto copy = std::make_shared<Record>(*record);
  EXPECT_EQ(copy->box(), nullptr);
  // Works only because copying leaves the binding behind; a copy still bound to "a" would be
  // refused under "b".
  ks.insert(put("b", copy));
  EXPECT_EQ(copy->key(), Key("b"));
  EXPECT_EQ(record->key(), Key("a"));
}

TEST_F(BindingTest, ABatchWithABindingErrorChangesNothing) {
  ks.insert(put("a", record));
  log.take();
  // The frame for x is valid by itself and comes first, so this shows that the whole batch is
  // checked before any of it is applied.
  EXPECT_THROW(ks.beginTransaction({put("x", 1), put("b", record)}), StowbinError);
  EXPECT_EQ(contents(ks), (std::map<Key, Value>{{"a", record}}));
  EXPECT_TRUE(log.take().empty());
  EXPECT_EQ(ks.pendingTransactions(), 0u);
  EXPECT_EQ(record->key(), Key("a"));

  // The same record twice in one batch under two keys.
  auto fresh = std::make_shared<Record>("fresh");
  // Neither frame conflicts with what the index holds; the error is found only by following what
  // the batch's own earlier frames would bind.
  EXPECT_THROW(ks.beginTransaction({put("p", fresh), put("q", fresh)}), StowbinError);
  EXPECT_EQ(fresh->box(), nullptr);
  EXPECT_FALSE(ks.containsKey("p"));
}

TEST_F(BindingTest, ABatchMayMoveARecordItReleasedEarlierInTheSameBatch) {
  ks.insert(put("a", record));
  // Order decides: the deletion frees the record for the put that follows it.
  ASSERT_TRUE(ks.beginTransaction({del("a"), put("b", record)}));
  EXPECT_EQ(record->key(), Key("b"));

  auto second = std::make_shared<Record>("second");
  ks.insert(put("c", second));
  // Here the record is freed by a plain value taking its place instead of by a deletion.
  ASSERT_TRUE(ks.beginTransaction({put("c", 1), put("d", second)}));
  EXPECT_EQ(second->key(), Key("d"));
}

TEST_F(BindingTest, ACancelledBatchGivesTheRestoredRecordItsBindingBack) {
  ks.insert(put("a", record));
  auto replacement = std::make_shared<Record>("replacement");
  // Replacing releases the old record at once, while the batch is still pending, so a cancel has
  // to bind it again.
  ASSERT_TRUE(ks.beginTransaction({put("a", replacement), put("n", std::make_shared<Record>())}));
  EXPECT_EQ(record->box(), nullptr);

  ks.cancelTransaction();
  EXPECT_EQ(ks.get("a")->value, Value(record));
  EXPECT_EQ(record->box(), &box);
  EXPECT_EQ(record->key(), Key("a"));
  // The record that the undo displaces is released in turn.
  EXPECT_EQ(replacement->box(), nullptr);
  // The undone record may be stored elsewhere now.
  ks.insert(put("z", replacement));
  EXPECT_EQ(replacement->key(), Key("z"));
}

}  // namespace
}  // namespace stowbin
