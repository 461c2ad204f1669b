#pragma once
// The in-memory index of one open box: the latest frame of every live key, in key order.
// It counts the frames made obsolete since the last compaction, applies a box's write batches
// as undoable transactions, binds stored records to their box and key, and raises a BoxEvent
// for every change. Single-context use only.

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <ranges>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "stowbin/binary/frame.h"
#include "stowbin/binary/key_view.h"
#include "stowbin/binary/stored_frame.h"
#include "stowbin/box/change_notifier.h"
#include "stowbin/box/key_comparator.h"
#include "stowbin/util/byte_block.h"
#include "stowbin/util/ordered_hash_index.h"

namespace stowbin {

class BoxBase;
class StowbinObject;

// One key's latest frame in the index: a Frame object, or the frame's bytes as the data file
// holds them (length field first), kept in one of the keystore's blocks. Stored bytes are
// decoded when asked for; only values that are plain data are kept that way (see
// Keystore::Load), so a value decoded anew equals the one decoded before.
class KeyEntry {
 public:
  KeyEntry() noexcept : stored_{} {}
  explicit KeyEntry(FramePtr frame) noexcept : isFrame_(true) {
    new (&frame_) FramePtr(std::move(frame));
  }
  KeyEntry(const std::uint8_t* stored, std::int64_t offset) noexcept : stored_{stored, offset} {}
  KeyEntry(const KeyEntry& other) : isFrame_(other.isFrame_) {
    if (isFrame_) {
      new (&frame_) FramePtr(other.frame_);
    } else {
      stored_ = other.stored_;
    }
  }
  KeyEntry(KeyEntry&& other) noexcept : isFrame_(other.isFrame_) {
    if (isFrame_) {
      new (&frame_) FramePtr(std::move(other.frame_));
    } else {
      stored_ = other.stored_;
    }
  }
  KeyEntry& operator=(const KeyEntry& other) {
    if (this != &other) assign(KeyEntry(other));
    return *this;
  }
  KeyEntry& operator=(KeyEntry&& other) noexcept {
    if (this != &other) assign(std::move(other));
    return *this;
  }
  ~KeyEntry() { reset(); }

  // An empty entry marks a removed one in the index.
  explicit operator bool() const {
    return isFrame_ ? static_cast<bool>(frame_) : stored_.bytes != nullptr;
  }
  const FramePtr& frame() const { return isFrame_ ? frame_ : noFrame(); }
  const std::uint8_t* stored() const { return isFrame_ ? nullptr : stored_.bytes; }
  KeyView key() const { return isFrame_ ? KeyView(frame_->key) : stored::key(stored_.bytes); }
  std::int64_t offset() const { return isFrame_ ? frame_->offset : stored_.offset; }
  std::optional<std::uint32_t> length() const {
    return isFrame_ ? frame_->length : std::optional<std::uint32_t>(stored::length(stored_.bytes));
  }
  void setOffset(std::int64_t offset) {
    if (isFrame_) {
      frame_->offset = offset;
    } else {
      stored_.offset = offset;
    }
  }

 private:
  struct Stored {
    const std::uint8_t* bytes = nullptr;
    std::int64_t offset = -1;
  };
  static const FramePtr& noFrame() {
    static const FramePtr none;
    return none;
  }
  void reset() noexcept {
    if (isFrame_) frame_.~FramePtr();
    isFrame_ = false;
  }
  void assign(KeyEntry&& other) noexcept {
    reset();
    isFrame_ = other.isFrame_;
    if (isFrame_) {
      new (&frame_) FramePtr(std::move(other.frame_));
    } else {
      stored_ = other.stored_;
    }
  }

  // One or the other: an index of a million keys holds a million of these.
  union {
    FramePtr frame_;
    Stored stored_;
  };
  bool isFrame_ = false;
};
static_assert(sizeof(KeyEntry) <= 24);

// The undo record of one batch. Most batches hold one frame: look-ups scan, and sets of keys
// are made only for larger batches. A finished record's buffers serve the next batch.
class KeyTransaction {
 public:
  // The batch's non-deletion frames, in batch order (their keys are the added keys).
  std::vector<FramePtr> added;

  void addAdded(const FramePtr& frame);
  bool hasAdded(const Key& key) const;

  // What the index held under key before this batch first touched it; an entry recorded
  // again keeps its place in the order.
  void setReplaced(const Key& key, KeyEntry entry);
  const KeyEntry* replacedEntry(const Key& key) const;
  bool hasReplaced(const Key& key) const { return replacedEntry(key) != nullptr; }
  void eraseReplaced(const Key& key);
  bool hasAnyReplaced() const;
  // Each recorded key and its entry, in first-recorded order.
  template <class Visit>
  void forEachReplaced(Visit&& visit) const {
    for (const auto& [key, entry] : replaced_) {
      if (entry) visit(key, entry);
    }
  }

