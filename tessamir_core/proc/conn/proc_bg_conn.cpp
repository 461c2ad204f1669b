/*
 * Relays handed to reConnect move through three lists: queued, failed and retry. _connectOnce
 * drains the queue with one attempt per relay and passes those that did not connect to the failed
 * list. _procConnectLoopBG moves them to the retry list with a drawn phase, and isDue picks the
 * ticks on which each is tried. Both coroutines are started detached and return at once if already
 * running, so callers start them freely. Lists can change at each co_await, which is why passes
 * work on copies or lists they have taken over.
 */
#include "tessamir_core/proc/conn/proc_bg_conn.h"

#include <QRandomGenerator>
#include <algorithm>
#include <utility>

#include "tessamir_core/asyncz/guarded_task.h"
#include "tessamir_core/bloc/proc_conn_state_abstract.h"
#include "tessamir_core/bloc/relay_state.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

void logFailure(const QString& head, std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    Zlog::log()->error(head + QString::fromUtf8(e.what()));
  } catch (...) {
    Zlog::log()->error(head + QStringLiteral("unknown error"));
  }
}

}  // namespace

std::shared_ptr<ProcBgConn> ProcBgConn::create(ProcConnStateAbstract* procConnState, Sleep sleep,
                                               RandomIndex random) {
  if (!random) random = [](int bound) { return QRandomGenerator::global()->bounded(bound); };
  return std::shared_ptr<ProcBgConn>(
      new ProcBgConn(procConnState, std::move(sleep), std::move(random)));
}

ProcBgConn::ProcBgConn(ProcConnStateAbstract* procConnState, Sleep sleep, RandomIndex random)
    : _procConnState(procConnState), _sleep(std::move(sleep)), _random(std::move(random)) {}

// The bands fall through in order: 6 attempts are due at k = 5, 10, 15; 70 attempts skip those and
// are due at k = 25; 114 wait for k = 300.
bool ProcBgConn::isDue(qint64 attempts, qint64 k) {
  return attempts <= 5 || (attempts <= 65 && k % 5 == 0) || (attempts <= 113 && k % 25 == 0) ||
         k % 300 == 0;
}

// Raises only the count the schedule sees: a faulted relay with 10 attempts counts as 114, one
// with 200 stays at 200. Its own connectAttempts is untouched, so clearing the flag returns it to
// its own band.
qint64 ProcBgConn::scheduledAttempts(const RelayState& relay) {
  return relay.replayFaulted ? std::max(relay.connectAttempts, kSlowestBandAttempts)
                             : relay.connectAttempts;
}

std::optional<int> ProcBgConn::phaseOf(const std::shared_ptr<RelayState>& relay) const {
  // Looked up rather than read with a default, since 0 is a valid phase and must differ from no
  // entry.
  const auto it = _relayJitter.constFind(relay.get());
  if (it == _relayJitter.constEnd()) return std::nullopt;
  return *it;
}

bool ProcBgConn::_isWaiting(const std::shared_ptr<RelayState>& relay) const {
  return _queuedRelays.contains(relay) || _retryRelays.contains(relay) ||
         _failedRelays.contains(relay);
}

void ProcBgConn::reConnect(std::shared_ptr<RelayState> relay) {
  if (!relay || relay->status == RelayConnectionStatus::connected ||
      relay->status == RelayConnectionStatus::connecting) {
    return;
  }
  if (_isWaiting(relay)) return;
  if (relay->replayFaulted) {
    // No attempt at once: the loop tries it a full slow period from now (its phase and tick sum
    // to 1 to 5, so the next multiple of 300 is 295 to 299 ticks away).
    relay->connectTick = 1;
    _failedRelays.append(std::move(relay));
    startGuarded(_procConnectLoopBG(), [](std::exception_ptr e) {
      logFailure(QStringLiteral("[PBC] _procConnectLoopBG() error: "), e);
    });
    return;
  }
  // If a pass is already running, _connectOnce returns at once and that pass picks the relay up in
  // its next round.
  _queuedRelays.append(std::move(relay));
  startGuarded(_connectOnce(), [](std::exception_ptr e) {
    logFailure(QStringLiteral("[PBC] _connectOnce() error: "), e);
  });
}

void ProcBgConn::cancellAll() {
  _queuedRelays.clear();
  _retryRelays.clear();
  _failedRelays.clear();
  _relayJitter.clear();
  ++_cancelGeneration;
  // The lists are emptied and a fresh _wake is in place before the old one is set, so a loop
  // resumed by it finds nothing to retry and cannot wait on a used signal.
  std::exchange(_wake, OneShot<bool>()).set(true);
}

void ProcBgConn::_startOnline(const std::shared_ptr<RelayState>& relay) {
  if (!_procConnState) return;
  startGuarded(_procConnState->procRelayOnline(relay), [](std::exception_ptr e) {
    logFailure(QStringLiteral("[PBC] procRelayOnline() error: "), e);
  });
}

