// Opens the reaction popup for a message through the chat column that holds the view pressed.
// A press on a message's reaction strip (ReactionBarW) comes here.
#pragma once

#include <QPoint>
#include <memory>

class QWidget;

namespace tzm {

class ChannelStateUI;
class MsgDataUI;

class ReactionMenuHelper {
 public:
  ReactionMenuHelper() = delete;

  // `channel` none: the application's current channel. `position` is on the screen.
  static void show(std::shared_ptr<ChannelStateUI> channel, const QWidget* context,
                   QPoint position, const std::shared_ptr<MsgDataUI>& message);
};

}  // namespace tzm
