// What the special kinds' handler (ProcBgMsgXtra) needs of the worker's actions. AppActionsBG is
// its one implementation: the pipeline lies below the actions and reaches them only through this.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <memory>

#include "tessamir_core/bloc/attachment_transfer_models.h"
#include "tessamir_core/bloc/channel_state.h"
#include "tessamir_core/bloc/conn_state.h"
#include "tessamir_core/bloc/proc_msg_models.h"
#include "tessamir_core/proc/port/proc_bg_pushes.h"
#include "tessamir_core/stores/my_stowbin.h"

namespace tzm {

// What addUpdateSomebodyToChannel did: a member was added, an existing member (or oneself) was
// updated, or it failed.
enum class UpdateSomebodyResult { newAlias, updated, error };

// What clearing a channel's messages removed (AppActionsBG::clearChannelMessages).
struct ClearChannelMessagesAnswer {
  qint64 deletedAttachmentFiles = 0;
  qint64 deletedAttachmentMeta = 0;
  qint64 deletedMessages = 0;
  qint64 deletedPendingIncoming = 0;
  qint64 deletedQueuedOutgoing = 0;
  qint64 deletedRatchetStates = 0;
  qint64 deletedReactions = 0;
  bool resetUnreadCount = false;
  bool success = false;
};

class ProcBgActionsAbstract {
 public:
  virtual ~ProcBgActionsAbstract();

  // The one initialised actions object; throws std::logic_error before it was made.
  static ProcBgActionsAbstract& instance();

  virtual const ProcBgPushes& pushes() const = 0;
  // The transfer's token, made when there is none; shared with the receiving side's pull.
  virtual AttachmentTransferCancelToken _getCancelToken(const QString& transferId) = 0;
  virtual QCoro::Task<UpdateSomebodyResult> addUpdateSomebodyToChannel(
      std::shared_ptr<ChannelState> channel, QString uuid, QString alias) = 0;
  virtual QCoro::Task<bool> sendMessageFromBG(OutMsgData job) = 0;
  virtual QCoro::Task<ClearChannelMessagesAnswer> clearChannelMessagesInLoop(
      qint64 channelDbid) = 0;

  MyStowbin& store() const { return *myStowbin; }

  bool initialized = false;
  std::shared_ptr<MyStowbin> myStowbin;
  std::shared_ptr<ConnState> connState;

 protected:
  ProcBgActionsAbstract() = default;
  // Makes `actions` the one instance.
  static void _setInstance(ProcBgActionsAbstract* actions);
  // Ends `actions` being the instance, when it is (first thing its destructor does).
  static void _releaseInstance(const ProcBgActionsAbstract* actions);
};

}  // namespace tzm
