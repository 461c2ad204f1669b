// Incoming messages written together. The order of the writes keeps what a kill -9 can leave
// behind readable: the ratchet states first (a state ahead of the history only makes the relay's
// next copy of a message take the old-key path), then the channels' clocks, then the messages,
// and only then are the jobs settled, which is what lets the relay forget them.
#include <algorithm>

#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

bool ProcBgMsg::_inBatchDue() const {
  if (_inBatch.empty()) return false;
  return static_cast<qsizetype>(_inBatch.messages.size()) >= kInBatchMessages ||
         std::chrono::steady_clock::now() - _inBatch.openedAt >= kInBatchAge;
}

QCoro::Task<> ProcBgMsg::_saveRatchetState(std::shared_ptr<RatchetState> state) {
  // A state the box does not hold yet (a sender's first message) goes in at once, so the next
  // load finds this object; a live one changes in place and is written with the batch.
  if (_inBatchOpen && state &&
      _ratchetManager->loadNow(state->channel, state->sender) == state) {
    if (_inBatch.empty()) _inBatch.openedAt = std::chrono::steady_clock::now();
    if (std::find(_inBatch.states.begin(), _inBatch.states.end(), state) == _inBatch.states.end()) {
      _inBatch.states.push_back(std::move(state));
    }
    co_return;
  }
  co_await _ratchetManager->save(std::move(state));
}

QCoro::Task<> ProcBgMsg::_saveChannelClock(std::shared_ptr<ChannelData> channel) {
  if (_inBatchOpen) {
    if (_inBatch.empty()) _inBatch.openedAt = std::chrono::steady_clock::now();
    if (std::find(_inBatch.channels.begin(), _inBatch.channels.end(), channel) ==
        _inBatch.channels.end()) {
      _inBatch.channels.push_back(std::move(channel));
    }
    co_return;
  }
  requireStored(co_await _myStowbin->storeChannel(channel), "the channel");
}

void ProcBgMsg::_stageInMsg(const InMsgData& job, const ChannelData& channel,
                            MsgBoxStoreFields fields, MsgData msg, bool counted,
                            MsgXtraProcessResult handled) {
  if (_inBatch.empty()) _inBatch.openedAt = std::chrono::steady_clock::now();
  _inBatch.messages.push_back({.channelDbid = channel.dbid,
                               .channelUuid = channel.uuid,
                               .fields = std::move(fields),
                               .msg = std::move(msg),
                               .completion = job.completion,
                               .counted = counted,
                               .handled = handled});
  _stagedCurrentJob = true;
}

void ProcBgMsg::_settleIn(const OneShot<bool>& completion, bool settled) {
  // Settled after the batch even when it was not part of it: the relay learns of no message
  // out of order with the ones before it.
  if (_inBatch.empty()) {
    completion.set(settled);
    return;
  }
  _inBatch.settled.emplace_back(completion, settled);
}

QCoro::Task<> ProcBgMsg::_commitInBatch() {
  if (_inBatch.empty()) co_return;
  InBatch batch = std::exchange(_inBatch, {});

  for (auto& state : batch.states) {
    try {
      // A state deleted or rebuilt since (a resync) is not brought back.
      if (_ratchetManager->loadNow(state->channel, state->sender) != state) continue;
      co_await _ratchetManager->save(state);
    } catch (const std::exception& e) {
      Zlog::log()->error(QStringLiteral("[PMSG] ratchet state not saved with its batch: ") +
                         errorText(e));
    }
  }
  for (auto& channel : batch.channels) {
    if (isChannelForgotten(channel->dbid)) continue;
    if (!co_await _myStowbin->storeChannel(channel)) {
      Zlog::log()->error(
          QStringLiteral("[PMSG] channel clock not stored with its batch: channelDbid=%1")
              .arg(channel->dbid));
    }
  }

  // One write per channel, its messages in arrival order.
  std::vector<std::optional<qint64>> serials(batch.messages.size());
  std::vector<bool> done(batch.messages.size(), false);
  for (size_t i = 0; i < batch.messages.size(); ++i) {
    if (done[i]) continue;
    const qint64 channelDbid = batch.messages[i].channelDbid;
    std::vector<size_t> members;
    QList<MsgBoxStoreFields> fields;
    for (size_t j = i; j < batch.messages.size(); ++j) {
      if (done[j] || batch.messages[j].channelDbid != channelDbid) continue;
      done[j] = true;
      members.push_back(j);
      fields.append(batch.messages[j].fields);
    }
    // Its boxes go with it: nothing more is written there.
    if (isChannelForgotten(channelDbid)) continue;
    const auto stored = co_await _msgBoxManager->storeMessages(channelDbid, std::move(fields));
    if (!stored) continue;
    for (size_t k = 0; k < members.size(); ++k) serials[members[k]] = stored->at(qsizetype(k));
  }

  for (size_t i = 0; i < batch.messages.size(); ++i) {
    StagedInMsg& staged = batch.messages[i];
    if (serials[i] || isChannelForgotten(staged.channelDbid)) continue;
    Zlog::log()->error(
        QStringLiteral("[PMSG] _processDecryptedInMessage: store failed channelDbid=") +
        QString::number(staged.channelDbid));
    // Not stored: the relay's next copy must not count as one seen before.
    if (staged.counted && staged.fields.senderUuid && staged.fields.senderCounter) {
      _storedInCounters[staged.channelUuid][*staged.fields.senderUuid].remove(
          *staged.fields.senderCounter);
    }
  }

  // A handled message whose copy is not kept goes again once stored.
  for (size_t i = 0; i < batch.messages.size(); ++i) {
    const StagedInMsg& staged = batch.messages[i];
    if (!serials[i] || staged.handled == MsgXtraProcessResult::send_ui) continue;
    if (co_await _msgBoxManager->deleteMessage(staged.channelDbid, *serials[i])) {
      Zlog::log()->info(
          QStringLiteral("[PMSG] _processDecryptedInMessage: message deleted from DB"));
    } else {
      Zlog::log()->error(
          QStringLiteral("[PMSG] _processDecryptedInMessage: failed to delete from DB"));
    }
  }

  for (size_t i = 0; i < batch.messages.size(); ++i) {
    if (!serials[i]) continue;
    StagedInMsg& staged = batch.messages[i];
    if (staged.handled == MsgXtraProcessResult::remove_message) continue;
    staged.msg.ingestOrderLocal = *serials[i];
    staged.msg.relaySequence = staged.fields.relaySequence;
    staged.msg.relayDbid = staged.fields.relayDbid;
    MsgDataUI shown(std::move(staged.msg));
    shown.me = false;
    try {
      co_await _uiSend->sendUI(staged.channelDbid, std::move(shown));
    } catch (const std::exception& e) {
      Zlog::log()->error(QStringLiteral("[PMSG] incoming message stored but not shown: ") +
                         errorText(e));
    } catch (...) {
      Zlog::log()->error(QStringLiteral("[PMSG] incoming message stored but not shown"));
    }
  }
  // Settling starts the stream's next reads: the screen goes first.
  for (size_t i = 0; i < batch.messages.size(); ++i) {
    const StagedInMsg& staged = batch.messages[i];
    staged.completion.set(serials[i].has_value() || isChannelForgotten(staged.channelDbid));
  }
  for (const auto& [completion, settled] : batch.settled) completion.set(settled);
}

}  // namespace tzm
