/*
 * Moves chat messages through queues that one coroutine loop empties in passes. Callers add a job
 * and start the loop if it is idle; each pass swaps the queues for empty ones and runs ratchet
 * work, outgoing jobs, incoming jobs and retries in that order. Incoming content may be gathered
 * in a batch, which is written before other kinds of work run. Sync marks on relays divert
 * outgoing jobs into drafts, and the end of a sync puts them back in the queue. The suspend drain
 * works beside the loop on the same queues and waits for it to stop.
 */
#include "tessamir_core/proc/pipeline/proc_bg_msg.h"

#include <qcoro/qcorotimer.h>

#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QStringBuilder>
#include <algorithm>
#include <exception>
#include <iterator>

#include "tessamir_core/asyncz/guarded_task.h"
#include "tessamir_core/asyncz/loop_yield.h"
#include "tessamir_core/ccc/crypto_ccc.h"
#include "tessamir_core/ccc/crypto_plaintext.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/exceptionz/tzm_wtf_exception.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg_cold_start_decrypt.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg_decrypt_diagnostics.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg_ratchet_sync_service.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg_resync_service.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg_xtra.h"
#include "tessamir_core/utilz/log_digits.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

// One job of the loop run to its end; its failure (or none) goes to `done`.
QCoro::Task<> runLoopJob(std::function<QCoro::Task<>()> work, OneShot<std::exception_ptr> done) {
  // The exception leaves as a pointer instead of being thrown, so a failing job cannot end the
  // loop. _runInLoop throws it again to its caller; a null pointer means success.
  std::exception_ptr failure;
  try {
    co_await work();
  } catch (...) {
    failure = std::current_exception();
  }
  done.set(failure);
}

}  // namespace

ProcBgMsg::~ProcBgMsg() = default;

QCoro::Task<std::shared_ptr<ProcBgMsg>> ProcBgMsg::init(std::shared_ptr<MyStowbin> store,
                                                        NetworkSendAbstract& networkSend,
                                                        UISendAbstract& uiSend) {
  // Both managers are kept as raw pointers below, so they must exist now; the pipeline holds the
  // store itself by shared pointer.
  if (!store || !store->msgBoxManager || !store->ratchetStateManager) {
    throw TzmWtfException(
        QStringLiteral("ProcBgMsg::init needs the store's message-box and ratchet-state managers"));
  }
  // make_shared cannot reach the private constructor. The object must be owned by a shared pointer
  // before the loop starts, because _startLoop calls shared_from_this.
  std::shared_ptr<ProcBgMsg> self(new ProcBgMsg());
  self->_uiSend = &uiSend;
  self->_networkSend = &networkSend;
  self->_procBgMsgXtra = std::make_unique<ProcBgMsgXtra>(*self);
  self->_myStowbin = store;
  self->_msgBoxManager = store->msgBoxManager.get();
  self->_ratchetManager = store->ratchetStateManager.get();
  self->_decryptDiagnostics =
      std::make_unique<ProcBgMsgDecryptDiagnostics>(uiSend, store, Zlog::log());
  self->_coldStartDecrypt = std::make_unique<ProcBgMsgColdStartDecrypt>(
      Zlog::log(), *self->_msgBoxManager, store, *self->_ratchetManager);
  self->_resyncService = std::make_unique<ProcBgMsgResyncService>(*self);
  self->_ratchetSyncService = std::make_unique<ProcBgMsgRatchetSyncService>(*self);
  // The provider is chosen after _coldStartDecrypt exists, as it is handed on to it. Queueing the
  // parked messages comes last because it can start the loop, which needs everything wired above.
  self->_selectCryptoProvider();
  co_await self->_queuePendingMsgs();
  co_return self;
}

// ---- queues

void ProcBgMsg::procMsgOut(OutMsgData job) {
  outMsgQue.push_back(std::move(job));
  _startLoop();
}

