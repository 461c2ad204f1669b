// The channel side of AppActionsBG: a channel added, changed, deleted here or on the relays too,
// cleared or reloaded, and the notices that tell every member it was left, deleted or cleared.
//
// A deleted channel leaves nothing behind: besides the stores and the relay pool, the pipeline
// forgets its queued and parked jobs and its cached uuid, and the viewing state forgets it.
#include <QDateTime>
#include <algorithm>
#include <utility>

#include "tessamir_core/asyncz/guarded_task.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/proc/actions/proc_bg_actions.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/try_logged.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

QString dbidText(qint64 dbid) {
  return QString::number(dbid);
}

// The keys of a change map, sorted: the values may hold what no log line shows (a cipher
// configuration) or a peer's text.
QString changeKeysText(const QVariantMap& changes) {
  // Only the key names go out: a change map with the keys notifyAlias and notifyEnabledUser logs
  // as "[notifyAlias, notifyEnabledUser]", and an empty map as "[]".
  QStringList keys = changes.keys();
  keys.sort();
  return QStringLiteral("[") + keys.join(QStringLiteral(", ")) + QStringLiteral("]");
}

}  // namespace

// Stores the channel first, then builds the live state from the stored record, starts the relay
// registration without waiting for it, and writes the pool. The result is the dbid of the stored
// record. An unknown relay pool or a refused insert gives -1, which is also the fallback handed to
// tryLogged.
QCoro::Task<qint64> AppActionsBG::addChannel(ChannelData channel) {
  // The inner lambda reads the parameters by reference. That holds because this coroutine awaits
  // it to its end, so the frame that owns them is still there after each suspension.
  co_return co_await tryLogged(
      {QStringLiteral("[AABG] addChannel() error:\n")}, -1, [&]() -> QCoro::Task<qint64> {
        const std::shared_ptr<RelayPoolState> pool =
            connState->relayPoolStateMap.value(channel.relayPoolDbid);
        if (!pool) {
          Zlog::log()->error(QStringLiteral("[AABG] addChannel() failed, relay pool not found: ") +
                             dbidText(channel.relayPoolDbid));
          co_return -1;
        }
        // The store gets its own copy of the parameter. From here on only the returned record is
        // used, since its dbid is the one callers get.
        const std::shared_ptr<ChannelData> stored =
            co_await myStowbin->addChannel(std::make_shared<ChannelData>(channel));
        if (!stored) {
          Zlog::log()->error(QStringLiteral("[AABG] addChannel() failed to add channel to DB: ") +
                             peerTextForLog(channel.toString(), 300));
          co_return -1;
        }
        const auto state = std::make_shared<ChannelState>(stored, pool);
        // The live state is listed before the registration task starts. That task receives pool
        // and state as coroutine parameters, not as captures: the closure is a temporary that ends
        // with the statement, while the parameter copies live in the coroutine frame for as long
        // as the registration runs.
        connState->addChannel(state);
        // Registers on the relays one after another; the pool's channel list changes at once.
        startGuarded(
            [](std::shared_ptr<RelayPoolState> p, std::shared_ptr<ChannelState> c)
                -> QCoro::Task<> { co_await p->addNewChannelLive(c); }(pool, state),
            [](std::exception_ptr e) {
              // Nothing awaits the registration, so its error ends in the log and does not change
              // what addChannel() returns.
              Zlog::log()->error(QStringLiteral("[AABG] addChannel() relay registration error: ") +
                                 errorText(e));
            });
        // Must come after the registration has started, because that is what puts the new channel
        // on the pool's list, and this write saves the list.
        requireStored(co_await myStowbin->storeRelayPool(pool->relayPoolData), "the relay pool");
        // Only a channel that carries a ccc gets a ratchet set up here; for the others the step is
        // skipped.
        if (stored->ccc) co_await procMsg->initializeChannelRatchet(*stored->ccc, stored->uuid);
        Zlog::log()->info(QStringLiteral("[AABG] addChannel() done, new channel ") +
                          peerTextForLog(stored->toString(), 300));
        co_return stored->dbid;
      });
}

