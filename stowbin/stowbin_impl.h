#pragma once
// The entry object of the box database: the type registry of every box's values, the home
// folder of their files, and the books of the open boxes. `Stowbin()` is the one instance of
// the process; tests make instances of their own (the OS lock keeps two instances, like two
// processes, from opening one box).
//
// Box names are lower-cased (ASCII letters) before any look-up, so "Foo" and "foo" are one
// box; a name must be a plain file name. The engine is synchronous: an open runs to its end
// inside the call, so there are no concurrent opens to share, and an open of a name whose
// open is still running (a re-entrant call from inside that open) is refused rather than
// opening the box twice. Single-context use only.
//
// Boxes are handed out as shared pointers; a box closed (by itself or by `close`) stays
// closed. An instance must outlive the boxes and linked lists it made.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "stowbin/backend/backend_manager.h"
#include "stowbin/box/box.h"
#include "stowbin/box/box_base_impl.h"
#include "stowbin/box/box_owner.h"
#include "stowbin/box/compaction_strategy.h"
#include "stowbin/box/lazy_box.h"
#include "stowbin/registry/type_registry_impl.h"

namespace stowbin {

class StowbinImpl : public TypeRegistryImpl, public BoxOwner {
 public:
  // Whether init warns when called from an execution context the engine does not consider
  // safe. The main store switches it off before init.
  static std::atomic<bool> unsafeContextWarningEnabled;
  // The debug name of the current execution context ("main" unless set).
  static void setContextDebugName(std::string name);
  static std::string contextDebugName();

  StowbinImpl();
  // Closes the boxes still open, reporting nothing.
  ~StowbinImpl() override;
  StowbinImpl(const StowbinImpl&) = delete;
  StowbinImpl& operator=(const StowbinImpl&) = delete;

  // Sets the home folder of every box's files.
  void init(std::string path);

  // The open box of that name, opening it first when needed. A box already open keeps the
  // compaction strategy it was opened with.
  template <BoxElementType E>
  std::shared_ptr<Box<E>> openBox(
      std::string_view name, CompactionStrategy compactionStrategy = defaultCompactionStrategy) {
    return std::static_pointer_cast<Box<E>>(
        openBoxInternal(name, false, elementTypeOf<E>(), std::move(compactionStrategy),
                        [](BoxBaseImpl::Params params) -> std::shared_ptr<BoxBaseImpl> {
                          return std::make_shared<Box<E>>(std::move(params));
                        }));
  }
  template <BoxElementType E>
  std::shared_ptr<LazyBox<E>> openLazyBox(
      std::string_view name, CompactionStrategy compactionStrategy = defaultCompactionStrategy) {
    return std::static_pointer_cast<LazyBox<E>>(
        openBoxInternal(name, true, elementTypeOf<E>(), std::move(compactionStrategy),
                        [](BoxBaseImpl::Params params) -> std::shared_ptr<BoxBaseImpl> {
                          return std::make_shared<LazyBox<E>>(std::move(params));
                        }));
  }

  // The open box of that name, of exactly this kind and element type.
  template <BoxElementType E>
  std::shared_ptr<Box<E>> box(std::string_view name) const {
    return std::static_pointer_cast<Box<E>>(getBoxInternal(name, false, elementTypeOf<E>()));
  }
  template <BoxElementType E>
  std::shared_ptr<LazyBox<E>> lazyBox(std::string_view name) const {
    return std::static_pointer_cast<LazyBox<E>>(getBoxInternal(name, true, elementTypeOf<E>()));
  }

  // True when a box of that name is open (an open still running does not count).
  bool isBoxOpen(std::string_view name) const;
  // The open box of that name or null, without checks.
  std::shared_ptr<BoxBaseImpl> getBoxWithoutCheckInternal(std::string_view name) const override;
  // Takes the name out of the open boxes and the pending opens.
  void unregisterBox(std::string_view name);

  // Deletes the box's files: through the box when it is open, else every file of the name
  // that exists (refused while another instance or process holds the box).
  void deleteBoxFromDisk(std::string_view name);
  // Closes every open box; a failure of one is rethrown after all have been closed. The
  // instance stays usable.
  void close();

  const std::optional<std::string>& homePath() const { return homePath_; }
  const BackendManager& manager();

  // As the boxes and their linked lists see this database.
  const TypeRegistryImpl& typeRegistry() const override { return *this; }
  void retireBox(const BoxBaseImpl& box) override;
  void deleteClosedBoxFiles(const std::string& name) override;
  // A linked list read for this database resolves against its boxes.
  StowbinListPtr makeStowbinList(std::string boxName, std::vector<Key> keys) const override;

 private:
  using BoxFactory = std::shared_ptr<BoxBaseImpl> (*)(BoxBaseImpl::Params params);

  std::shared_ptr<BoxBaseImpl> openBoxInternal(std::string_view name, bool lazy,
                                               const ElementType& elementType,
                                               CompactionStrategy compactionStrategy,
                                               BoxFactory make);
  std::shared_ptr<BoxBaseImpl> getBoxInternal(std::string_view name, bool lazy,
                                              const ElementType& elementType) const;

  std::unordered_map<std::string, std::shared_ptr<BoxBaseImpl>> boxes_;
  // Names whose open is running.
  std::unordered_set<std::string> pendingOpens_;
  std::optional<BackendManager> manager_;
  std::optional<std::string> homePath_;
};

// The process-wide instance, made on first use and kept for the whole process.
StowbinImpl& Stowbin();

// Box names are case-insensitive: ASCII letters lower-cased, everything else kept.
std::string lowerCaseBoxName(std::string_view name);

}  // namespace stowbin
