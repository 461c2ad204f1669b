#pragma once
// The behaviour every box shares, over the engine's untyped values: the keystore of its live
// keys, its file backend, its compaction rule and its life (open until close or
// deleteFromDisk). BoxImpl and LazyBoxImpl add how values are held, written and read; the
// typed fronts Box<E> and LazyBox<E> sit on those.
//
// Each operation holds the box's change events until it has finished, file work included, so
// watchers run after the change is complete and may change the box themselves.

#include <cstdint>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "stowbin/box/box_base.h"
#include "stowbin/box/box_owner.h"
#include "stowbin/box/compaction_strategy.h"
#include "stowbin/box/inspectable_box.h"
#include "stowbin/box/keystore.h"
#include "stowbin/box/storage_backend.h"

namespace stowbin {

// The element type a box was opened for, as its typed look-ups compare it.
struct ElementType {
  std::type_index type;
  std::string name;  // as the engine's messages show it
};

class BoxBaseImpl : public BoxBase,
                    public InspectableBox,
                    public std::enable_shared_from_this<BoxBaseImpl> {
 public:
  struct Params {
    BoxOwner& owner;   // outlives the box
    std::string name;  // lower-cased
    CompactionStrategy compactionStrategy;
    std::unique_ptr<StorageBackend> backend;
    ElementType elementType;
  };

  explicit BoxBaseImpl(Params params);
  BoxBaseImpl(const BoxBaseImpl&) = delete;
  BoxBaseImpl& operator=(const BoxBaseImpl&) = delete;

  // Takes the lock file and reads the data file into the keystore (keys only when lazy).
  void initialize();
  // After a failed open: gives the files up without telling anyone, and reports nothing.
  void abandon() noexcept;

  std::string name() const override { return name_; }
  bool isOpen() const override { return isOpen_; }
  const ElementType& elementType() const { return elementType_; }

  std::vector<Key> keys() const override;
  std::size_t length() const override;
  bool containsKey(const Key& key) const override;
  std::size_t clear() override;
  void compact() override;
  void close() override;
  void deleteFromDisk() override;
  [[nodiscard]] ChangeNotifier::Subscription watch(
      ChangeNotifier::Listener onEvent, ChangeNotifier::DoneListener onDone = {}) override;

  std::vector<Frame> getFrames() const override;
  const TypeRegistryImpl& typeRegistry() const override;

  // For linked lists and tests: the index of the box (open box required).
  const Keystore& keystore() const;
  std::int64_t deletedEntries() const { return keystore_.deletedEntries(); }

 protected:
  // Fails with "Box has already been closed." once the box is closed.
  void requireOpen() const;
  Keystore& mutableKeystore() { return keystore_; }
  StorageBackend& backend() { return *backend_; }
  // Runs the compaction rule after a written batch. The batch stays a success when the
  // compaction fails: that failure is logged on its own.
  void performCompactionIfNeeded() noexcept;
  // Deletion frames for the listed keys the box holds, in list order.
  std::vector<FramePtr> deletionFrames(const std::vector<Key>& keys) const;

 private:
  // Marks the box closed and out of its owner's books.
  void retire();

  std::string name_;
  BoxOwner& owner_;
  CompactionStrategy compactionStrategy_;
  std::unique_ptr<StorageBackend> backend_;
  Keystore keystore_;
  ElementType elementType_;
  bool isOpen_ = true;
};

}  // namespace stowbin