// Applies the map to the live record in place, writes that record, and puts the old values back if
// the store answers false. Relays hear of the change only after a successful write.
QCoro::Task<bool> AppActionsBG::updateChannel(qint64 channelDbid, QVariantMap changes) {
  Zlog::log()->trace(QStringLiteral("[WTF] updateChannel() updates: ") + changeKeysText(changes));
  const std::shared_ptr<ChannelState> state = connState->channelStateMap.value(channelDbid);
  if (!state || !state->channelData) {
    Zlog::log()->error(QStringLiteral("[AABG] updateChannel() failed, channel not found: ") +
                       dbidText(channelDbid));
    co_return false;
  }
  // The live record changes only once the store took the change: a refused write leaves it as
  // the store holds it.
  const ChannelData before = *state->channelData;
  // This edits the object that every holder of the shared pointer sees, so the new values are
  // visible while the write below is still suspended. The copy taken above is what makes the way
  // back possible.
  state->channelData->updateFromMap(changes);
  const bool stored = co_await myStowbin->storeChannel(state->channelData);
  // The old values are assigned into the same object instead of swapping the pointer, so other
  // holders of the record get them back too.
  if (!stored) {
    *state->channelData = before;
    co_return false;
  }
  // Just these two keys concern the relays. A map with notifyAlias reaches the pool; a map with
  // neither key ends at the store.
  if (changes.contains(QStringLiteral("notifyEnabledUser")) ||
      changes.contains(QStringLiteral("notifyAlias"))) {
    // Without a pool the relay step is skipped and the update still counts as done, since the
    // store has it.
    if (const std::shared_ptr<RelayPoolState> pool = state->relayPoolState()) {
      co_await pool->updateChannelLive(state);
    }
  }
  co_return stored;
}

// Works in two halves. First the channel leaves the live maps, the user settings and the pool's
// list, and a failure there is undone. After that come the steps without a way back: relays,
// in-memory traces, ratchet, and the stored channel last.
QCoro::Task<bool> AppActionsBG::deleteChannel(qint64 channelDbid) {
  co_return co_await tryLogged(
      {QStringLiteral("[AABG] deleteChannel() error:\n")}, false, [&]() -> QCoro::Task<bool> {
        const std::shared_ptr<ChannelState> state = connState->channelStateMap.value(channelDbid);
        if (!state || !state->channelData) {
          Zlog::log()->error(QStringLiteral("[AABG] deleteChannel() failed, channel not found: ") +
                             dbidText(channelDbid));
          co_return false;
        }
        // This pointer and state keep the objects alive once the maps have dropped them; the way
        // back and the uuid further down depend on that.
        const std::shared_ptr<ChannelData> channel = state->channelData;
        const std::shared_ptr<RelayPoolState> pool =
            connState->relayPoolStateMap.value(channel->relayPoolDbid);
        if (!pool) {
          Zlog::log()->error(
              QStringLiteral("[AABG] deleteChannel() failed, relay pool not found: ") +
              dbidText(channel->relayPoolDbid));
          co_return false;
        }

        // The settings may be null. Then the snapshot is empty and both the edit and the restore
        // are skipped.
        const std::shared_ptr<UserSettingsData> settings = myStowbin->userSettings;
        const std::optional<UserSettingsData> settingsBefore =
            settings ? std::optional(*settings) : std::nullopt;
        // A copy by value: later removals from the pool's own list do not reach it.
        const QList<qint64> poolChannelsBefore = pool->relayPoolData->channelDbIdList;

        // Matching by dbid instead of by pointer takes out every entry for this channel; null
        // entries are passed over.
        connState->channels.removeIf([channelDbid](const std::shared_ptr<ChannelState>& c) {
          return c && c->channelData && c->channelData->dbid == channelDbid;
        });
        // Both removals happen before the first await, so another call that runs in between no
        // longer finds the channel. A second deleteChannel() for the same dbid then logs "channel
        // not found" and returns false.
        connState->channelStateMap.remove(channelDbid);
        try {
          if (settings) {
            // removeAll also covers an id that is listed twice or not at all; the settings are
            // written in each case.
            settings->staredChannelIds.removeAll(channelDbid);
            settings->topChannelIds.removeAll(channelDbid);
            requireStored(co_await myStowbin->storeUserSettings(settings), "the user settings");
          }
          pool->relayPoolData->removeChannel(channelDbid);
          requireStored(co_await myStowbin->storeRelayPool(pool->relayPoolData), "the relay pool");
        } catch (...) {
          // Nothing of it was deleted yet: the channel stays as the store still holds it.
          if (settings && settingsBefore) *settings = *settingsBefore;
          // The whole list is put back rather than the id appended, which keeps the order: with 4,
          // 7, 9 and a failed delete of 7, it is 4, 7, 9 again and not 4, 9, 7.
          pool->relayPoolData->channelDbIdList = poolChannelsBefore;
          connState->addChannel(state);
          // Rethrown so that the steps below do not run and tryLogged gets to handle the error,
          // with false as its fallback.
          throw;
        }
        // Its relays forget it (and their ids for it) only now: a refusal above keeps it routed.
        pool->removeLocalChannelLive(state);
        // What lives only in memory goes with it: nothing of it is sent, parked or shown later.
        procMsg->forgetChannel(channelDbid);
        activeViewingChannels.remove(channelDbid);
        viewedChannels.remove(channelDbid);
        // The ratchet is keyed by uuid, the store by dbid. The uuid comes from the record still
        // held here, as the pipeline has just dropped its cached one.
        co_await procMsg->deleteChannelRatchet(channel->uuid);
        co_await myStowbin->deleteChannel(channelDbid);
        co_return true;
      });
}

