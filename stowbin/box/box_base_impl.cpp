#include "stowbin/box/box_base_impl.h"

#include <exception>
#include <string>
#include <utility>

#include "stowbin/util/stowbin_error.h"
#include "stowbin/util/stowbin_logger.h"

namespace stowbin {

BoxBaseImpl::BoxBaseImpl(Params params)
    : name_(std::move(params.name)),
      owner_(params.owner),
      compactionStrategy_(std::move(params.compactionStrategy)),
      backend_(std::move(params.backend)),
      keystore_(this),
      elementType_(std::move(params.elementType)) {}

void BoxBaseImpl::initialize() {
  backend_->initialize(owner_.typeRegistry(), keystore_, lazy());
}

void BoxBaseImpl::abandon() noexcept {
  isOpen_ = false;
  keystore_.close();
  try {
    backend_->close();
  } catch (...) {
    // The open has failed already; that failure is the one reported.
  }
}

void BoxBaseImpl::requireOpen() const {
  if (!isOpen_) throw StowbinError("Box has already been closed.");
}

std::vector<Key> BoxBaseImpl::keys() const {
  requireOpen();
  return std::vector<Key>(keystore_.getKeys().begin(), keystore_.getKeys().end());
}

std::size_t BoxBaseImpl::length() const {
  requireOpen();
  return keystore_.length();
}

bool BoxBaseImpl::containsKey(const Key& key) const {
  requireOpen();
  return keystore_.containsKey(key);
}

const Keystore& BoxBaseImpl::keystore() const {
  return keystore_;
}

const TypeRegistryImpl& BoxBaseImpl::typeRegistry() const {
  return owner_.typeRegistry();
}

std::vector<Frame> BoxBaseImpl::getFrames() const {
  requireOpen();
  std::vector<Frame> frames;
  frames.reserve(keystore_.length());
  for (const FramePtr& frame : keystore_.frames()) frames.push_back(*frame);
  return frames;
}

ChangeNotifier::Subscription BoxBaseImpl::watch(ChangeNotifier::Listener onEvent,
                                                ChangeNotifier::DoneListener onDone) {
  requireOpen();
  return keystore_.watch(std::move(onEvent), std::move(onDone));
}

std::vector<FramePtr> BoxBaseImpl::deletionFrames(const std::vector<Key>& keys) const {
  std::vector<FramePtr> frames;
  for (const Key& key : keys) {
    // The keystore does not record the deletion of a key it does not hold.
    if (keystore_.containsKey(key)) frames.push_back(makeFrame(Frame::deletion(key)));
  }
  return frames;
}

std::size_t BoxBaseImpl::clear() {
  requireOpen();
  ChangeNotifier::Hold hold(keystore_.changeNotifier());
  return keystore_.clear(
      [this] { backend_->readWriteSync().syncReadWrite([this] { backend_->clear(); }); });
}

void BoxBaseImpl::compact() {
  requireOpen();
  if (!backend_->supportsCompaction() || keystore_.deletedEntries() == 0) return;
  // Still set after a compaction that failed before its rename: nothing has been compacted,
  // so the obsolete frames are still counted.
  if (backend_->compactionFlag()) return;
  backend_->setCompactionFlag();
  const std::vector<FrameSpan> frames = keystore_.liveSpans();
  backend_->readWriteSync().syncReadWrite([&] {
    backend_->compact(frames,
                      [this] { keystore_.renumber([this] { return backend_->mapFile(); }); });
  });
  keystore_.resetDeletedEntries();
}

void BoxBaseImpl::performCompactionIfNeeded() noexcept {
  try {
    if (!isOpen_ || !compactionStrategy_(static_cast<std::int64_t>(keystore_.length()),
                                         keystore_.deletedEntries())) {
      return;
    }
    compact();
  } catch (const std::exception& e) {
    StowbinLogger::i("Compaction of box \"" + name_ + "\" failed: " + e.what());
  } catch (...) {
    StowbinLogger::i("Compaction of box \"" + name_ + "\" failed.");
  }
}

void BoxBaseImpl::retire() {
  isOpen_ = false;
  keystore_.close();
  owner_.retireBox(*this);
}

void BoxBaseImpl::close() {
  if (!isOpen_) return;
  // The owner's books may hold the last references to this box.
  const auto keepAlive = weak_from_this().lock();
  retire();
  backend_->readWriteSync().syncReadWrite([this] { backend_->close(); });
}

void BoxBaseImpl::deleteFromDisk() {
  const auto keepAlive = weak_from_this().lock();
  if (!isOpen_) {
    // The backend has let the files go. They may belong to a box of the same name opened
    // since; the lock that the deletion takes refuses that.
    owner_.deleteClosedBoxFiles(name_);
    return;
  }
  retire();
  backend_->readWriteSync().syncReadWrite([this] { backend_->deleteFromDisk(); });
}

}  // namespace stowbin