  // Empties the record, keeping its buffers unless they are large.
  void clear();

 private:
  std::size_t replacedPosition(const Key& key) const;

  static constexpr std::size_t kScanLimit = 8;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static constexpr std::size_t kKeptCapacity = 32;
  std::unordered_set<Key> addedSet_;
  // An erased entry stays in place, empty (a replaced entry is never empty).
  std::vector<std::pair<Key, KeyEntry>> replaced_;
  std::unordered_map<Key, std::size_t> replacedAt_;  // positions in replaced_, for larger ones
};

// The key an entry is indexed under, viewed where it lies: the index keeps no copy of its own.
struct EntryKey {
  KeyView operator()(const KeyEntry& entry) const { return entry.key(); }
};

// Where a live frame lies in the data file.
struct FrameSpan {
  std::int64_t offset;
  std::uint32_t length;
};

class Keystore {
 public:
  using Index = OrderedHashIndex<KeyView, KeyEntry, EntryKey, DefaultKeyComparator, KeyViewHash>;

  // Fills an empty keystore with a data file's frames, given in file order, as inserting them
  // one by one without events does (later frames of a key replace earlier ones, deletions
  // remove their key, obsolete frames are counted); the key order is then built by one sort.
  // The keystore sees nothing until commit: a load abandoned on the way leaves it empty and
  // releases the records it had bound.
  class Load {
   public:
    // keysOnly: the stored frames are key-only copies (a lazy box).
    Load(Keystore& keystore, bool keysOnly);
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;
    ~Load();

    // Room for n keys without growing.
    void reserve(std::size_t n) { index_.reserve(n, true); }
    // Keeps a block that stored frames lie in.
    void keep(ByteBlock block) { blocks_.push_back(std::move(block)); }
    // A frame by its checked bytes (which must stay in a kept block): a deletion, or a frame
    // whose value holds only plain data (BinaryReaderImpl::skipPlainValue) or is not kept.
    // "hash" is what prefetch returned for it, when it was called.
    void addStored(const std::uint8_t* frame, std::int64_t offset,
                   std::optional<std::uint32_t> hash = std::nullopt);
    // Says that the frame will be added soon (see OrderedHashIndex::prefetch); returns its key's
    // hash for addStored.
    std::uint32_t prefetch(const std::uint8_t* frame) const {
      const std::uint32_t hash = Index::hashOf(stored::key(frame));
      index_.prefetch(hash);
      return hash;
    }
    // A frame decoded whole (a record, a collection of values).
    void addFrame(FramePtr frame);
    void commit();

   private:
    // Takes a replaced or removed entry's stored bytes off the count.
    void unkeep(const KeyEntry& previous);

    Keystore& keystore_;
    bool keysOnly_;
    bool committed_ = false;
    Index index_;
    std::vector<ByteBlock> blocks_;
    std::int64_t deletedEntries_ = 0;
    std::size_t storedBytes_ = 0;  // kept bytes of the stored frames in the index
  };

  // "box" is the box records get bound to; it must outlive the keystore.
  explicit Keystore(BoxBase* box);
  Keystore(const Keystore&) = delete;
  Keystore& operator=(const Keystore&) = delete;

  // Applies one frame; returns the frame it replaced or removed, or null. A lazy insert keeps
  // only key, length and offset. Binding errors are raised before the index changes.
  FramePtr insert(FramePtr frame, bool lazy = false, bool notify = true);

  // Loads whole frames given in file order (see Load).
  void load(std::vector<FramePtr> frames);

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

  // Keeps the plain values of a batch just written (its bytes as encoded, frame after frame)
  // as those bytes rather than as objects, when no other batch is pending: a value in memory
  // then costs what it costs in the file.
  void storeWritten(const std::vector<FramePtr>& frames, std::span<const std::uint8_t> bytes);

  // Whether a put of this value may skip the undo record and the frame object (see
  // storeFrame): no batch pending, nobody to tell, and a value its written bytes hold exactly.
  bool takesFrameBytes(const Value& value) const;
  // Stores a frame just written, by its bytes as encoded, under its key: what a batch of that
  // one frame leaves behind once written and kept as bytes (see storeWritten), without events.
  void storeFrame(std::span<const std::uint8_t> bytes, std::int64_t offset);
  // Asks for the index slot storeFrame of these bytes will touch first, to be called before
  // the frame's file write: the miss is then paid while the write runs.
  void prefetchStore(std::span<const std::uint8_t> bytes) const;