// Removes the channel on the relays first and then runs the local deletion, whose result it
// returns. If the relay step throws, the local deletion is not reached and the channel stays.
QCoro::Task<bool> AppActionsBG::deleteChannelIncludRelay(qint64 channelDbid) {
  co_return co_await tryLogged(
      {QStringLiteral("[AABG] deleteChannelIncludRelay() error:\n")}, false,
      [&]() -> QCoro::Task<bool> {
        const std::shared_ptr<ChannelState> state = connState->channelStateMap.value(channelDbid);
        if (!state || !state->channelData) {
          Zlog::log()->error(
              QStringLiteral("[AABG] deleteChannelIncludRelay() failed, channel not found: ") +
              dbidText(channelDbid));
          co_return false;
        }
        const qint64 poolDbid = state->channelData->relayPoolDbid;
        const std::shared_ptr<RelayPoolState> pool = connState->relayPoolStateMap.value(poolDbid);
        if (!pool) {
          Zlog::log()->error(
              QStringLiteral("[AABG] deleteChannelIncludRelay() failed, relay pool not found: ") +
              dbidText(poolDbid));
          co_return false;
        }
        // Needs the channel still registered in the pool, so it has to precede deleteChannel(),
        // which makes the relays' local side forget it.
        co_await pool->removeAdminChannelLive(state);
        // deleteChannel() looks the channel up again, so it answers false if the channel went away
        // during the relay step.
        co_return co_await deleteChannel(channelDbid);
      });
}

// ---- the notices

QCoro::Task<> AppActionsBG::sendLeaveNotification(qint64 channelDbid,
                                                  std::optional<OneShot<bool>> sent) {
  // The three notices differ only in message type and log texts; lookup, sending and failure
  // reporting are shared in _sendChannelNotice().
  co_await _sendChannelNotice(
      channelDbid, MsgType::leave, QStringLiteral("[AABG] sendLeaveNotification() "),
      QStringLiteral("[AABG] sendLeaveNotification() leave message sent for channel: "),
      std::move(sent));
}

