// The archived boxes one operation of the message-box manager has opened: each name opened once,
// all of them released when the operation ends, failure or not. A box another operation still
// reads stays open until that one ends too. Internal to the manager.
#pragma once

#include <QString>
#include <map>
#include <memory>

#include "tessamir_core/stores/my_stowbin_msg_box_manager.h"

namespace tzm {

class MyStowbinMsgBoxManager::ArchiveScope {
 public:
  explicit ArchiveScope(MyStowbinMsgBoxManager& manager) : _manager(manager) {}
  ~ArchiveScope() { closeAll(); }
  ArchiveScope(const ArchiveScope&) = delete;
  ArchiveScope& operator=(const ArchiveScope&) = delete;

  std::shared_ptr<MsgBox> open(const QString& name) {
    auto it = _boxes.find(name);
    if (it != _boxes.end()) return it->second;
    auto box = _manager._openArchive(name);
    _boxes.emplace(name, box);
    return box;
  }

  // Releases one box early (it is about to be deleted, or the operation is done with it).
  void release(const QString& name) noexcept {
    if (_boxes.erase(name) == 0) return;
    try {
      _manager._releaseArchive(name);
    } catch (...) {
      // A close that fails leaves nothing for this operation to do.
    }
  }

  void closeAll() noexcept {
    while (!_boxes.empty()) release(_boxes.begin()->first);
  }

 private:
  MyStowbinMsgBoxManager& _manager;
  std::map<QString, std::shared_ptr<MsgBox>> _boxes;
};

}  // namespace tzm