OneShot<bool> ProcBgMsg::procMsgIn(InMsgData job) {
  // A relay that is syncing delivers its stored backlog, which it keeps until acknowledged.
  job.fromBacklog = job.fromBacklog || syncingRelays.contains(job.relayDbid);
  // Copies of a completion share one state, so this copy, taken before the job is moved away,
  // still sees the result the loop sets.
  OneShot<bool> completion = job.completion;
  inMsgQue.push_back(std::move(job));
  _startLoop();
  return completion;
}

void ProcBgMsg::procMsgOutRetry(QList<std::shared_ptr<MsgDataOutCache>> records) {
  for (auto& record : records) {
    // Null records are left out here because the loop and forgetChannel dereference each queued
    // record without a check.
    if (record) retryMsgQue.push_back(std::move(record));
  }
  _startLoop();
}

// Rebuilds an incoming job from each parked record and ties the record's deletion to the job's
// completion. Returns how many were queued, leaving out records whose channel is not loaded.
QCoro::Task<int> ProcBgMsg::_queuePendingMsgs() {
  const QList<std::shared_ptr<PendingMsgData>> parked = co_await _myStowbin->getAllPendingMsgs();
  const MyStowbin::ChannelMap channels = _myStowbin->channels();
  const MyStowbin::RelayMap relays = _myStowbin->relays();
  int queued = 0;
  for (const auto& record : parked) {
    const auto channel = channels.value(record->channelDbid);
    if (!channel) {
      // Deleting a channel deletes its parked messages; this one's record did not load.
      Zlog::log()->warning(
          QStringLiteral("[PMSG] Pending message of a channel not loaded kept: channelDbid=%1")
              .arg(record->channelDbid));
      continue;
    }
    InMsgData job;
    job.channelState = std::make_shared<ChannelState>(channel);
    job.relayChanId = record->relayChanId;
    job.fromRelayUserId = record->fromRelayUserId;
    job.msgOptions = record->msgOptions;
    job.encData = record->data;
    // A record without a relay gets dbid 0 and an empty name; one whose relay is no longer known
    // keeps its dbid and has only the name empty.
    job.relayDbid = record->relayDbid.value_or(0);
    const auto relay = record->relayDbid ? relays.value(*record->relayDbid) : nullptr;
    job.relayName = relay ? relay->name : QString();
    job.relaySequence = record->relaySequence;
    job.senderCounter = record->senderCounter;
    job.senderUuid = record->senderUuid;
    // Marks the job as having a copy in storage, so a suspend drain that finds it still queued
    // does not store a second one.
    job.pendingSerial = record->serial;
    // Settled (stored or dropped): the parked copy goes; not stored: it waits for the next start.
    job.completion.then([store = _myStowbin, serial = record->serial](bool settled) {
      if (!settled) return;
      // The store and serial are passed as arguments because a coroutine copies its parameters
      // into its frame. Captures would live in the temporary lambda, which is gone once the
      // coroutine first suspends.
      startGuarded(
          [](std::shared_ptr<MyStowbin> s, qint64 n) -> QCoro::Task<> {
            if (!co_await s->deletePendingMsg(n)) {
              Zlog::log()->warning(QStringLiteral("[PMSG] parked message ") + QString::number(n) +
                                   QStringLiteral(" stays parked until the next start"));
            }
          }(store, serial),
          [](std::exception_ptr) {});  // the store logs its own failures
    });
    inMsgQue.push_back(std::move(job));
    ++queued;
  }
  if (queued > 0) {
    Zlog::log()->info(
        QStringLiteral("[PMSG] Requeued %1 pending messages parked at the last suspend")
            .arg(queued));
    _startLoop();
  }
  co_return queued;
}

void ProcBgMsg::setOutMsgQueCallback(std::function<void()> callback) {
  if (!callback) {
    _outMsgQueCallback = nullptr;
    return;
  }
  if (_outMsgQueCallback) {
    Zlog::log()->error(QStringLiteral("[PMSG] outMsgQueCallback is being overwritten"));
    return;
  }
  _outMsgQueCallback = std::move(callback);
}