QCoro::Task<> AppActionsBG::sendDeletedMessage(qint64 channelDbid,
                                               std::optional<OneShot<bool>> sent) {
  co_await _sendChannelNotice(
      channelDbid, MsgType::deleted, QStringLiteral("[AABG] sendDeletedMessage() "),
      QStringLiteral("[AABG] sendDeletedMessage() deleted message sent for channel: "),
      std::move(sent));
}

QCoro::Task<> AppActionsBG::sendClearMessagesMessage(qint64 channelDbid,
                                                     std::optional<OneShot<bool>> sent) {
  // Sends the notice and nothing more; the local messages are deleted by _clearChannelMessages().
  co_await _sendChannelNotice(
      channelDbid, MsgType::clear_messages, QStringLiteral("[AABG] sendClearMessagesMessage() "),
      QStringLiteral("[AABG] sendClearMessagesMessage() clear message sent for channel: "),
      std::move(sent));
}

// Reports through sent, not through a return value or an exception: a missing channel or a caught
// std::exception sets it to false here, and otherwise the job carries it on. The strings are taken
// by value because the coroutine may suspend while it still needs them.
QCoro::Task<> AppActionsBG::_sendChannelNotice(qint64 channelDbid, MsgType kind, QString prefix,
                                               QString sentText,
                                               std::optional<OneShot<bool>> sent) {
  QString failure;
  try {
    const std::shared_ptr<ChannelState> state = connState->channelStateMap.value(channelDbid);
    if (!state || !state->channelData) {
      Zlog::log()->warning(prefix + QStringLiteral("channel not found: ") + dbidText(channelDbid));
      if (sent) sent->set(false);
      co_return;
    }
    // The payload names the sender the envelope carries (the own identity), or members drop it.
    OutMsgData job(
        channelDbid,
        MsgData(QStringLiteral(""), kind, procMsg->_myIdentifier(), QDateTime::currentDateTime()),
        -1, MsgOptions::none);
    // The job gets a copy, because the failure path at the end may still have to use sent after
    // the job has been moved away.
    job.sent = sent;
    co_await sendMessageFromBG(std::move(job));
    Zlog::log()->info(sentText + dbidText(channelDbid));
    // Leaves before the shared failure ending below, which would otherwise log an error and set
    // sent to false after a good send.
    co_return;
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  Zlog::log()->error(prefix + QStringLiteral("error: ") + failure);
  if (sent) sent->set(false);
}

// ---- clearing and reloading

QCoro::Task<AppActionsBG::ClearChannelMessagesAnswer> AppActionsBG::clearChannelMessages(
    qint64 channelDbid) {
  // Not a coroutine itself: it passes on the task, which holds its own copies of both arguments.
  return _clearChannelMessages(channelDbid, false);
}

// Same clearing as clearChannelMessages(); the flag changes only which ratchet call is made.
QCoro::Task<AppActionsBG::ClearChannelMessagesAnswer> AppActionsBG::clearChannelMessagesInLoop(
    qint64 channelDbid) {
  return _clearChannelMessages(channelDbid, true);
}

// Counts first, deletes second, then resets the unread count and tells the UI. The counts for
// messages, reactions, attachment entries and files must be read before their data goes: with 12
// messages and 3 reactions the answer says 12 and 3, where a later read would find them gone.
QCoro::Task<AppActionsBG::ClearChannelMessagesAnswer> AppActionsBG::_clearChannelMessages(
    qint64 channelDbid, bool inLoop) {
  co_return co_await tryLogged(
      {QStringLiteral("[AABG] clearChannelMessages() error: ")}, ClearChannelMessagesAnswer(),
      [&]() -> QCoro::Task<AppActionsBG::ClearChannelMessagesAnswer> {
        const std::shared_ptr<ChannelState> state = connState->channelStateMap.value(channelDbid);
        if (!state || !state->channelData) {
          Zlog::log()->error(QStringLiteral("[AABG] clearChannelMessages() channel not found: ") +
                             dbidText(channelDbid));
          co_return ClearChannelMessagesAnswer();
        }
        const std::shared_ptr<ChannelData> channel = state->channelData;
        // A channel without such a box gets an empty id, and then both the count and the delete
        // for that box are skipped.
        const QString reactionsBox = channel->reactionsBoxCuid.value_or(QString());
        const QString attachmentsBox = channel->attachmentsBoxCuid.value_or(QString());

        ClearChannelMessagesAnswer answer;
        answer.deletedMessages =
            (co_await myStowbin->getOrCreateMsgBoxManagerData(channelDbid))->totalMsgs;
        if (!reactionsBox.isEmpty()) {
          answer.deletedReactions =
              co_await myStowbin->reactionsManager->getEntryCount(channelDbid, reactionsBox);
        }
        if (!attachmentsBox.isEmpty()) {
          answer.deletedAttachmentMeta =
              co_await myStowbin->attachmentsManager->getEntryCount(channelDbid, attachmentsBox);
        }
        answer.deletedAttachmentFiles =
            co_await myStowbin->attachmentFileManager->getChannelFileCount(channelDbid);

        co_await myStowbin->msgBoxManager->deleteOneChannelData(channelDbid);
        // The paging position belongs to the messages just deleted, so it is reset along with
        // them.
        myStowbin->msgBoxManager->resetPagination(channelDbid);
        if (!reactionsBox.isEmpty()) {
          co_await myStowbin->reactionsManager->deleteChannelReactionStowbinBox(channelDbid,
                                                                                reactionsBox);
        }
        if (!attachmentsBox.isEmpty()) {
          co_await myStowbin->attachmentsManager->deleteChannelAttachmentStowbinBox(channelDbid,
                                                                                    attachmentsBox);
        }
        co_await myStowbin->attachmentFileManager->deleteChannelFiles(channelDbid);

        // The own sending state stays: other members go on from where they were with the person.
        if (inLoop) {
          // This call hands its count back through the shared counter, which is therefore read
          // only after the await; the other branch gets the number as a result.
          auto count = std::make_shared<int>(0);
          co_await procMsg->_clearChannelRatchetNow(channel->uuid, count);
          answer.deletedRatchetStates = *count;
        } else {
          answer.deletedRatchetStates = co_await procMsg->clearChannelRatchet(channel->uuid);
        }
        // Unlike the counts above, these two come from the delete calls themselves.
        answer.deletedQueuedOutgoing = co_await myStowbin->deleteMsgOutForChannel(channelDbid);
        answer.deletedPendingIncoming =
            co_await myStowbin->deletePendingMsgsForChannel(channelDbid);

        channel->newMsgCount = 0;
        // A refused write throws, so the UI command below is not sent and the answer with success
        // set is never returned.
        requireStored(co_await myStowbin->storeChannel(channel), "the channel");
        pushes().sendUIClearChannelMessagesCmd(channelDbid);
        Zlog::log()->info(
            QStringLiteral("[AABG] clearChannelMessages() cleared all messages for channel: ") +
            dbidText(channelDbid));
        answer.resetUnreadCount = true;
        // Set only after all the steps have run; the early return for an unknown channel hands
        // back a default answer instead.
        answer.success = true;
        co_return answer;
      });
}

// Deletes nothing: it resets paging and sends the UI the same clear command as a real clearing.
// The channel is not looked up, so an unknown dbid takes the same path.
QCoro::Task<bool> AppActionsBG::reloadChannelMessages(qint64 channelDbid) {
  // The body has nothing to await, so the lambda returns a plain bool and the result of tryLogged
  // is returned directly.
  co_return tryLogged(
      {QStringLiteral("[AABG] reloadChannelMessages() error: ")}, false, [&]() -> bool {
        myStowbin->msgBoxManager->resetPagination(channelDbid);
        pushes().sendUIClearChannelMessagesCmd(channelDbid);
        Zlog::log()->info(
            QStringLiteral("[AABG] reloadChannelMessages() reload triggered for channel: ") +
            dbidText(channelDbid));
        return true;
      });
}

}  // namespace tzm