  // Binds a record handed out under key (a lazy box's get) by the rule insert applies; fails
  // as insert would.
  void bind(StowbinObject& object, const Key& key);

  // The frame of the key, or null; a frame kept as bytes is decoded into a new Frame.
  FramePtr get(const Key& key) const;
  // The value of the key; null when absent or lazy.
  Value valueOf(const Key& key) const;
  bool containsKey(const Key& key) const { return index_.find(KeyView(key)) != nullptr; }

  // Views in key order; they must not outlive the keystore nor be used across a change.
  auto getKeys() const {
    return index_.keys() | std::views::transform([](KeyView k) { return k.toKey(); });
  }
  auto frames() const {
    return index_.values() |
           std::views::transform([this](const KeyEntry& e) { return materialize(e); });
  }
  auto getValues() const {
    return index_.values() |
           std::views::transform([this](const KeyEntry& e) { return entryValue(e); });
  }
  Index::ValueIterable entries() const { return index_.values(); }
  // The value an entry holds; null for a lazy one.
  Value entryValue(const KeyEntry& entry) const;
  std::size_t length() const { return index_.length(); }

  // The live frames that are in the file, in file order, for a compaction; renumber gives
  // them the offsets of the compacted file (the same frames back to back, in that order).
  // "mapFile" maps the compacted file: frames kept as bytes are then read from there.
  std::vector<FrameSpan> liveSpans();
  void renumber(const std::function<ByteBlock()>& mapFile = {});

  // Removes every key (a deletion event each, records released); returns how many there were.
  // emptyFile, when given, empties the box's file once the events are made (the blocks may map
  // that file) and before anything is removed: when it throws, the keystore is as it was.
  std::size_t clear(const std::function<void()>& emptyFile = {});

  std::int64_t deletedEntries() const { return deletedEntries_; }
  void resetDeletedEntries() { deletedEntries_ = 0; }

  ChangeNotifier& changeNotifier() { return notifier_; }
  [[nodiscard]] ChangeNotifier::Subscription watch(ChangeNotifier::Listener onEvent,
                                                   ChangeNotifier::DoneListener onDone = {}) {
    return notifier_.watch(std::move(onEvent), std::move(onDone));
  }
  void close() { notifier_.close(); }

  std::size_t pendingTransactions() const { return pending_; }

 private:
  void requireBindable(const StowbinObject& object, const Key& key) const;
  void requireBindable(const BoxBase* boundBox, const Key* boundKey, const Key& key) const;
  KeyEntry insertEntry(FramePtr frame, bool lazy, bool notify);
  FramePtr materialize(const KeyEntry& entry) const;
  // Puts f back under key when undoing a batch: the record it holds is bound again, the
  // record it displaces is released.
  void restore(const Key& key, const KeyEntry& f);
  void removeUndone(const Key& key);
  // Empties the oldest undo record and moves it behind the pending ones.
  void retireOldest();
  std::uint8_t* reserveWritten(std::size_t n);
  // The bytes an entry kept as stored bytes holds in the blocks.
  std::size_t keptBytes(const std::uint8_t* frame) const;
  // Drops blocks no entry needs any more: all of them once the index is empty, else, when the
  // blocks hold more than twice the stored frames, the live frames are moved into one block.
  // "storedBytes" is what the stored frames hold, when known (else the index is walked);
  // "pack" moves the live frames into one block whatever the blocks hold.
  void trimBlocks(std::optional<std::size_t> storedBytes = std::nullopt, bool pack = false);

  BoxBase* box_;
  ChangeNotifier notifier_;
  Index index_;
  // The undo records of the pending batches, oldest first, in [0, pending_); the records
  // behind them are empty, kept for their buffers.
  std::vector<KeyTransaction> transactions_;
  std::size_t pending_ = 0;
  std::int64_t deletedEntries_ = 0;
  bool storedKeysOnly_ = false;
  std::vector<ByteBlock> blocks_;
  std::size_t writtenUsed_ = 0;  // bytes used of the last block, when it takes written frames
  bool lastBlockTakesWrites_ = false;
  std::vector<KeyEntry*> spanEntries_;  // liveSpans' entries, for renumber
  // The entry the latest change of the index filled with a frame (it then holds that frame),
  // so storeWritten finds a put's entry without a second look-up; empty after any other
  // change of the index.
  struct LastInsert {
    KeyEntry* entry = nullptr;
    const Frame* frame = nullptr;
  } lastInsert_;
};

}  // namespace stowbin