QCoro::Task<> ProcBgConn::_connectOnce() {
  if (_connectOnceRunning) co_return;
  // Keeps the scheduler alive while the coroutine is suspended, even if its owner lets go.
  auto self = shared_from_this();
  _connectOnceRunning = true;
  try {
    do {
      const QList<std::shared_ptr<RelayState>> taken = std::exchange(_queuedRelays, {});
      for (const auto& relay : taken) {
        if (co_await relay->reconnect() == RelayConnectResult::connected) {
          _startOnline(relay);
        } else {
          // Any other result lands here, a fatal one included: it is reported only when the loop's
          // own attempt meets it again.
          _failedRelays.append(relay);
        }
      }
      startGuarded(_procConnectLoopBG(), [](std::exception_ptr e) {
        logFailure(QStringLiteral("[PBC] _procConnectLoopBG() error: "), e);
      });
    } while (!_queuedRelays.isEmpty());
  } catch (...) {
    // Without this reset a throw would block every later immediate pass.
    _connectOnceRunning = false;
    throw;
  }
  _connectOnceRunning = false;
}

QCoro::Task<> ProcBgConn::_procConnectLoopBG() {
  if (_loopRunning) co_return;
  auto self = shared_from_this();
  _loopRunning = true;
  try {
    while (!_retryRelays.isEmpty() || !_failedRelays.isEmpty()) {
      const quint64 generation = _cancelGeneration;
      for (const auto& relay : std::exchange(_failedRelays, {})) {
        // Drawn from 0 to 4 each time a relay enters the loop. With 6 attempts and phase 3, the
        // first try comes at tick 2, where k = 5.
        _relayJitter.insert(relay.get(), _random(5));
        _retryRelays.append(relay);
      }
      QList<std::shared_ptr<RelayState>> done;
      // A copy: cancellAll may empty the list while an attempt is awaited.
      for (const auto& relay : QList(_retryRelays)) {
        // Forgotten by cancellAll while an earlier attempt of this pass was awaited.
        if (!_retryRelays.contains(relay)) continue;
        const qint64 k = _relayJitter.value(relay.get(), 0) + relay->connectTick;
        if (isDue(scheduledAttempts(*relay), k) && co_await _connect(relay)) done.append(relay);
        // Counts ticks, not attempts, so it also advances when the relay was not due.
        ++relay->connectTick;
      }
      for (const auto& relay : done) {
        _retryRelays.removeAll(relay);
        _relayJitter.remove(relay.get());
      }
      // 7 s plus 0 to 3 s, drawn anew each tick. It also follows a pass that emptied the list, so
      // a relay failing meanwhile joins the same loop.
      co_await _sleepTick(std::chrono::seconds(_tickBaseSeconds + _random(4)), generation);
    }
  } catch (...) {
    _loopRunning = false;
    throw;
  }
  _loopRunning = false;
}

QCoro::Task<> ProcBgConn::_sleepTick(std::chrono::milliseconds length, quint64 generation) {
  if (_sleep) {
    co_await _sleep(length);
    co_return;
  }
  // Cancelled during this pass: the sleep is over before it began.
  if (generation != _cancelGeneration) co_return;
  // A copy, because cancellAll replaces the member while this one is awaited.
  const OneShot<bool> wake = _wake;
  [[maybe_unused]] const auto woken = co_await wake.waitFor(length);
}

// True means the relay leaves the loop, whether connected or failed for good; false keeps it for a
// later due tick.
QCoro::Task<bool> ProcBgConn::_connect(std::shared_ptr<RelayState> relay) {
  _printConnectAttempt(*relay);
  switch (co_await relay->reconnect()) {
    case RelayConnectResult::connected:
      _startOnline(relay);
      co_return true;
    case RelayConnectResult::error:
      // A fatal status is not retried: the person has to act.
      if (_procConnState) _procConnState->procRelayError(relay);
      co_return true;
    default:
      co_return false;
  }
}

// The branches repeat the bounds of isDue and must change with them. It runs before the tick
// advances, so k is the value that made the relay due.
void ProcBgConn::_printConnectAttempt(const RelayState& relay) const {
  const int j = _relayJitter.value(&relay, 0);
  const qint64 c = scheduledAttempts(relay);
  const qint64 k = j + relay.connectTick;
  const QString head = QStringLiteral("  retrying connection for  [[") +
                       peerTextForLog(relay.relayData->name) + QStringLiteral("]]  ") +
                       relay.relayData->toStringShort() + QStringLiteral("  ") + QString::number(c);
  const QString jitter = QStringLiteral(" (jitter=") + QString::number(j) + QLatin1Char(')');
  if (c <= 5) {
    Zlog::log()->info(QStringLiteral("[PBC] [10sec]") + head +
                      QStringLiteral("  every 10 seconds"));
  } else if (c <= 65 && k % 5 == 0) {
    Zlog::log()->info(QStringLiteral("[PBC] [1min]") + head + QStringLiteral("  every minute") +
                      jitter);
  } else if (c <= 113 && k % 25 == 0) {
    Zlog::log()->info(QStringLiteral("[PBC] [5min]") + head + QStringLiteral("  every 5 minutes") +
                      jitter);
  } else if (k % 300 == 0) {
    Zlog::log()->info(QStringLiteral("[PBC] [1hr]") + head + QStringLiteral("  every hour") +
                      jitter);
  }
}

}  // namespace tzm
