/*
 * Opens, finds, closes and deletes boxes by name, keeping one shared pointer per open box in
 * `boxes_`. An open runs from the name check through the backend to the box's own initialisation,
 * and the box enters the books only once all of that has succeeded. Until then its name sits in
 * `pendingOpens_`, which turns away a nested open of the same name. Closing goes through the boxes
 * themselves, which report back to be taken off the books. The context name used for the warning
 * in `init` is process-wide and has its own mutex.
 */
#include "stowbin/stowbin_impl.h"

#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "stowbin/connect/stowbin_connect.h"
#include "stowbin/object/stowbin_list_impl.h"
#include "stowbin/util/stowbin_error.h"
#include "stowbin/util/stowbin_logger.h"

namespace stowbin {
namespace {

std::mutex& contextNameMutex() {
  static std::mutex m;
  return m;
}

// Hands out a reference to the shared string, so a caller must hold `contextNameMutex()` for as
// long as it uses it.
std::string& contextName() {
  static std::string name = "main";
  return name;
}

// The first two names must match in full, the last only as a prefix: "test_suite_7" passes,
// "main2" does not.
bool isSafeContext(const std::string& name) {
  return name == "main" || name == "_stowbin_isolate" || name.starts_with("test_suite");
}

std::string unsafeIsolateWarning(const std::string& contextName) {
  return "⚠️ WARNING: STOWBIN MULTI-ISOLATE RISK DETECTED ⚠️\n"
         "\n"
         "Accessing Stowbin from an unsafe isolate (current isolate: \"" +
         contextName +
         "\")\n"
         "This can lead to DATA CORRUPTION as Stowbin boxes are not designed for concurrent\n"
         "access across isolates. Each isolate would maintain its own box cache,\n"
         "potentially causing data inconsistency and corruption.\n"
         "\n"
         "RECOMMENDED ACTIONS:\n"
         "- Use IsolatedStowbin instead\n";
}

}  // namespace

std::atomic<bool> StowbinImpl::unsafeContextWarningEnabled{true};

void StowbinImpl::setContextDebugName(std::string name) {
  std::lock_guard lock(contextNameMutex());
  contextName() = std::move(name);
}

// Returns a copy made under the lock, so the caller may keep it while another thread sets a new
// name.
std::string StowbinImpl::contextDebugName() {
  std::lock_guard lock(contextNameMutex());
  return contextName();
}

std::string lowerCaseBoxName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    // Just the bytes A to Z change, whatever the locale. Bytes of multi-byte UTF-8 characters lie
    // outside that range and pass through.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

StowbinImpl& Stowbin() {
  static StowbinImpl* instance = new StowbinImpl();  // lives for the whole process
  return *instance;
}

StowbinImpl::StowbinImpl() = default;

StowbinImpl::~StowbinImpl() {
  // A destructor is `noexcept` by default, so an error leaving `close` here would end the process.
  try {
    close();
  } catch (...) {
    // Nobody is left to tell.
  }
}

void StowbinImpl::init(std::string path) {
  if (unsafeContextWarningEnabled) {
    const std::string name = contextDebugName();
    if (!isSafeContext(name)) StowbinLogger::i(unsafeIsolateWarning(name));
  }
  homePath_ = std::move(path);
  manager_ = BackendManager::select();
}

const BackendManager& StowbinImpl::manager() {
  // Selected on demand, so an open or delete before `init` still gets a manager; the home path it
  // is handed is then empty.
  if (!manager_) manager_ = BackendManager::select();
  return *manager_;
}

std::shared_ptr<BoxBaseImpl> StowbinImpl::openBoxInternal(std::string_view name, bool lazy,
                                                          const ElementType& elementType,
                                                          CompactionStrategy compactionStrategy,
                                                          BoxFactory make) {
  std::string lower = lowerCaseBoxName(name);
  BackendManager::requirePlainBoxName(lower);
  // An open box must match in kind and element type; the strategy and factory passed with this
  // call are then not used.
  if (boxes_.contains(lower)) return getBoxInternal(lower, lazy, elementType);
  // Only a call from inside that very open (an adapter, a logger sink) gets here: it cannot
  // wait for the open it is part of.
  if (pendingOpens_.contains(lower)) {
    throw StowbinError("The box \"" + lower + "\" is still being opened.");
  }

  // Entered before the backend and the box run, since either may call back into this object.
  pendingOpens_.insert(lower);
  std::shared_ptr<BoxBaseImpl> box;
  try {
    std::unique_ptr<StorageBackendVm> backend = manager().open(lower, homePath_);
    box = make(BoxBaseImpl::Params{*this, lower, std::move(compactionStrategy), std::move(backend),
                                   elementType});
    box->initialize();
  } catch (...) {
    pendingOpens_.erase(lower);
    // `box` is null when the backend or the factory threw; otherwise the half-opened box has to be
    // given up before the error goes on.
    if (box) box->abandon();
    throw;
  }
  pendingOpens_.erase(lower);
  // `lower` is moved from here, so the pending entry has to be erased first.
  boxes_.emplace(std::move(lower), box);
  StowbinConnect::registerBox(box);
  return box;
}

std::shared_ptr<BoxBaseImpl> StowbinImpl::getBoxInternal(std::string_view name, bool lazy,
                                                         const ElementType& elementType) const {
  const std::string lower = lowerCaseBoxName(name);
  auto it = boxes_.find(lower);
  if (it == boxes_.end()) {
    throw StowbinError("Box not found. Did you forget to call Stowbin.openBox()?");
  }
  const std::shared_ptr<BoxBaseImpl>& box = it->second;
  // Both must match because the public templates cast the result with `static_pointer_cast`, which
  // checks nothing.
  if (box->lazy() == lazy && box->elementType().type == elementType.type) return box;
  throw StowbinError("The box \"" + lower + "\" is already open and of type " +
                     (box->lazy() ? "LazyBox<" : "Box<") + box->elementType().name + ">.");
}

bool StowbinImpl::isBoxOpen(std::string_view name) const {
  return boxes_.contains(lowerCaseBoxName(name));
}

std::shared_ptr<BoxBaseImpl> StowbinImpl::getBoxWithoutCheckInternal(std::string_view name) const {
  auto it = boxes_.find(lowerCaseBoxName(name));
  return it == boxes_.end() ? nullptr : it->second;
}

void StowbinImpl::unregisterBox(std::string_view name) {
  const std::string lower = lowerCaseBoxName(name);
  pendingOpens_.erase(lower);
  boxes_.erase(lower);
}

void StowbinImpl::retireBox(const BoxBaseImpl& box) {
  // This drops the map's shared pointer while `box` is still needed on the next line, so the
  // caller must hold one of its own.
  unregisterBox(box.name());
  StowbinConnect::unregisterBox(box);
}

void StowbinImpl::deleteClosedBoxFiles(const std::string& name) {
  manager().deleteBox(name, homePath_);
}

StowbinListPtr StowbinImpl::makeStowbinList(std::string boxName, std::vector<Key> keys) const {
  return std::make_shared<StowbinListImpl>(*this, std::move(boxName), std::move(keys));
}

void StowbinImpl::deleteBoxFromDisk(std::string_view name) {
  const std::string lower = lowerCaseBoxName(name);
  BackendManager::requirePlainBoxName(lower);
  // The local pointer keeps the box alive while deleting takes it out of `boxes_`.
  if (auto box = getBoxWithoutCheckInternal(lower)) {
    box->deleteFromDisk();
    return;
  }
  manager().deleteBox(lower, homePath_);
}

void StowbinImpl::close() {
  // Works on a copy of the pointers: a closing box removes itself from `boxes_`, which would break
  // a loop over the map.
  std::vector<std::shared_ptr<BoxBaseImpl>> open;
  open.reserve(boxes_.size());
  for (const auto& [name, box] : boxes_) open.push_back(box);
  std::exception_ptr failure;
  for (const auto& box : open) {
    try {
      box->close();
    } catch (...) {
      // The first failure is kept for the caller and later ones are dropped, so one bad box does
      // not keep the rest open.
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace stowbin
