// The offer to join a chat space fetched by invite code, as a stand-in: the chat space's name with
// "Join" and "Decline". Each answer is sent to the worker; embedded, the result then goes to the
// host's callback, else the page's route closes with it (its index).
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "tessamir/channelz/channel_ui_results.h"

namespace tzm {

class ChannelStateUI;

class InviteConfirmationPage final : public QWidget {
  Q_OBJECT

 public:
  InviteConfirmationPage(std::shared_ptr<ChannelStateUI> channel, bool embedded,
                         std::function<void(InviteConfirmationResult)> onResult = {},
                         QWidget* parent = nullptr);

  std::shared_ptr<ChannelStateUI> channel;
  const bool embedded;

  void answer(InviteConfirmationResult result);

 private:
  std::function<void(InviteConfirmationResult)> _onResult;
  bool _busy = false;
};

}  // namespace tzm
