// Traffic made up on the UI side: text and emoji messages sent into chosen chat spaces through the
// normal sending path, as each chat space's own member, in a timed loop or as a numbered burst.
// Runs on the UI thread; its waits are UI timers. Bursts and the loop belong to the simulator, not
// to the page that started them, and go on without it; they end when the simulator is disposed.
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace tzm {

class ChannelStateUI;
class MsgDataUI;

class RelaySimulatorUI : public std::enable_shared_from_this<RelaySimulatorUI> {
 public:
  using ChannelPtr = std::shared_ptr<ChannelStateUI>;

  static constexpr std::chrono::milliseconds kBurstGap{10};
  static constexpr int kRandomDelayMaxSeconds = 7;

  QList<ChannelPtr> channels;
  bool running = false;
  bool randomised = false;
  int delaySeconds = 5;

  void init(QList<ChannelPtr> list);
  // Starts the randomised loop unless it runs or there is nothing to simulate.
  void start();
  // The loop ends after its current wait and send.
  void stop();
  // Messages "Burst message #1" to `count` to the first chat space, kBurstGap apart, each sent
  // before the next; beside the loop, whatever its state.
  QCoro::Task<> burst(int count);
  // Ends the loop and every burst at their next step (the app state goes away).
  void dispose();

  // One message: into `channel` (else one drawn from the list), with exactly `textMsg` (else a
  // random text or emoji). Failures are logged, never thrown.
  QCoro::Task<> _sendOneMsgRando(ChannelPtr channel = {}, std::optional<QString> textMsg = {});

  // For tests: how many loops are running now.
  int loops() const { return _loops; }

 private:
  QCoro::Task<> _mockLoop();
  std::shared_ptr<MsgDataUI> _genMsgRando(const ChannelPtr& channel) const;

  bool _disposed = false;
  int _loops = 0;
};

}  // namespace tzm