void ProcBgMsg::settleSent(const OutMsgData& job, bool sent) {
  if (job.sent) job.sent->set(sent);
}

// Both signals are set, so neither the caller waiting for the result nor the one waiting for
// `sent` is left hanging.
void ProcBgMsg::_dropOutJob(OutMsgData& job) {
  if (job.completer) job.completer->set(OutMsgProcessResult::failure());
  settleSent(job, false);
}

void ProcBgMsg::forgetChannel(qint64 channelDbid) {
  // Recorded before the queues are swept: jobs the running pass has already swapped into _taken
  // cannot be reached from here, and the loop checks this set before it runs each of them.
  _forgottenChannels.insert(channelDbid);
  channelUuidCache.remove(channelDbid);
  qsizetype out = 0;
  for (auto it = outMsgQue.begin(); it != outMsgQue.end();) {
    if (it->channelDbid != channelDbid) {
      ++it;
      continue;
    }
    _dropOutJob(*it);
    it = outMsgQue.erase(it);
    ++out;
  }
  qsizetype drafts = 0;
  if (draftQueue.contains(channelDbid)) {
    for (OutMsgData& job : *draftQueue.find(channelDbid)) {
      _dropOutJob(job);
      ++drafts;
    }
    draftQueue.remove(channelDbid);
  }
  // Retry records carry no completer or `sent` signal, so removing them is enough.
  const auto retries = std::erase_if(retryMsgQue, [channelDbid](const auto& record) {
    return record->channelDbid == channelDbid;
  });
  qsizetype in = 0;
  for (auto it = inMsgQue.begin(); it != inMsgQue.end();) {
    if (it->channelDbid() != channelDbid) {
      ++it;
      continue;
    }
    // Dropped on purpose: the relay may forget it.
    it->completion.set(true);
    it = inMsgQue.erase(it);
    ++in;
  }
  Zlog::log()->info(
      QStringLiteral("[PMSG] forgetChannel: channelDbid=%1 dropped out=%2 drafts=%3 retries=%4 "
                     "in=%5")
          .arg(channelDbid)
          .arg(out)
          .arg(drafts)
          .arg(retries)
          .arg(in));
}

// Queues the work together with a copy of `done`, then suspends until runLoopJob sets it. The
// caller therefore resumes only after the work has ended, and gets its exception as if it had
// awaited the work directly.
QCoro::Task<> ProcBgMsg::_runInLoop(std::function<QCoro::Task<>()> work) {
  OneShot<std::exception_ptr> done;
  _loopJobs.push_back([work = std::move(work), done] { return runLoopJob(work, done); });
  _startLoop();
  const std::exception_ptr failure = co_await done;
  if (failure) std::rethrow_exception(failure);
}

// ---- the loop

void ProcBgMsg::_startLoop() {
  if (isRunning) return;
  // Not awaited: the loop keeps the pipeline alive until its last pass.
  startGuarded(_procLoop(shared_from_this()), [](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& failure) {
      Zlog::log()->error(QStringLiteral("[PMSG] _procLoop Exception: ") + errorText(failure));
    } catch (...) {
      Zlog::log()->error(QStringLiteral("[PMSG] _procLoop Exception"));
    }
  });
}

