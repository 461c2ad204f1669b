/*
 * Maps each key of a box to an entry that holds either a frame in memory or a pointer to encoded
 * frame bytes in blocks_. Load fills an empty store from a file and hands over its index and
 * blocks at commit. Later changes pass through insertEntry, and beginTransaction also notes what
 * they displaced, so that the oldest pending batch can be committed or cancelled. Once written,
 * plain values can be swapped for their bytes by storeWritten. Compaction calls liveSpans and then
 * renumber, which share spanEntries_. Blocks are not freed while a batch is pending, because its
 * undo entries may point into them.
 */
#include "stowbin/box/keystore.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

#include "stowbin/binary/binary_reader_impl.h"
#include "stowbin/binary/stowbin_object.h"
#include "stowbin/util/stowbin_error.h"
#include "stowbin/util/utf8.h"

namespace stowbin {
namespace {

StowbinObject* objectOf(const std::optional<Value>& value) {
  if (!value) return nullptr;
  if (const auto* typed = value->getIf<TypedPtr>()) {
    return *typed ? (*typed)->asStowbinObject() : nullptr;
  }
  return nullptr;
}

StowbinObject* objectOf(const FramePtr& frame) {
  return frame ? objectOf(frame->value) : nullptr;
}

// Frames kept as bytes hold no records.
StowbinObject* objectOf(const KeyEntry& entry) {
  return objectOf(entry.frame());
}

void release(StowbinObject* object) {
  if (object) StowbinObjectInternal::dispose(*object);
}

// Whether a written value reads back from its bytes as an equal value: plain data whose bytes
// hold it exactly (integers beyond 2^53 are stored rounded; text must be UTF-8 to decode).
bool readsBackEqual(const Value& value) {
  // A double holds every integer up to 2^53 in magnitude. 9007199254740993, one above it, would
  // read back as 9007199254740992, so such values keep their frame.
  constexpr std::int64_t kExact = std::int64_t{1} << 53;
  switch (value.kind()) {
    case Value::Kind::null:
    case Value::Kind::float64:
    case Value::Kind::boolean:
    case Value::Kind::bytes:
      return true;
    case Value::Kind::integer: {
      const std::int64_t v = value.as<std::int64_t>();
      return v >= -kExact && v <= kExact;
    }
    case Value::Kind::string: {
      const std::string& s = value.as<std::string>();
      return isValidUtf8(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    }
    default:
      return false;
  }
}

// Blocks that take written frames start small (most boxes are small) and double up to this.
constexpr std::size_t kFirstWrittenBlock = 4096;
constexpr std::size_t kLargestWrittenBlock = std::size_t{4} << 20;

}  // namespace

// Small batches are searched in the list itself; the hash set is filled only once the list
// outgrows kScanLimit. The list may name a key several times, the set once.
void KeyTransaction::addAdded(const FramePtr& frame) {
  added.push_back(frame);
  if (added.size() > kScanLimit) {
    // An empty set means the limit was crossed just now, so the keys gathered before must be
    // copied too, or hasAdded would miss them.
    if (addedSet_.empty()) {
      for (const FramePtr& f : added) addedSet_.insert(f->key);
    }
    addedSet_.insert(frame->key);
  }
}

bool KeyTransaction::hasAdded(const Key& key) const {
  if (added.size() <= kScanLimit) {
    return std::any_of(added.begin(), added.end(),
                       [&key](const FramePtr& f) { return f->key == key; });
  }
  return addedSet_.contains(key);
}

// Returns the slot of a key or kNone. A slot that was found may hold an empty entry, left by
// eraseReplaced, so callers must test the entry as well.
std::size_t KeyTransaction::replacedPosition(const Key& key) const {
  if (replaced_.size() <= kScanLimit) {
    for (std::size_t i = 0; i < replaced_.size(); ++i) {
      if (replaced_[i].first == key) return i;
    }
    return kNone;
  }
  const auto it = replacedAt_.find(key);
  return it == replacedAt_.end() ? kNone : it->second;
}

// Overwrites an existing slot in place, which keeps the positions in replacedAt_ right and also
// refills an erased slot. The map is built from the whole list when the limit is first passed, and
// afterwards gains one position per new key.
void KeyTransaction::setReplaced(const Key& key, KeyEntry entry) {
  if (const std::size_t at = replacedPosition(key); at != kNone) {
    replaced_[at].second = std::move(entry);
    return;
  }
  replaced_.emplace_back(key, std::move(entry));
  if (replaced_.size() > kScanLimit) {
    if (replacedAt_.empty()) {
      for (std::size_t i = 0; i < replaced_.size(); ++i) replacedAt_.emplace(replaced_[i].first, i);
    } else {
      replacedAt_.emplace(key, replaced_.size() - 1);
    }
  }
}

const KeyEntry* KeyTransaction::replacedEntry(const Key& key) const {
  const std::size_t at = replacedPosition(key);
  return at != kNone && replaced_[at].second ? &replaced_[at].second : nullptr;
}

// Empties the slot rather than removing it: taking out slot 3 of 10 would shift slots 4 to 9 and
// make their positions in replacedAt_ wrong.
void KeyTransaction::eraseReplaced(const Key& key) {
  if (const std::size_t at = replacedPosition(key); at != kNone) replaced_[at].second = KeyEntry();
}

bool KeyTransaction::hasAnyReplaced() const {
  return std::any_of(replaced_.begin(), replaced_.end(),
                     [](const auto& pair) { return static_cast<bool>(pair.second); });
}

void KeyTransaction::clear() {
  // A large batch's buffers go with it: no later single put needs that memory.
  if (added.capacity() > kKeptCapacity || replaced_.capacity() > kKeptCapacity) {
    *this = KeyTransaction();
    return;
  }
  added.clear();
  replaced_.clear();
  // Clearing a hash set wipes its bucket array even when it is empty.
  if (!addedSet_.empty()) addedSet_.clear();
  if (!replacedAt_.empty()) replacedAt_.clear();
}

// ---------------------------------------------------------------------------------------------

Keystore::Load::Load(Keystore& keystore, bool keysOnly) : keystore_(keystore), keysOnly_(keysOnly) {
  // commit overwrites the index and the blocks as a whole, so entries already there would be lost
  // and pending undo entries could be left pointing at freed bytes.
  if (keystore_.length() != 0 || keystore_.pending_ != 0) {
    throw std::logic_error("A keystore is loaded only while it is empty.");
  }
}

// If loading stops early, for example because addFrame throws, the records bound so far are
// released again. After commit they belong to the keystore and must stay bound.
Keystore::Load::~Load() {
  if (committed_) return;
  index_.forEachEntry([](KeyEntry& entry) { release(objectOf(entry)); });
}

// Applies frames in file order, so the last one for a key wins. The entry points at the given
// bytes without copying them. Putting a key with 40 bytes, again with 50 and then deleting it
// takes storedBytes_ through 40, 50 and 0, and deletedEntries_ ends at 2.
void Keystore::Load::addStored(const std::uint8_t* frame, std::int64_t offset,
                               std::optional<std::uint32_t> hash) {
  const KeyView key = stored::key(frame);
  const bool deletion = stored::isDeletion(frame);
  if (!deletion) {
    storedBytes_ += keysOnly_ ? stored::headLength(frame) : std::size_t{stored::length(frame)};
  }
  // Made in place: this runs for every frame of a file being loaded.
  std::optional<KeyEntry> previous =
      deletion ? index_.remove(key)
               : index_.insert(KeyEntry(frame, offset), hash ? *hash : Index::hashOf(key));
  if (!previous) return;
  ++deletedEntries_;
  unkeep(*previous);
  release(objectOf(*previous));
}

// Must measure a frame just as addStored does, since storedBytes_ is unsigned and commit passes it
// on as an exact size. Entries holding a frame in memory were never counted.
void Keystore::Load::unkeep(const KeyEntry& previous) {
  if (const std::uint8_t* bytes = previous.stored()) {
    storedBytes_ -= keysOnly_ ? stored::headLength(bytes) : std::size_t{stored::length(bytes)};
  }
}

void Keystore::Load::addFrame(FramePtr frame) {
  if (frame->deleted) {
    std::optional<KeyEntry> removed = index_.remove(KeyView(frame->key));
    if (!removed) return;
    ++deletedEntries_;
    unkeep(*removed);
    release(objectOf(*removed));
    return;
  }
  StowbinObject* object = objectOf(frame);
  if (object) {
    // The check throws before the record is bound or the index changed.
    keystore_.requireBindable(*object, frame->key);
    StowbinObjectInternal::init(*object, frame->key, keystore_.box_);
  }
  std::optional<KeyEntry> replaced = index_.insert(KeyEntry(std::move(frame)));
  if (!replaced) return;
  ++deletedEntries_;
  unkeep(*replaced);
  StowbinObject* old = objectOf(*replaced);
  // A record stored again under its own key was bound a moment ago and must not be released.
  if (old != object) release(old);
}

// The index, the blocks and storedKeysOnly_ must be in place before trimBlocks, which walks the
// entries and measures them by that flag. Loaded blocks take no writes, so the next write opens a
// block of its own.
void Keystore::Load::commit() {
  index_.updateOrder();
  keystore_.index_ = std::move(index_);
  keystore_.lastInsert_ = {};
  keystore_.blocks_ = std::move(blocks_);
  keystore_.lastBlockTakesWrites_ = false;
  keystore_.deletedEntries_ = deletedEntries_;
  keystore_.storedKeysOnly_ = keysOnly_;
  committed_ = true;
  keystore_.trimBlocks(storedBytes_);
}

// ---------------------------------------------------------------------------------------------

Keystore::Keystore(BoxBase* box) : box_(box) {}

// An unbound record may go anywhere; a bound one only to its own box and key, so storing it again
// in its place is allowed.
void Keystore::requireBindable(const BoxBase* boundBox, const Key* boundKey, const Key& key) const {
  if (!boundBox) return;
  if (boundBox != box_) {
    throw StowbinError(
        "The same instance of a StowbinObject cannot be stored in two different boxes.");
  }
  if (boundKey && *boundKey != key) {
    throw StowbinError(
        "The same instance of a StowbinObject cannot be stored with two different keys (\"" +
        keyToString(*boundKey) + "\" and \"" + keyToString(key) + "\").");
  }
}

void Keystore::requireBindable(const StowbinObject& object, const Key& key) const {
  requireBindable(object.box(), object.key() ? &*object.key() : nullptr, key);
}

void Keystore::bind(StowbinObject& object, const Key& key) {
  requireBindable(object, key);
  StowbinObjectInternal::init(object, key, box_);
}

// Returns the entry's own frame if it has one, and null for an empty entry. For stored bytes it
// builds a new frame on each call and does not put it in the index. With only keys stored, that
// frame is lazy and carries just key, length and offset.
FramePtr Keystore::materialize(const KeyEntry& entry) const {
  if (entry.frame() || !entry.stored()) return entry.frame();
  const std::uint8_t* bytes = entry.stored();
  Key key = stored::key(bytes).toKey();
  if (storedKeysOnly_) {
    return makeFrame(Frame::lazyFrame(std::move(key), stored::length(bytes), entry.offset()));
  }
  FramePtr frame = makeFrame(std::move(key), entryValue(entry));
  frame->length = stored::length(bytes);
  frame->offset = entry.offset();
  return frame;
}

// A lazy frame and a keys-only entry both give a null Value, so the result alone does not tell
// them from a stored null. Bytes are decoded anew on each call.
Value Keystore::entryValue(const KeyEntry& entry) const {
  if (const FramePtr& frame = entry.frame()) return frame->value ? *frame->value : Value();
  if (!entry.stored() || storedKeysOnly_) return Value();
  // Plain data only: no adapter is needed.
  BinaryReaderImpl reader(stored::value(entry.stored()), NullTypeRegistry::instance());
  return reader.read();
}

FramePtr Keystore::get(const Key& key) const {
  const KeyEntry* entry = index_.find(KeyView(key));
  return entry ? materialize(*entry) : nullptr;
}

Value Keystore::valueOf(const Key& key) const {
  const KeyEntry* entry = index_.find(KeyView(key));
  return entry ? entryValue(*entry) : Value();
}

// Applies one frame and returns the entry it displaced, or an empty one. Deleting an absent key
// changes no count and sends no event. Binding is checked before the index changes, so a refused
// record leaves the entries as they were.
KeyEntry Keystore::insertEntry(FramePtr frame, bool lazy, bool notify) {
  // This holds a raw pointer to an entry, so it is dropped before the index changes.
  lastInsert_ = {};
  std::optional<ChangeNotifier::Hold> hold;
  if (notify) hold.emplace(notifier_);
  if (frame->deleted) {
    std::optional<KeyEntry> removed = index_.remove(KeyView(frame->key));
    if (!removed) return {};
    ++deletedEntries_;
    release(objectOf(*removed));
    if (notify && notifier_.hasListeners()) notifier_.notify(*frame, entryValue(*removed));
    return std::move(*removed);
  }

  StowbinObject* object = objectOf(frame);
  if (object) {
    requireBindable(*object, frame->key);
    StowbinObjectInternal::init(*object, frame->key, box_);
  }
  // A lazy entry keeps key, length and offset only. A frame nobody else holds (a lazy box gives
  // up the frames of a batch it wrote) becomes that entry itself once its event is made, rather
  // than a copy: one frame from the pool instead of two.
  const bool asItIs = lazy && frame.use_count() == 1;
  FramePtr stored = lazy && !asItIs ? makeFrame(frame->toLazy()) : frame;
  KeyEntry* where = nullptr;
  std::optional<KeyEntry> replaced =
      index_.insert(KeyEntry(std::move(stored)), Index::hashOf(KeyView(frame->key)), &where);
  // Lets storeWritten find the entry of the latest insert without another lookup.
  if (!lazy) lastInsert_ = {where, frame.get()};
  if (replaced) {
    ++deletedEntries_;
    StowbinObject* old = objectOf(*replaced);
    if (old != object) release(old);
  }
  if (notify) notifier_.notify(*frame);
  // Here the index shares this very frame, so dropping the value makes the indexed entry lazy. It
  // must come after the notification, which still needs the value.
  if (asItIs) {
    frame->value.reset();
    frame->lazy = true;
  }
  if (!replaced) return {};
  return std::move(*replaced);
}

FramePtr Keystore::insert(FramePtr frame, bool lazy, bool notify) {
  return materialize(insertEntry(std::move(frame), lazy, notify));
}

void Keystore::load(std::vector<FramePtr> frames) {
  Load load(*this, false);
  load.reserve(frames.size());
  for (FramePtr& frame : frames) load.addFrame(std::move(frame));
  frames = {};
  load.commit();
}

// Plays the batch through on paper and throws before any frame is applied. If record r sits under
// a, deleting a and then putting r under b passes, because the deletion frees r; the other order
// throws, as r is still bound to a.
void Keystore::checkBatch(const std::vector<FramePtr>& frames, bool lazy) const {
  if (frames.size() == 1) {
    // A lone frame meets the rule as a plain insert does: no earlier frame of the batch moved
    // its record or its key.
    const Frame& frame = *frames.front();
    if (StowbinObject* object = frame.deleted ? nullptr : objectOf(frame.value)) {
      requireBindable(*object, frame.key);
    }
    return;
  }
  // Only records can break the binding rule.
  if (std::none_of(frames.begin(), frames.end(),
                   [](const FramePtr& f) { return objectOf(f) != nullptr; })) {
    return;
  }
  // What the batch has done so far: the record now under a key, and the binding of a record.
  std::unordered_map<Key, StowbinObject*> keyObject;
  std::unordered_map<const StowbinObject*, std::optional<Key>> binding;

  auto objectAt = [&](const Key& key) -> StowbinObject* {
    // A null found here is an answer, not a miss: the batch has left no record under that key, so
    // the index must not be asked.
    if (auto it = keyObject.find(key); it != keyObject.end()) return it->second;
    const KeyEntry* entry = index_.find(KeyView(key));
    return entry ? objectOf(*entry) : nullptr;
  };

  for (const FramePtr& frame : frames) {
    StowbinObject* previous = objectAt(frame->key);
    if (frame->deleted) {
      if (previous) binding[previous] = std::nullopt;
      keyObject[frame->key] = nullptr;
      continue;
    }
    StowbinObject* object = objectOf(frame);
    if (object) {
      if (auto it = binding.find(object); it != binding.end()) {
        // An empty binding means the batch has released the record, so it may take a new key.
        // Otherwise the batch itself bound it, which can only be to this box.
        if (it->second) requireBindable(box_, &*it->second, frame->key);
      } else {
        requireBindable(*object, frame->key);
      }
      binding[object] = frame->key;
    }
    if (previous && previous != object) binding[previous] = std::nullopt;
    // A lazy entry keeps no value, so a later frame for this key will find no record there to
    // release.
    keyObject[frame->key] = lazy ? nullptr : object;
  }
}

// Applies a batch and notes how to undo it. False means that nothing was recorded, as when only
// absent keys were deleted; no commit or cancel belongs to such a batch, since it would hit
// another one's record.
bool Keystore::beginTransaction(const std::vector<FramePtr>& frames) {
  checkBatch(frames, false);
  ChangeNotifier::Hold hold(notifier_);
  // Only the first pending_ slots are in use, oldest first; the ones behind them are kept for
  // reuse.
  if (pending_ == transactions_.size()) transactions_.emplace_back();
  // A batch that failed half-way may have left its record filled.
  KeyTransaction& transaction = transactions_[pending_];
  transaction.clear();
  for (const FramePtr& frame : frames) {
    // Only the first change of a key in the batch knows what stood there before the batch.
    const bool firstTouch =
        !transaction.hasAdded(frame->key) && !transaction.hasReplaced(frame->key);
    if (!frame->deleted) {
      transaction.addAdded(frame);
    }
    KeyEntry previous = insertEntry(frame, false, true);
    // If a was 1 and the batch puts 2 and then 3, the entry for 1 is saved and the one for 2 is
    // not, so undoing goes straight back to 1.
    if (previous && firstTouch) transaction.setReplaced(frame->key, std::move(previous));
  }
  if (transaction.added.empty() && !transaction.hasAnyReplaced()) {
    transaction.clear();
    return false;
  }
  ++pending_;
  return true;
}

// Needs at least one pending batch. With three pending, the cleared first slot moves behind the
// other two, which keep their order, and its buffers can serve a later batch.
void Keystore::retireOldest() {
  transactions_.front().clear();
  std::rotate(transactions_.begin(), transactions_.begin() + 1,
              transactions_.begin() + static_cast<std::ptrdiff_t>(pending_));
  --pending_;
}

// Always settles the oldest batch, so batches must be committed in the order they began.
void Keystore::commitTransaction() {
  if (pending_ > 0) retireOldest();
}

void Keystore::restore(const Key& key, const KeyEntry& f) {
  lastInsert_ = {};
  StowbinObject* object = objectOf(f);
  std::optional<KeyEntry> displaced = index_.insert(f);
  if (displaced) {
    StowbinObject* undone = objectOf(*displaced);
    if (undone != object) release(undone);
  }
  // The record was released when the batch replaced it; unless it has been stored elsewhere
  // since, it belongs to this key again.
  if (object && !object->box()) StowbinObjectInternal::init(*object, key, box_);
  notifier_.add(BoxEvent{key, entryValue(f), false});
}

void Keystore::removeUndone(const Key& key) {
  lastInsert_ = {};
  std::optional<KeyEntry> removed = index_.remove(KeyView(key));
  if (!removed) return;
  release(objectOf(*removed));
  notifier_.add(BoxEvent{key, entryValue(*removed), true});
}

// Undoes the oldest batch while younger ones may have changed the same keys. Say a was 1, this
// batch put 2 and the next put 3: the index keeps 3, and the next batch's saved entry changes from
// 2 to 1, so cancelling that one later restores 1.
void Keystore::cancelTransaction() {
  if (pending_ == 0) return;
  ChangeNotifier::Hold hold(notifier_);
  const KeyTransaction& undone = transactions_.front();
  const auto younger = std::span(transactions_).subspan(1, pending_ - 1);

  undone.forEachReplaced([&](const Key& key, const KeyEntry& before) {
    // The first younger batch that touched the key inherits the old entry; batches after it
    // already saved a newer state. Having only added the key counts too: if this batch deleted it
    // and the next put it back, that one saved nothing and needs the entry now.
    for (KeyTransaction& t : younger) {
      if (t.hasReplaced(key) || t.hasAdded(key)) {
        t.setReplaced(key, before);
        return;
      }
    }
    restore(key, before);
  });

  std::unordered_set<Key> seen;
  for (const FramePtr& frame : undone.added) {
    const Key& key = frame->key;
    // Keys with a saved entry were dealt with above, and a key put several times in the batch must
    // be undone once.
    if (undone.hasReplaced(key) || !seen.insert(key).second) continue;
    bool handled = false;
    for (KeyTransaction& t : younger) {
      if (t.hasReplaced(key)) {
        // It replaced this batch's frame, which never existed before this batch.
        t.eraseReplaced(key);
        handled = true;
        break;
      }
      // The younger batch found nothing under the key, as when this batch had put and then deleted
      // it, so its own undo already removes it.
      if (t.hasAdded(key)) {
        handled = true;
        break;
      }
    }
    if (!handled) removeUndone(key);
  }
  // Comes last, because undone refers to the front slot that this clears.
  retireOldest();
}

std::uint8_t* Keystore::reserveWritten(std::size_t n) {
  if (lastBlockTakesWrites_ && blocks_.back().size() - writtenUsed_ >= n) {
    std::uint8_t* at = blocks_.back().data() + writtenUsed_;
    writtenUsed_ += n;
    return at;
  }
  // Block sizes run 4096, 8192 and so on up to 4 MiB, while a larger request gets a block of
  // exactly its size. The rest of the old block stays unused, and bytes already handed out do not
  // move.
  const std::size_t last = lastBlockTakesWrites_ ? blocks_.back().size() : 0;
  const std::size_t size =
      std::max(n, std::clamp(last * 2, kFirstWrittenBlock, kLargestWrittenBlock));
  blocks_.emplace_back(size);
  lastBlockTakesWrites_ = true;
  writtenUsed_ = n;
  return blocks_.back().data();
}

// Swaps the frames of a written batch for copies of their bytes, which must follow one another in
// the order of frames. Entries stay as frames if their value would not read back equal.
void Keystore::storeWritten(const std::vector<FramePtr>& frames,
                            std::span<const std::uint8_t> bytes) {
  // An undo record may still refer to these frames.
  if (pending_ != 0 || storedKeysOnly_) return;
  std::size_t at = 0;
  for (const FramePtr& frame : frames) {
    const std::size_t length = frame->length.value_or(0);
    const std::size_t start = at;
    // Moves on before any frame is skipped, so later ones are still found: lengths 30, 20 and 40
    // start at 0, 30 and 50.
    at += length;
    if (frame->deleted || frame->offset < 0 || at > bytes.size() || !frame->value ||
        !readsBackEqual(*frame->value)) {
      continue;
    }
    KeyEntry* entry = lastInsert_.frame == frame.get() ? lastInsert_.entry
                                                       : index_.find(KeyView(frame->key));
    // A later frame of the same batch may have taken the key again.
    if (!entry || entry->frame() != frame) continue;
    std::uint8_t* copy = reserveWritten(length);
    std::memcpy(copy, bytes.data() + start, length);
    *entry = KeyEntry(copy, frame->offset);
  }
  lastInsert_ = {};
}

// Tells when storeFrame can stand in for a normal insert: it saves no undo entry and sends no
// event, and its value must later be decoded from the bytes.
bool Keystore::takesFrameBytes(const Value& value) const {
  return pending_ == 0 && !storedKeysOnly_ && readsBackEqual(value) && !notifier_.hasListeners();
}

void Keystore::prefetchStore(std::span<const std::uint8_t> bytes) const {
  index_.prefetch(Index::hashOf(stored::key(bytes.data())));
}

// Copies the bytes into a block, so the entry does not depend on the caller's buffer.
void Keystore::storeFrame(std::span<const std::uint8_t> bytes, std::int64_t offset) {
  lastInsert_ = {};
  std::uint8_t* copy = reserveWritten(bytes.size());
  std::memcpy(copy, bytes.data(), bytes.size());
  std::optional<KeyEntry> replaced = index_.insert(KeyEntry(copy, offset));
  if (!replaced) return;
  ++deletedEntries_;
  release(objectOf(*replaced));
}

// First step of a compaction. The entry pointers are kept in file order for renumber, so the index
// must not change between the two calls.
std::vector<FrameSpan> Keystore::liveSpans() {
  spanEntries_.clear();
  index_.forEachEntry([this](KeyEntry& entry) {
    // Frames of a batch not yet written are appended after the compaction by their write.
    if (entry.offset() >= 0) spanEntries_.push_back(&entry);
  });
  std::sort(spanEntries_.begin(), spanEntries_.end(),
            [](const KeyEntry* a, const KeyEntry* b) { return a->offset() < b->offset(); });
  std::vector<FrameSpan> spans;
  spans.reserve(spanEntries_.size());
  for (const KeyEntry* entry : spanEntries_) {
    spans.push_back(FrameSpan{entry->offset(), entry->length().value_or(0)});
  }
  return spans;
}

// Expects the live frames to lie back to back in the order liveSpans gave: frames of 30 bytes at
// offset 100 and 20 bytes at 400 move to 0 and 30.
void Keystore::renumber(const std::function<ByteBlock()>& mapFile) {
  std::int64_t offset = 0;
  for (KeyEntry* entry : spanEntries_) {
    const std::int64_t length = entry->length().value_or(0);
    entry->setOffset(offset);
    offset += length;
  }
  // The compacted file holds every stored frame: its mapping replaces the blocks, with no
  // fresh memory to fill (an undo record may still point into the blocks).
  if (mapFile && !storedKeysOnly_ && pending_ == 0) {
    ByteBlock file = mapFile();
    // Entries are pointed into the mapping only if its size equals the sum of all lengths;
    // otherwise the old blocks stay in use. They are dropped only after the entries have moved.
    if (file.size() == static_cast<std::size_t>(offset)) {
      for (KeyEntry* entry : spanEntries_) {
        if (entry->stored()) *entry = KeyEntry(file.data() + entry->offset(), entry->offset());
      }
      blocks_.clear();
      blocks_.push_back(std::move(file));
      lastBlockTakesWrites_ = false;
      spanEntries_ = {};
      return;
    }
  }
  spanEntries_ = {};
  // A mapping of the replaced file would hold its disk space until the box closes.
  const bool mapsOldFile = std::any_of(blocks_.begin(), blocks_.end(),
                                       [](const ByteBlock& block) { return block.isMapping(); });
  trimBlocks(std::nullopt, mapsOldFile);
}

std::size_t Keystore::keptBytes(const std::uint8_t* frame) const {
  return storedKeysOnly_ ? stored::headLength(frame) : std::size_t{stored::length(frame)};
}

// Frees block memory that no entry uses. A given storedBytes saves a walk over the index, but must
// equal the sum of keptBytes, because the packed block is made exactly that large.
void Keystore::trimBlocks(std::optional<std::size_t> storedBytes, bool pack) {
  if (pending_ != 0 || blocks_.empty()) return;
  std::size_t held = 0;
  for (const ByteBlock& block : blocks_) held += block.size();
  std::size_t live = 0;
  if (storedBytes) {
    live = *storedBytes;
  } else {
    index_.forEachEntry([&](KeyEntry& entry) {
      if (entry.stored()) live += keptBytes(entry.stored());
    });
  }
  if (live == 0) {
    blocks_.clear();
    lastBlockTakesWrites_ = false;
    return;
  }
  // With 50 live bytes, 100 held are left alone and 101 are packed, so copying is only done when
  // more than half would be freed.
  if (held <= 2 * live && !pack) return;
  ByteBlock packed(live);
  std::size_t at = 0;
  index_.forEachEntry([&](KeyEntry& entry) {
    if (!entry.stored()) return;
    const std::size_t n = keptBytes(entry.stored());
    std::memcpy(packed.data() + at, entry.stored(), n);
    // Entries must leave the old blocks before those are cleared below.
    entry = KeyEntry(packed.data() + at, entry.offset());
    at += n;
  });
  blocks_.clear();
  blocks_.push_back(std::move(packed));
  lastBlockTakesWrites_ = false;
}

std::size_t Keystore::clear(const std::function<void()>& emptyFile) {
  ChangeNotifier::Hold hold(notifier_);
  // The copies keep frames and their records alive until they are released, after the index has
  // been emptied.
  std::vector<KeyEntry> all(index_.values().begin(), index_.values().end());
  // Keys and values are read while the blocks may still map the file's bytes.
  std::vector<BoxEvent> events;
  if (notifier_.hasListeners()) {
    events.reserve(all.size());
    for (const KeyEntry& entry : all)
      events.push_back({entry.key().toKey(), entryValue(entry), true});
  }
  // Runs before anything is changed here, so if it throws, the entries are still in place.
  if (emptyFile) emptyFile();
  lastInsert_ = {};
  index_.clear();
  for (const KeyEntry& entry : all) release(objectOf(entry));
  for (BoxEvent& event : events) notifier_.add(std::move(event));
  deletedEntries_ = 0;
  const std::size_t removed = all.size();
  all = {};
  // With the index empty this drops all blocks, unless a pending batch may still need them.
  trimBlocks();
  return removed;
}

}  // namespace stowbin
