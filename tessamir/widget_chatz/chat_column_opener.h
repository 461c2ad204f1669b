// What a message row asks of the chat column around it: the column's state implements this, and a
// row finds the nearest one among its ancestors.
#pragma once

#include <QWidget>
#include <memory>

namespace tzm {

class ChannelStateUI;
class SomebodyStateUI;

class ChatColumnOpener {
 public:
  // Out of line: the type's one identity across the library and its users, for the lookup.
  virtual ~ChatColumnOpener();
  // Without `somebody`: the person's own alias; with it, a display alias for that member.
  virtual void showAliasSetupOverlay(const std::shared_ptr<ChannelStateUI>& channel,
                                     const std::shared_ptr<SomebodyStateUI>& somebody = nullptr,
                                     bool showAliasOptions = true) = 0;

  // The nearest opener around `widget`, or none.
  static ChatColumnOpener* of(const QWidget* widget);
};

}  // namespace tzm
