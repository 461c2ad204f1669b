#pragma once
// The in-memory index of one open box: the latest frame of every live key, in key order.
// It counts the frames made obsolete since the last compaction, applies a box's write batches
// as undoable transactions, binds stored records to their box and key, and raises a BoxEvent
// for every change. Single-context use only.

#include <cstdint>
#include <deque>
#include <memory>
#include <ranges>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "stowbin/binary/frame.h"
#include "stowbin/box/change_notifier.h"
#include "stowbin/box/key_comparator.h"
#include "stowbin/util/ordered_hash_index.h"

namespace stowbin {

class BoxBase;
class StowbinObject;

// The undo record of one batch.
struct KeyTransaction {
  // The batch's non-deletion frames, in batch order (their keys are the added keys).
  std::vector<FramePtr> added;
  // Per key, the frame the index held before this batch first touched the key.
  std::unordered_map<Key, FramePtr> replaced;
  std::vector<Key> replacedOrder;  // first-recorded order; entries gone from the map are skipped

  void setReplaced(const Key& key, FramePtr frame);
  void addAdded(const FramePtr& frame);
  bool hasAdded(const Key& key) const;

 private:
  // Most batches hold one frame: a set of the added keys is made only for larger ones.
  static constexpr std::size_t kScanLimit = 8;
  std::unordered_set<Key> addedSet_;
};

// The key a frame is indexed under: the index keeps no copy of its own.
struct FrameKey {
  const Key& operator()(const FramePtr& frame) const { return frame->key; }
};

class Keystore {
 public:
  using Index = OrderedHashIndex<Key, FramePtr, FrameKey, DefaultKeyComparator>;

  // "box" is the box records get bound to; it must outlive the keystore.
  explicit Keystore(BoxBase* box);
  Keystore(const Keystore&) = delete;
  Keystore& operator=(const Keystore&) = delete;

  // Applies one frame; returns the frame it replaced or removed, or null. A lazy insert keeps
  // only key, length and offset. Binding errors are raised before the index changes.
  FramePtr insert(FramePtr frame, bool lazy = false, bool notify = true);

  // Fills the keystore with a data file's frames, given in file order, as inserting them one by
  // one without events does (later frames of a key replace earlier ones, deletions remove their
  // key, obsolete frames are counted); the key order is then built once, by one sort.
  void load(std::vector<FramePtr> frames);
  // The same one frame at a time, without the file's frames all in one list: each frame as
  // load takes it, then endLoad once.
  void loadFrame(FramePtr frame) { insert(std::move(frame), false, false); }
  void endLoad() { index_.updateOrder(); }
  // Room for n keys without growing (before a load of at most n frames).
  void reserve(std::size_t n) { index_.reserve(n); }

  // Fails with the binding error a batch would meet, before anything is applied. Takes into
  // account what the batch's own earlier frames do (a record released by a deletion or by a
  // replacement may be stored again under another key later in the batch).
  void checkBatch(const std::vector<FramePtr>& frames, bool lazy) const;

  // Applies a whole batch and queues its undo record; false when the batch changed nothing.
  // The batch is checked whole first, so a binding error leaves the index untouched.
  bool beginTransaction(const std::vector<FramePtr>& frames);
  // Drops the oldest undo record.
  void commitTransaction();
  // Undoes the oldest batch; keys that younger queued batches touched are handed to them.
  void cancelTransaction();

  // Binds a record handed out under key (a lazy box's get) by the rule insert applies; fails
  // as insert would.
  void bind(StowbinObject& object, const Key& key);

  FramePtr get(const Key& key) const;
  // The frame of the key, or null; valid until the keystore next changes.
  const Frame* find(const Key& key) const {
    const FramePtr* frame = index_.find(key);
    return frame ? frame->get() : nullptr;
  }
  bool containsKey(const Key& key) const { return index_.find(key) != nullptr; }

  // Views in key order; they must not outlive the keystore nor be used across a change.
  Index::KeyIterable getKeys() const { return index_.keys(); }
  Index::ValueIterable frames() const { return index_.values(); }
  auto getValues() const {
    return index_.values() | std::views::transform([](const FramePtr& f) -> const Value& {
             return f->value ? *f->value : nullValue();
           });
  }
  std::size_t length() const { return index_.length(); }

  // Removes every key (a deletion event each, records released); returns how many there were.
  std::size_t clear();

  std::int64_t deletedEntries() const { return deletedEntries_; }
  void resetDeletedEntries() { deletedEntries_ = 0; }

  ChangeNotifier& changeNotifier() { return notifier_; }
  [[nodiscard]] ChangeNotifier::Subscription watch(ChangeNotifier::Listener onEvent,
                                                   ChangeNotifier::DoneListener onDone = {}) {
    return notifier_.watch(std::move(onEvent), std::move(onDone));
  }
  void close() { notifier_.close(); }

  std::size_t pendingTransactions() const { return transactions_.size(); }

 private:
  static const Value& nullValue();
  void requireBindable(const StowbinObject& object, const Key& key) const;
  void requireBindable(const BoxBase* boundBox, const Key* boundKey, const Key& key) const;
  // Puts f back under key when undoing a batch: the record it holds is bound again, the
  // record it displaces is released.
  void restore(const Key& key, const FramePtr& f);
  void removeUndone(const Key& key);

  BoxBase* box_;
  ChangeNotifier notifier_;
  Index index_;
  std::deque<KeyTransaction> transactions_;
  std::int64_t deletedEntries_ = 0;
};

}  // namespace stowbin