QCoro::Task<> ProcBgMsg::_procLoop([[maybe_unused]] std::shared_ptr<ProcBgMsg> self) {
  // A second loop would share _taken with the first and mix up their passes, so the flag is tested
  // here as well as in _startLoop.
  if (isRunning) co_return;
  isRunning = true;
  // A pass that throws drops what it took, as it always has; the next pass starts empty.
  const auto dropTaken = qScopeGuard([this] { _taken.clear(); });
  auto& [loopJobs, outJobs, inJobs, retries] = _taken;
  while (isRunning) {
    Zlog::log()->info(QStringLiteral("[PMSG] procLoop  ") %
                      Digits(static_cast<qint64>(outMsgQue.size())).view() %
                      QLatin1StringView("  ") % Digits(static_cast<qint64>(inMsgQue.size())).view() %
                      QLatin1StringView("  ") %
                      Digits(static_cast<qint64>(retryMsgQue.size())).view());
    // The swap relies on _taken being empty, or finished jobs would return to the queues. Work
    // that arrives during the pass waits for the next: if three outgoing jobs are taken and two
    // more come while they run, the next pass takes those two.
    loopJobs.swap(_loopJobs);
    outJobs.swap(outMsgQue);
    inJobs.swap(inMsgQue);
    retries.swap(retryMsgQue);

    // Whatever else the loop does comes after the incoming messages before it are written.
    // Checked here as well: a call makes the commit's coroutine frame, and a sender has none.
    if ((!loopJobs.empty() || !outJobs.empty() || !retries.empty()) && !_inBatch.empty()) {
      co_await _commitInBatch();
    }

    // Ratchet work runs before the messages of the same pass, so an own state made or deleted here
    // is what those messages find.
    for (auto& job : loopJobs) co_await job();

    for (OutMsgData& job : outJobs) {
      // Tested for each job rather than once per pass, because the channel can be forgotten while
      // an earlier job is being awaited.
      if (isChannelForgotten(job.channelDbid)) {
        _dropOutJob(job);
        continue;
      }
      if (_isChannelOnSyncingRelay(job.channelDbid)) {
        co_await _parkOutMsg(std::move(job));
        continue;
      }
      // Starts as a failure so that a job that throws still completes its completer with a
      // definite answer.
      OutMsgProcessResult result = OutMsgProcessResult::failure();
      try {
        result = co_await _procMsgOut(job);
      } catch (const std::exception& e) {
        Zlog::log()->error(QStringLiteral("[PMSG] _procMsgOut Exception: ") + errorText(e));
      }
      if (job.completer) job.completer->set(result);
      settleSent(job, false);  // a job a relay took has been settled as sent already
    }

    for (InMsgData& job : inJobs) {
      if (isChannelForgotten(job.channelDbid())) {
        _settleIn(job.completion, true);
        continue;
      }
      // An exception leaves this false, which reports the message as not stored.
      bool settled = false;
      // While this is set, saves made by the job may join the batch. It is reset after each
      // message, so that work outside incoming jobs does not add to it.
      _inBatchOpen = true;
      _stagedCurrentJob = false;
      try {
        settled = co_await _procMsgIn(job);
      } catch (const std::exception& e) {
        Zlog::log()->error(QStringLiteral("[PMSG] _procMsgIn Exception: ") + errorText(e));
      }
      _inBatchOpen = false;
      // A staged job is not settled here: its message is not yet written, and an early true would
      // let the relay forget it. The batch's write settles it.
      if (!_stagedCurrentJob) _settleIn(job.completion, settled);
    }

    for (auto& record : retries) {
      if (isChannelForgotten(record->channelDbid)) continue;
      if (_isChannelOnSyncingRelay(record->channelDbid)) {
        // Unlike a new outgoing job, a retry is not kept in draftQueue; the record is handed to
        // the store.
        co_await _myStowbin->addMsgOutToQueue(record);
        Zlog::log()->info(QStringLiteral("[PMSG] Retry deferred — relay syncing: channelDbid=%1")
                              .arg(record->channelDbid));
        continue;
      }
      try {
        co_await _procMsgOutRetry(record);
      } catch (const std::exception& e) {
        Zlog::log()->error(QStringLiteral("[PMSG] _procMsgOutRetry Exception: ") + errorText(e));
      }
    }

    if (!_inBatch.empty()) {
      // One turn of the event loop lets the relay's next messages in; the batch is written
      // when none came, or anything but incoming messages waits.
      const auto onlyInWaiting = [this] {
        return !inMsgQue.empty() && outMsgQue.empty() && retryMsgQue.empty() && _loopJobs.empty();
      };
      // The wait is skipped when incoming messages already wait or the batch is due. The test is
      // then repeated: if one incoming message arrived during the turn, the batch stays open for
      // the next pass; if an outgoing job arrived, or nothing did, it is written now.
      if (!onlyInWaiting() && !_inBatchDue()) co_await yieldToLoop();
      if (!onlyInWaiting() || _inBatchDue()) co_await _commitInBatch();
    }

    if (outMsgQue.empty() && _outMsgQueCallback) {
      // Called through a copy, because the callback may clear or replace the member while it runs.
      auto callback = _outMsgQueCallback;
      callback();
    }
    // Tested after the callback, which may have queued new jobs. Nothing is awaited between this
    // test and the loop's end, so work added later finds isRunning false and starts a new loop.
    if (inMsgQue.empty() && outMsgQue.empty() && retryMsgQue.empty() && _loopJobs.empty()) {
      isRunning = false;
    }
    _taken.clear();
  }
}

