// One column of the multi-column chat page. The columns live in AppState::chatColumns so the
// single-column page and the layout switch can prepare them before that page opens.
#pragma once

#include <memory>

namespace tzm {

class ChannelStateUI;

class ChatColumnState {
 public:
  explicit ChatColumnState(int index) : index(index) {}

  // The column's position when it was made; reordering does not change it.
  int index;
  // The chat space shown; none for an empty column.
  std::shared_ptr<ChannelStateUI> channel;
  // False when made and after clear(); nothing sets it.
  bool active = false;

  void clear() {
    channel.reset();
    active = false;
  }
};

}  // namespace tzm
