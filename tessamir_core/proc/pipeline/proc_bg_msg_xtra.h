// The special message kinds' handler: the kinds that carry an action besides (or instead of)
// something to read. The incoming step hands it each decrypted message of such a kind; it acts
// and tells whether the stored copy stays and whether the message is shown.
//
// Dispatch is by kind, one handler per kind. Handled so far: ratchet sync requests (answered
// with the own public ratchet keys) and responses (their keys merged into the sender's state);
// aliases, alias responses, the test burst and reactions (proc_bg_msg_xtra_members.cpp);
// attachment notifications (their metadata and thumbnails stored, their files pulled).
// Every other kind is kept and shown until its handler exists.
//
// Runs inside the pipeline's loop, which awaits it before the next message, so two special
// messages are never handled at the same time. Every handler catches and logs its own failures
// and still gives its fixed result.
#pragma once

#include <QMap>
#include <memory>

#include "tessamir_core/data/attachment_records.h"
#include "tessamir_core/data/channel_data.h"
#include "tessamir_core/proc/pipeline/proc_msg_xtra_abstract.h"
#include "tessamir_core/relay/attachment_transfer.h"

namespace tzm {

class ProcBgMsg;

class ProcBgMsgXtra final : public ProcBgMsgXtraAbstract {
 public:
  // `procMsg` owns the handler.
  explicit ProcBgMsgXtra(ProcBgMsg& procMsg) : _procMsg(procMsg) {}

  QCoro::Task<MsgXtraProcessResult> processExtraMessageTypes(InMsgData job, MsgData msg) override;

  // Whether `uuid` is a member of the channel other than oneself: inline, or stored and listed
  // by dbid. Destructive notices are applied only from such a member.
  [[nodiscard]] static bool isKnownMember(
      const ChannelData& channel, const QString& uuid,
      const QMap<qint64, std::shared_ptr<SomebodyData>>& stored);

 private:
  using Handler = QCoro::Task<MsgXtraProcessResult> (ProcBgMsgXtra::*)(InMsgData, MsgData);
  // None for a kind without an action: it is kept and shown.
  static Handler _handlerOf(MsgType type);

  // Kind 9: the own public ratchet keys go back to the requester alone.
  QCoro::Task<MsgXtraProcessResult> _processRatchetSyncRequestMessage(InMsgData job, MsgData msg);
  // Kind 10: the sender's public keys by counter; those not known yet join the sender's state.
  QCoro::Task<MsgXtraProcessResult> _processRatchetSyncMessage(InMsgData job, MsgData msg);

  // ---- members, the test burst and reactions (proc_bg_msg_xtra_members.cpp)
  // Kind 12: the sender becomes a member or gets the alias; a new member is answered with the
  // own alias (and the own ratchet keys) when there is one.
  QCoro::Task<MsgXtraProcessResult> _processAliasMessage(InMsgData job, MsgData msg);
  // Kind 1: the answer to the own alias; adds the sender and raises the channel's clock.
  QCoro::Task<MsgXtraProcessResult> _processAliasMessageResponse(InMsgData job, MsgData msg);
  // Kind 7: "TEST_SEQ_<n>" is echoed as "ACK_<n>" to every member, in developer mode only.
  QCoro::Task<MsgXtraProcessResult> _processTestBurstMessage(InMsgData job, MsgData msg);
  // Kind 15: toggles the sender's emoji on the target message.
  QCoro::Task<MsgXtraProcessResult> _processReactionMessage(InMsgData job, MsgData msg);

  // ---- attachment notifications (proc_bg_msg_xtra_attachment.cpp)
  // Kind 23: every id, size and count of the notification is checked before anything is
  // written, and one that fails drops the whole notification; then the thumbnails and the
  // metadata are stored and the files' pull starts without being awaited.
  QCoro::Task<MsgXtraProcessResult> _processAttachmentMessage(InMsgData job, MsgData msg);
  // Streams the transfer's chunks into the files, in the metadata's order, within `bounds`;
  // pushes the progress. Catches and logs its own failures.
  static QCoro::Task<> _pullAttachmentFiles(qint64 channelDbid, QString boxName, qint64 key,
                                            QString transferId,
                                            std::shared_ptr<MsgDataAttachments> attachments,
                                            qint64 relayDbid, AttachmentDownloadBounds bounds);

  // ---- channel notices (proc_bg_msg_xtra_channels.cpp)
  // Kind 13: the sender deleted the channel; it becomes read-only here and the notice is shown.
  QCoro::Task<MsgXtraProcessResult> _processDeletedMessage(InMsgData job, MsgData msg);
  // Kind 14: the sender cleared the channel for everybody; it is emptied here too.
  QCoro::Task<MsgXtraProcessResult> _processClearMessagesMessage(InMsgData job, MsgData msg);

  ProcBgMsg& _procMsg;
};

}  // namespace tzm
