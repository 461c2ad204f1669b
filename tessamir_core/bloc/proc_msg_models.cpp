/*
 * Builds outgoing jobs, waits a limited time for one to leave, finds an incoming job's channel and
 * turns an encrypted job into the relay's message form.
 */
#include "tessamir_core/bloc/proc_msg_models.h"

#include <utility>

namespace tzm {

OutMsgData::OutMsgData(qint64 channelDbid, MsgData msgData, qint64 toRelayUserId,
                       MsgOptions msgOptions, std::optional<OneShot<OutMsgProcessResult>> completer)
    : channelDbid(channelDbid),
      msgData(std::move(msgData)),
      toRelayUserId(toRelayUserId),
      msgOptions(msgOptions),
      completer(std::move(completer)) {}

QCoro::Task<NoticeSent> awaitNoticeSent(OneShot<bool> sent, std::chrono::milliseconds limit) {
  const std::optional<bool> outcome = co_await sent.waitFor(limit);
  // An empty outcome means the limit passed with no answer, which says nothing about the job: it
  // may still leave later.
  if (!outcome) co_return NoticeSent::timedOut;
  co_return *outcome ? NoticeSent::sent : NoticeSent::givenUp;
}

qint64 InMsgData::channelDbid() const {
  return channelState && channelState->channelData ? channelState->channelData->dbid : -1;
}

RelayMsgData relayMsgDataFromOutMsgData(const OutMsgData& job) {
  // encData is dereferenced below, so an unencrypted job must stop here.
  if (!job.encData) {
    throw std::invalid_argument("RelayMsgData: the outgoing job has not been encrypted");
  }
  return RelayMsgData(job.channelDbid, *job.encData, msgOptionsIndex(job.msgOptions),
                      job.toRelayUserId, job.senderCounter, job.senderUuid);
}

}  // namespace tzm