// ---- the sync guard and the draft queue

void ProcBgMsg::preActivateSyncGuard(qint64 relayDbid) {
  // Marks the relay before its backlog count is known, without telling the UI.
  // procMsgOutTotalCount with a count of 0 takes the mark away again.
  syncingRelays.insert(relayDbid);
  Zlog::log()->info(QStringLiteral("[PMSG] Pre-activated sync guard for relay %1").arg(relayDbid));
}

// True only when the whole route is syncing. With a route of relays 3 and 5, a sync on 3 alone
// gives false and the message goes out; with both syncing it gives true and the message is parked.
bool ProcBgMsg::_isChannelOnSyncingRelay(qint64 channelDbid) {
  if (syncingRelays.isEmpty()) return false;
  const QSet<qint64> route = _networkSend->getRouteRelayDbidsForChannel(channelDbid);
  // With no route there is no relay whose sync end would release a draft, so the job takes the
  // normal sending path.
  if (route.isEmpty()) return false;
  for (qint64 relay : route) {
    if (!syncingRelays.contains(relay)) return false;
  }
  return true;
}

QCoro::Task<> ProcBgMsg::_parkOutMsg(OutMsgData job) {
  // The failure is carried out of the handlers in these two variables because co_await is not
  // allowed inside a catch block, and the roll-back has to be awaited.
  std::optional<CryptoContextResult> step;
  QString failure;
  try {
    co_await _encryptOutMsg(job);
    // Copied because the job is moved away before the log lines that name its channel.
    const qint64 channelDbid = job.channelDbid;
    if (!_isChannelOnSyncingRelay(channelDbid)) {
      // The sync ended while this was encrypted, and its drain has passed: parked now, the job
      // would wait for a sync that may never come. It goes out with the loop's next pass instead.
      outMsgQue.push_front(std::move(job));
      Zlog::log()->info(
          QStringLiteral("[PMSG] Outgoing not deferred — the sync ended meanwhile: channelDbid=%1")
              .arg(channelDbid));
      co_return;
    }
    // Taken out before the job is parked, so the later send finds no completer to set a second
    // time. The job's `sent` stays with it and is settled by that send.
    auto completer = std::exchange(job.completer, std::nullopt);
    if (!draftQueue.contains(channelDbid)) draftQueue.insert(channelDbid, {});
    draftQueue.find(channelDbid)->push_back(std::move(job));
    // The later send pushes the sent status itself.
    if (completer) completer->set(OutMsgProcessResult::parked());
    Zlog::log()->info(
        QStringLiteral("[PMSG] Outgoing encrypted & deferred to draft queue: channelDbid=%1")
            .arg(channelDbid));
    co_return;
  } catch (const OutMsgEncryptError& e) {
    step = e.step;
    failure = errorText(e);
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  // Only an OutMsgEncryptError brings a step. Any other failure leaves this empty, and there is no
  // step at hand to undo.
  if (step) {
    try {
      if (co_await _restoreRatchetStep(*step)) {
        Zlog::log()->warning(QStringLiteral("[PMSG] _procLoop draft encrypt: ratchet rolled back"));
      }
    } catch (const std::exception& e) {
      Zlog::log()->error(QStringLiteral("[PMSG] _procLoop draft encrypt: ROLLBACK FAILED: ") +
                         errorText(e));
    }
  }
  Zlog::log()->error(QStringLiteral("[PMSG] _procLoop draft encrypt failed: ") + failure);
  if (job.completer) job.completer->set(OutMsgProcessResult::failure());
  settleSent(job, false);
}

// A positive count opens the relay's sync and zero or less ends it. The end clears the total in
// the UI in either case, but drains drafts and reports the sync done only when the relay was
// marked.
void ProcBgMsg::procMsgOutTotalCount(qint64 relayDbid, qint64 count) {
  if (count > 0) {
    syncingRelays.insert(relayDbid);
    _uiSend->sendUIRelaySyncStart(relayDbid, count);
    _uiSend->sendUITotalMsgCount(relayDbid, count);
    Zlog::log()->info(
        QStringLiteral("[PMSG] Relay %1 sync started — %2 cached msgs").arg(relayDbid).arg(count));
    return;
  }
  // The mark goes before the drain, since the loop would otherwise find the relay still syncing
  // and could park the drained jobs again.
  const bool wasSyncing = syncingRelays.remove(relayDbid);
  _uiSend->sendUITotalMsgCount(-1, 0);
  if (!wasSyncing) return;
  _drainDraftQueue(relayDbid);
  _uiSend->sendUIRelaySyncDone(relayDbid);
  Zlog::log()->info(QStringLiteral("[PMSG] Relay %1 sync done — drafts drained").arg(relayDbid));
}

// Releases the drafts of channels whose relay pool contains this relay, even if other relays of
// the pool still sync. For a pool of 3 and 5, the end of 3 is enough, as the channel then has a
// relay free to send through. Drafts whose channel or pool is not found stay parked.
void ProcBgMsg::_drainDraftQueue(qint64 relayDbid) {
  const MyStowbin::ChannelMap channels = _myStowbin->channels();
  const MyStowbin::RelayPoolMap pools = _myStowbin->relayPools();
  QSet<qint64> drained;
  for (auto& [channelDbid, drafts] : draftQueue) {
    const auto channel = channels.value(channelDbid);
    if (!channel) continue;
    const auto pool = pools.value(channel->relayPoolDbid);
    if (!pool || !pool->relayDbIdList.contains(relayDbid)) continue;
    const auto count = drafts.size();
    // Put ahead of what is queued now, in the order they were parked, so a channel's deferred
    // messages leave before its newer ones.
    outMsgQue.insert(outMsgQue.begin(), std::make_move_iterator(drafts.begin()),
                     std::make_move_iterator(drafts.end()));
    drained.insert(channelDbid);
    Zlog::log()->info(QStringLiteral("[PMSG] Drained %1 drafts for channelDbid=%2 (relay=%3)")
                          .arg(count)
                          .arg(channelDbid)
                          .arg(relayDbid));
  }
  // Removed in a second step, because the map must not change while the loop above iterates over
  // it.
  for (qint64 channelDbid : drained) draftQueue.remove(channelDbid);
  if (!drained.isEmpty()) _startLoop();
}

// ---- the suspend drain

QCoro::Task<> ProcBgMsg::drainMessageQueuesToStowbin(std::chrono::milliseconds timeout) {
  Zlog::log()->trace(QStringLiteral("[PMSG] drainMessageQueuesToStowbin() starting, timeout: %1s")
                         .arg(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
  const QDeadlineTimer deadline(timeout, Qt::PreciseTimer);
  if (!draftQueue.isEmpty()) {
    qsizetype moved = 0;
    for (auto& [channelDbid, drafts] : draftQueue) {
      moved += static_cast<qsizetype>(drafts.size());
      outMsgQue.insert(outMsgQue.begin(), std::make_move_iterator(drafts.begin()),
                       std::make_move_iterator(drafts.end()));
    }
    draftQueue.clear();
    // Without this the loop would see the relays as still syncing and park the remaining outgoing
    // jobs in draftQueue again, behind the drain's back.
    syncingRelays.clear();
    Zlog::log()->info(
        QStringLiteral("[PMSG] drainMessageQueuesToStowbin: moved %1 drafts to outMsgQue")
            .arg(moved));
  }
  const auto pendingTotal = [this] {
    qint64 n = 0;
    for (qint64 count : pendingReprocessCounts) n += count;
    return n;
  };

  // Each round stores what the queues hold, then sleeps briefly so the loop can work. Rounds
  // repeat because new jobs can arrive while earlier ones are being stored. The deadline is looked
  // at between rounds, so a round under way is finished first.
  while (true) {
    if (deadline.hasExpired()) {
      Zlog::log()->warning(
          QStringLiteral("[PMSG] drainMessageQueuesToStowbin() timeout: %1 messages queued for "
                         "reprocess")
              .arg(pendingTotal()));
      const qsizetype left =
          static_cast<qsizetype>(inMsgQue.size() + outMsgQue.size() + retryMsgQue.size());
      if (left > 0) {
        Zlog::log()->warning(
            QStringLiteral("[PMSG] drainMessageQueuesToStowbin() timeout: %1 jobs left in memory")
                .arg(left));
      }
      co_return;
    }

    try {
      // Takes the whole queue at once: the loop cannot pick up the same jobs while one is being
      // stored, and messages that arrive meanwhile wait for the next round.
      auto inJobs = std::exchange(inMsgQue, {});
      for (InMsgData& job : inJobs) {
        if (job.fromBacklog || job.pendingSerial) {
          // The relay hands it on again, or its parked copy is still there.
          job.completion.set(false);
          continue;
        }
        PendingMsgData parked;
        parked.channelDbid = job.channelDbid();
        parked.relayChanId = job.relayChanId;
        parked.fromRelayUserId = job.fromRelayUserId;
        parked.msgOptions = job.msgOptions;
        parked.data = job.encData;
        parked.senderUuid = job.senderUuid;
        parked.senderCounter = job.senderCounter;
        parked.relayDbid = job.relayDbid;
        parked.relaySequence = job.relaySequence;
        if (!co_await _myStowbin->storePendingMsg(std::move(parked))) {
          Zlog::log()->error(QStringLiteral("[PMSG] Error draining message: not stored"));
          job.completion.set(false);
          continue;
        }
        // The message has not been decrypted, but the pending box now holds it, so the relay no
        // longer needs to keep its copy.
        job.completion.set(true);
        pendingReprocessCounts[job.channelDbid()] += 1;
        Zlog::log()->info(QStringLiteral("[PMSG] Drained message to pending box: channelDbid=%1")
                              .arg(job.channelDbid()));
      }
    } catch (const std::exception& e) {
      Zlog::log()->error(QStringLiteral("[PMSG] drainMessageQueuesToStowbin Exception: ") +
                         errorText(e));
    }

    try {
      // Encrypted jobs are stored here; the loop encrypts, stores and sends the others.
      std::deque<OutMsgData> encrypted;
      std::deque<OutMsgData> notYet;
      for (OutMsgData& job : std::exchange(outMsgQue, {})) {
        (job.encData ? encrypted : notYet).push_back(std::move(job));
      }
      // Nothing is awaited between emptying the queue and this assignment, so no job can slip in
      // and be overwritten.
      outMsgQue = std::move(notYet);
      for (OutMsgData& job : encrypted) {
        const int kind = msgTypeIndex(job.msgData.type);
        // Kinds above the marker also go into the channel's history. Kinds below it go only to the
        // outgoing cache, with noNotify.
        if (kind > msgTypeIndex(MsgType::end_special_message_types)) {
          const auto serial =
              co_await _msgBoxManager->storeMessage({.channelDbid = job.channelDbid,
                                                     .data = *job.encData,
                                                     .senderCounter = job.senderCounter,
                                                     .senderUuid = job.senderUuid});
          // A refused history write is only logged; the message still goes to the outgoing cache
          // below, so that it can be sent later.
          if (!serial) {
            Zlog::log()->error(
                QStringLiteral("[PMSG] Error draining outgoing message: not stored in the "
                               "history of channelDbid=%1")
                    .arg(job.channelDbid));
          }
        }
        const MsgOptions options = kind < msgTypeIndex(MsgType::end_special_message_types)
                                       ? MsgOptions::noNotify
                                       : MsgOptions::none;
        co_await _myStowbin->storeMsgOut(job.channelDbid, msgOptionsIndex(options), *job.encData,
                                         job.msgData.timestampMs, job.senderCounter,
                                         job.senderUuid);
        // Sent, if at all, after the next start.
        settleSent(job, false);
        Zlog::log()->info(
            QStringLiteral("[PMSG] Drained outgoing message: channelDbid=%1").arg(job.channelDbid));
      }
      if (!outMsgQue.empty()) _startLoop();
    } catch (const std::exception& e) {
      Zlog::log()->error(QStringLiteral("[PMSG] drainMessageQueuesToStowbin Exception: ") +
                         errorText(e));
    }

    // isRunning is part of the test because jobs a pass has taken are no longer in the queues: all
    // three can be empty while a message is still being processed.
    if (inMsgQue.empty() && outMsgQue.empty() && retryMsgQue.empty() && !isRunning) {
      Zlog::log()->info(
          QStringLiteral("[PMSG] drainMessageQueuesToStowbin() complete: %1 messages across %2 "
                         "channels pending reprocess")
              .arg(pendingTotal())
              .arg(pendingReprocessCounts.size()));
      co_return;
    }
    // The loop shares this thread and advances only while the drain is suspended, so waiting
    // without giving up the thread would keep it from ever finishing.
    co_await QCoro::sleepFor(std::chrono::milliseconds(50));
  }
}

// ---- the crypto provider

QString ProcBgMsg::providerModeName() const {
  return cryptoProviderModeName(providerMode);
}

void ProcBgMsg::setProviderMode(CryptoProviderMode mode) {
  if (!_myStowbin->appSettings) {
    throw TzmWtfException(QStringLiteral("setProviderMode needs the app settings loaded"));
  }
  if (mode == CryptoProviderMode::plaintext) {
    Zlog::log()->warning(
        QStringLiteral("[PMSG] plaintext mode rejected in production build; forcing ccc"));
    // Replaced before the mode is stored, so providerMode and the provider built from it agree.
    mode = CryptoProviderMode::ccc;
  }
  providerMode = mode;
  _selectCryptoProvider();
}

// Builds a provider for the current mode and gives it to the cold-start decryption too, so live
// and stored messages use the same one. Shared ownership keeps the former provider alive for
// whoever still holds it.
void ProcBgMsg::_selectCryptoProvider() {
  if (providerMode == CryptoProviderMode::ccc) {
    _crypto = std::make_shared<CryptoCcc>(std::make_shared<CryptoIsolateManager>());
  } else {
    _crypto = std::make_shared<CryptoPlaintext>();
  }
  _coldStartDecrypt->setCryptoProvider(_crypto);
  const bool plaintext = providerMode == CryptoProviderMode::plaintext;
  Zlog::log()->info(QStringLiteral("[PMSG] Crypto provider mode=%1 provider=%2 (%3)")
                        .arg(providerModeName(), _crypto->providerName(),
                             plaintext ? QStringLiteral("plaintext, not encrypted")
                                       : QStringLiteral("encrypted")));
}

}  // namespace tzm
