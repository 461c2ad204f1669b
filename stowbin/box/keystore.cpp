#include "stowbin/box/keystore.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "stowbin/binary/stowbin_object.h"
#include "stowbin/util/stowbin_error.h"

namespace stowbin {
namespace {

StowbinObject* objectOf(const std::optional<Value>& value) {
  if (!value) return nullptr;
  if (const auto* typed = value->getIf<TypedPtr>()) {
    return dynamic_cast<StowbinObject*>(typed->get());
  }
  return nullptr;
}

StowbinObject* objectOf(const FramePtr& frame) {
  return frame ? objectOf(frame->value) : nullptr;
}

void release(StowbinObject* object) {
  if (object) StowbinObjectInternal::dispose(*object);
}

}  // namespace

void KeyTransaction::addAdded(const FramePtr& frame) {
  added.push_back(frame);
  if (added.size() > kScanLimit) {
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

void KeyTransaction::setReplaced(const Key& key, FramePtr frame) {
  auto [it, inserted] = replaced.insert_or_assign(key, std::move(frame));
  if (inserted) replacedOrder.push_back(key);
}

Keystore::Keystore(BoxBase* box) : box_(box) {}

const Value& Keystore::nullValue() {
  static const Value null;
  return null;
}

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

FramePtr Keystore::get(const Key& key) const {
  const FramePtr* frame = index_.find(key);
  return frame ? *frame : nullptr;
}

FramePtr Keystore::insert(FramePtr frame, bool lazy, bool notify) {
  std::optional<ChangeNotifier::Hold> hold;
  if (notify) hold.emplace(notifier_);
  if (frame->deleted) {
    std::optional<FramePtr> removed = index_.remove(frame->key);
    if (!removed) return nullptr;
    ++deletedEntries_;
    release(objectOf(*removed));
    if (notify && notifier_.hasListeners()) {
      const auto& value = (*removed)->value;
      notifier_.notify(*frame, value ? *value : Value());
    }
    return std::move(*removed);
  }

  StowbinObject* object = objectOf(frame);
  if (object) {
    requireBindable(*object, frame->key);
    StowbinObjectInternal::init(*object, frame->key, box_);
  }
  FramePtr stored = lazy ? makeFrame(frame->toLazy()) : frame;
  std::optional<FramePtr> replaced = index_.insert(std::move(stored));
  if (!replaced) {
    if (notify) notifier_.notify(*frame);
    return nullptr;
  }
  ++deletedEntries_;
  StowbinObject* old = objectOf(*replaced);
  if (old != object) release(old);
  if (notify) notifier_.notify(*frame);
  return std::move(*replaced);
}

void Keystore::load(std::vector<FramePtr> frames) {
  for (FramePtr& frame : frames) loadFrame(std::move(frame));
  frames = {};
  endLoad();
}

void Keystore::checkBatch(const std::vector<FramePtr>& frames, bool lazy) const {
  // Only records can break the binding rule.
  if (std::none_of(frames.begin(), frames.end(),
                   [](const FramePtr& f) { return objectOf(f) != nullptr; })) {
    return;
  }
  // What the batch has done so far: the record now under a key, and the binding of a record.
  std::unordered_map<Key, StowbinObject*> keyObject;
  std::unordered_map<const StowbinObject*, std::optional<Key>> binding;

  auto objectAt = [&](const Key& key) -> StowbinObject* {
    if (auto it = keyObject.find(key); it != keyObject.end()) return it->second;
    return objectOf(get(key));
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
        if (it->second) requireBindable(box_, &*it->second, frame->key);
      } else {
        requireBindable(*object, frame->key);
      }
      binding[object] = frame->key;
    }
    if (previous && previous != object) binding[previous] = std::nullopt;
    keyObject[frame->key] = lazy ? nullptr : object;
  }
}

bool Keystore::beginTransaction(const std::vector<FramePtr>& frames) {
  checkBatch(frames, false);
  ChangeNotifier::Hold hold(notifier_);
  KeyTransaction transaction;
  for (const FramePtr& frame : frames) {
    // Only the first change of a key in the batch knows what stood there before the batch.
    const bool firstTouch =
        !transaction.hasAdded(frame->key) && !transaction.replaced.contains(frame->key);
    if (!frame->deleted) {
      transaction.addAdded(frame);
    }
    FramePtr previous = insert(frame);
    if (previous && firstTouch) transaction.setReplaced(frame->key, std::move(previous));
  }
  if (transaction.added.empty() && transaction.replaced.empty()) return false;
  transactions_.push_back(std::move(transaction));
  return true;
}

void Keystore::commitTransaction() {
  if (!transactions_.empty()) transactions_.pop_front();
}

void Keystore::restore(const Key& key, const FramePtr& f) {
  StowbinObject* object = objectOf(f);
  std::optional<FramePtr> displaced = index_.insert(f);
  if (displaced) {
    StowbinObject* undone = objectOf(*displaced);
    if (undone != object) release(undone);
  }
  // The record was released when the batch replaced it; unless it has been stored elsewhere
  // since, it belongs to this key again.
  if (object && !object->box()) StowbinObjectInternal::init(*object, key, box_);
  notifier_.add(BoxEvent{key, f->value ? *f->value : Value(), false});
}

void Keystore::removeUndone(const Key& key) {
  std::optional<FramePtr> removed = index_.remove(key);
  if (!removed) return;
  release(objectOf(*removed));
  const auto& value = (*removed)->value;
  notifier_.add(BoxEvent{key, value ? *value : Value(), true});
}

void Keystore::cancelTransaction() {
  if (transactions_.empty()) return;
  ChangeNotifier::Hold hold(notifier_);
  KeyTransaction undone = std::move(transactions_.front());
  transactions_.pop_front();

  std::unordered_set<Key> seen;
  for (const Key& key : undone.replacedOrder) {
    auto it = undone.replaced.find(key);
    if (it == undone.replaced.end() || !seen.insert(key).second) continue;
    const FramePtr& before = it->second;
    bool handedOver = false;
    for (KeyTransaction& younger : transactions_) {
      if (younger.replaced.contains(key) || younger.hasAdded(key)) {
        younger.setReplaced(key, before);
        handedOver = true;
        break;
      }
    }
    if (!handedOver) restore(key, before);
  }

  seen.clear();
  for (const FramePtr& frame : undone.added) {
    const Key& key = frame->key;
    if (undone.replaced.contains(key) || !seen.insert(key).second) continue;
    bool handled = false;
    for (KeyTransaction& younger : transactions_) {
      if (younger.replaced.contains(key)) {
        // It replaced this batch's frame, which never existed before this batch.
        younger.replaced.erase(key);
        handled = true;
        break;
      }
      if (younger.hasAdded(key)) {
        handled = true;
        break;
      }
    }
    if (!handled) removeUndone(key);
  }
}

std::size_t Keystore::clear() {
  ChangeNotifier::Hold hold(notifier_);
  std::vector<FramePtr> all(index_.values().begin(), index_.values().end());
  index_.clear();
  for (const FramePtr& frame : all) {
    release(objectOf(frame));
    notifier_.add(BoxEvent{frame->key, frame->value ? *frame->value : Value(), true});
  }
  deletedEntries_ = 0;
  return all.size();
}

}  // namespace stowbin
