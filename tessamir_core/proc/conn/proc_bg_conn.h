// Brings relays back after they went offline: one attempt at once, then a background loop whose
// cadence slows with the relay's attempts, each relay on a random phase of the loop's ticks so
// that relays that failed together do not retry together.
//
//   attempts so far   attempt on ticks where (phase + tick) is a multiple of   about every
//   0 to 5            1                                                      7 to 10 s
//   6 to 65           5                                                      35 to 50 s
//   66 to 113         25                                                     3 to 4 min
//   114 and more      300                                                    35 to 50 min
//
// A relay whose stream keeps failing at the same point of its replay (RelayState::replayFaulted)
// skips the attempt at once and sits in the last band, its first try a full period away.
//
// A relay leaves the loop when it connects or fails fatally. Runs on the worker's event loop;
// one immediate pass and one loop at a time. The sleep and the random draws are injectable, so
// tests run the schedule in milliseconds.
#pragma once

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "tessamir_core/asyncz/one_shot.h"
#include "tessamir_core/bloc/proc_conn_abstract.h"

namespace tzm {

class ProcConnStateAbstract;

class ProcBgConn final : public ProcConnAbstract, public std::enable_shared_from_this<ProcBgConn> {
 public:
  using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds)>;
  // A uniform draw from 0 to bound - 1.
  using RandomIndex = std::function<int(int bound)>;

  // `procConnState` receives the outcomes and must outlive the scheduler. By default the sleep
  // is a timer that cancellAll ends early, and the draws come from the process's generator.
  static std::shared_ptr<ProcBgConn> create(ProcConnStateAbstract* procConnState, Sleep sleep = {},
                                            RandomIndex random = {});

  void reConnect(std::shared_ptr<RelayState> relay) override;
  // Forgets every relay: a running loop attempts none of them again and ends after its current
  // pass and sleep (the default sleep is cut short), a running immediate pass finishes the
  // relays it took.
  void cancellAll();

  // Whether the relay is attempted at this point of the loop (phase j, c attempts, k = j + tick).
  [[nodiscard]] static bool isDue(qint64 attempts, qint64 k);
  // The attempts the schedule counts for a relay: a faulted relay's put it in the last band.
  static qint64 scheduledAttempts(const RelayState& relay);
  static constexpr qint64 kSlowestBandAttempts = 114;

  [[nodiscard]] bool loopRunning() const { return _loopRunning; }
  [[nodiscard]] qsizetype waitingCount() const {
    return _queuedRelays.size() + _failedRelays.size() + _retryRelays.size();
  }
  // The relay's phase in the loop; none while it is not retried.
  [[nodiscard]] std::optional<int> phaseOf(const std::shared_ptr<RelayState>& relay) const;

  const int _tickBaseSeconds = 7;

 private:
  ProcBgConn(ProcConnStateAbstract* procConnState, Sleep sleep, RandomIndex random);

  [[nodiscard]] bool _isWaiting(const std::shared_ptr<RelayState>& relay) const;
  QCoro::Task<> _connectOnce();
  QCoro::Task<> _procConnectLoopBG();
  QCoro::Task<bool> _connect(std::shared_ptr<RelayState> relay);
  void _printConnectAttempt(const RelayState& relay) const;
  void _startOnline(const std::shared_ptr<RelayState>& relay);
  // The tick's sleep; the default one ends at once when cancellAll came since `generation`.
  QCoro::Task<> _sleepTick(std::chrono::milliseconds length, quint64 generation);

  ProcConnStateAbstract* const _procConnState;
  const Sleep _sleep;
  const RandomIndex _random;
  QList<std::shared_ptr<RelayState>> _queuedRelays;
  QList<std::shared_ptr<RelayState>> _failedRelays;
  QList<std::shared_ptr<RelayState>> _retryRelays;
  QHash<const RelayState*, int> _relayJitter;
  bool _connectOnceRunning = false;
  bool _loopRunning = false;
  // cancellAll ends the default sleep (sets this one, then replaces it) and skips the sleep of
  // a pass it came during (raises the generation): no timer outlives a suspend.
  OneShot<bool> _wake;
  quint64 _cancelGeneration = 0;
};

}  // namespace tzm
