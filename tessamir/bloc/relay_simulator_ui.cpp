/*
 * Sends made-up messages through the app's sending path, either in an endless timed loop or as a
 * counted burst. Both meet in _sendOneMsgRando, which picks what is missing, chat space or
 * content, and logs failures itself, so one failed send ends neither. The running and _disposed
 * flags are read between waits, so stopping takes effect at the next check, not at once. The
 * coroutines hold a shared pointer to the simulator, which must therefore be owned by a
 * shared_ptr.
 */
#include "tessamir/bloc/relay_simulator_ui.h"

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/msg_mocks.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/iso_records/iso_message_records.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

// Replaces the list even while the loop runs; the loop draws from the new list at its next send.
void RelaySimulatorUI::init(QList<ChannelPtr> list) {
  channels = std::move(list);
  Zlog::log()->info(QStringLiteral("[RelaySimulatorUI] initialized with ") +
                    QString::number(channels.size()) + QStringLiteral(" channels"));
}

void RelaySimulatorUI::start() {
  // After dispose a start does nothing, as _disposed is not reset.
  if (running || _disposed) return;
  if (channels.isEmpty()) {
    Zlog::log()->warning(QStringLiteral("[RelaySimulatorUI] no channels to simulate"));
    return;
  }
  randomised = true;
  running = true;
  // A loop stopped but still in its last wait takes up again: never two loops at once.
  if (_loops == 0) _mockLoop();
}

void RelaySimulatorUI::stop() {
  running = false;
}

void RelaySimulatorUI::dispose() {
  running = false;
  _disposed = true;
}

QCoro::Task<> RelaySimulatorUI::_mockLoop() {
  // Keeps the simulator alive while the loop is suspended, even if its owner lets go.
  const std::shared_ptr<RelaySimulatorUI> self = shared_from_this();
  ++_loops;
  while (running && !_disposed) {
    try {
      Zlog::log()->info(QStringLiteral("[LOOP] waiting ") + QString::number(delaySeconds) +
                        QStringLiteral(" seconds..."));
      // The bound is exclusive, so a maximum of 7 gives next(8), a wait of 0 to 7 seconds.
      const int seconds = randomised ? MockRandom::next(kRandomDelayMaxSeconds + 1) : delaySeconds;
      co_await uiDelay(std::chrono::seconds(seconds));
      // Only disposal is checked here: after stop() the message of the current round is still
      // sent.
      if (_disposed) break;
      co_await _sendOneMsgRando();
    } catch (const std::exception& e) {
      Zlog::log()->error(QStringLiteral("[LOOP] ERR:\n") + errorText(e));
    }
  }
  // Lets a later start() open a new loop; while the count is above zero, start() only sets the
  // flags again.
  --_loops;
}

QCoro::Task<> RelaySimulatorUI::burst(int count) {
  const std::shared_ptr<RelaySimulatorUI> self = shared_from_this();
  if (channels.isEmpty()) {
    Zlog::log()->warning(QStringLiteral("[RelaySimulatorUI] no channels to simulate"));
    co_return;
  }
  // The first chat space of the moment the burst began: a later init does not split it.
  const ChannelPtr target = channels.first();
  // A count of 3 sends #1, #2 and #3; zero or less sends nothing.
  for (int i = 1; i <= count && !_disposed; ++i) {
    const QString text = QStringLiteral("Burst message #") + QString::number(i) +
                         QStringLiteral("\nTZM TZM TZM TZM TZM TZM\nTZM TZM TZM TZM TZM TZM");
    co_await _sendOneMsgRando(target, text);
    if (_disposed) break;
    co_await uiDelay(kBurstGap);
  }
}

// An even draw between emoji and text. If building the emoji message throws, the error is logged
// and a text message takes its place.
std::shared_ptr<MsgDataUI> RelaySimulatorUI::_genMsgRando(const ChannelPtr& channel) const {
  if (MockRandom::next(2) == 1) {
    try {
      return MsgEmojiMock::genMsgData(channel->me);
    } catch (const std::exception& e) {
      Zlog::log()->error(QStringLiteral("[LOOP] ERR:\n") + errorText(e));
    }
  }
  return MsgTextMock::genMsgData(channel->me);
}

// The parameters are taken by value so that they live in the coroutine frame across its waits.
QCoro::Task<> RelaySimulatorUI::_sendOneMsgRando(ChannelPtr channel,
                                                 std::optional<QString> textMsg) {
  const std::shared_ptr<RelaySimulatorUI> self = shared_from_this();
  try {
    if (!channel) {
      if (channels.isEmpty()) throw std::runtime_error("no channels to simulate");
      channel = channels.at(MockRandom::next(int(channels.size())));
    }
    const std::shared_ptr<MsgDataUI> message =
        textMsg ? MsgTextMock::genMsgText(channel->me, *textMsg) : _genMsgRando(channel);
    // A chat space that has been viewed goes through the UI's sending action; one that has not is
    // sent by handing its dbid and the message data directly to the worker.
    if (channel->hasBeenViewed()) {
      co_await AppActionsUI::sendMessageOut(channel, message);
    } else {
      // The local copy keeps the bridge alive during the send, even if AppState drops its own.
      const std::shared_ptr<WorkerBridge> proc = AppState::instance().proc;
      if (!proc) throw std::runtime_error("Background service not connected");
      co_await proc->sendMessage(SendMsgData::fromObject(channel->dbid, message->msgData));
    }
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[LOOP] ERR:\n") + errorText(e));
  }
}

}  // namespace tzm
