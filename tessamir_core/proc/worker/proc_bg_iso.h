// The background worker: its entry, its start-up, the command loop that dispatches every record
// from the UI context by type through one table, the worker-wide error rule, the failure replies
// every handler follows, and the close.
//
// Everything runs on the worker's one event loop. A handler is a coroutine started for its
// command and not awaited: the loop takes the next command at once, so handlers interleave at
// their waits and replies may overtake each other. KnockKnockCmd is answered by the loop itself,
// on the loop: the probe stays a sign of a live loop, during the start-up too.
#pragma once

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "tessamir_core/asyncz/guarded_task.h"
#include "tessamir_core/iso_records/iso_records.h"
#include "tessamir_core/proc/actions/proc_bg_actions.h"
#include "tessamir_core/proc/port/proc_bg_pushes.h"
#include "tessamir_core/proc/port/stdio_port.h"

namespace tzm {

struct BgWorkerOptions {
  QString testKeyFolder;  // tests only: the data key in a key file here, no keyring
  // How long a handler waits for its operation before it answers without it; tests shorten them.
  std::chrono::milliseconds sendMsgLimit{30'000};        // SendMsgCmd
  std::chrono::milliseconds reactionLimit{15'000};       // SendReactionCmd
  std::chrono::milliseconds channelChangeLimit{10'000};  // AddChannelCmd, UpdateChannelCmd
};

// Exit codes of the worker process.
enum class BgWorkerExit : int {
  inputClosed = 0,  // the UI context closed the port
  badFrame = 2,     // the UI context sent what is no frame; the port was closed
};

// The entry: runs the worker on the port until the UI context closes it, then gives the
// process's exit code. Needs a QCoreApplication.
int ipcMessageHandler(CreateIsoParamsCmd params, StdioPort& receivePort,
                      BgWorkerOptions options = {});

class ProcBgIso {
 public:
  ProcBgIso(CreateIsoParamsCmd params, BgWorkerOptions options);
  ~ProcBgIso();
  ProcBgIso(const ProcBgIso&) = delete;
  ProcBgIso& operator=(const ProcBgIso&) = delete;

  // The start-up: the ready record, the actions object, then IsoInitResult and IsoRelayState
  // (or KnockKnockResult id 0 for a re-created worker) and the start-up purge. Nothing awaits
  // it; what it throws reaches the worker-wide error rule.
  QCoro::Task<> _init();
  // One record from the port, in arrival order.
  void dispatch(const IsoEnvelope& record);
  // The worker-wide error rule: MiscError -1 for every error no handler caught.
  void onUnhandledError(std::exception_ptr error);
  // Starts work of the worker's own (the start-up) beside the handlers: not awaited, its errors
  // to the worker-wide rule, drained with them.
  void startTask(QCoro::Task<> task);
  // Waits for the handlers still running, at most `deadline`; true when none is left.
  QCoro::Task<bool> drainHandlers(std::chrono::milliseconds deadline);
  // Closes the relay clients and waits until they settled, at most `limit` (none before the
  // start-up made them, nor after a close command settled them).
  QCoro::Task<> settleRelays(std::chrono::milliseconds limit);

  const ProcBgPushes& pushes() const { return _pushes; }
  // TzmWtfException until the start-up has set it.
  AppActionsBG& appActions() const;

  // How a handler answers a failure (see _failureReply).
  enum class FailurePattern {
    logReplyMisc,   // log, failed reply, then MiscError
    miscReply,      // MiscError, then failed reply
    misc,           // MiscError only
    logReply,       // log (with the handler's name), failed reply
    shortLogReply,  // log ("name() error: "), failed reply
    reply,          // failed reply only
  };

 private:
  template <class Cmd>
  using Handler = QCoro::Task<> (ProcBgIso::*)(Cmd);
  // The failed reply of a command, from the command (as far as it was read) and the error text.
  template <class Cmd>
  using FailedForm = std::function<IsoEnvelope(const Cmd&, const QString& error)>;
  using Route = std::function<QCoro::Task<>(const IsoEnvelope&)>;

  void _setMainSendPort(IsoSendPort port);
  void _setAppActions(std::shared_ptr<AppActionsBG> actions);
  void _send(const IsoEnvelope& record) const { _mainSendPort.send(record); }
  // A reply R that carries only the operation's success flag.
  template <class R>
  void _sendSuccess(qint64 id, bool success) const {
    R reply;
    reply.id = id;
    reply.success = success;
    _send(reply);
  }
  template <class R>
  void _send(const R& record) const {
    _mainSendPort.send(record);
  }

  void _buildRoutes();
  template <class Cmd>
  void _route(Handler<Cmd> handler, FailurePattern pattern, const char* handlerName,
              FailedForm<Cmd> failed);
  template <class Cmd>
  QCoro::Task<> _runHandler(IsoEnvelope record, Handler<Cmd> handler, FailurePattern pattern,
                            const char* handlerName, FailedForm<Cmd> failed);
  void _failureReply(FailurePattern pattern, const char* handlerName, const char* commandType,
                     qint64 id, const std::optional<IsoEnvelope>& failedReply,
                     const QString& errorText);

  QCoro::Task<> _procCloseCmd();

  // The handlers of the command table.
  QCoro::Task<> _updateChannelLifecycleCmd(UpdateChannelLifecycleCmd cmd);
  QCoro::Task<> _reloadChannelMessagesCmd(ReloadChannelMessagesCmd cmd);
  QCoro::Task<> _clearChannelMessagesCmd(ClearChannelMessagesCmd cmd);
  QCoro::Task<> _deleteChatProfileCmd(DeleteChatProfileCmd cmd);
  QCoro::Task<> _getChatProfilesCmd(GetChatProfilesCmd cmd);
  QCoro::Task<> _saveChatProfileCmd(SaveChatProfileCmd cmd);
  QCoro::Task<> _exportAttachmentToTempCmd(ExportAttachmentToTempCmd cmd);
  QCoro::Task<> _loadAttachmentsMetaCmd(LoadAttachmentsMetaCmd cmd);
  QCoro::Task<> _loadAttachmentFileCmd(LoadAttachmentFileCmd cmd);
  QCoro::Task<> _loadAttachmentThumbnailCmd(LoadAttachmentThumbnailCmd cmd);
  QCoro::Task<> _deleteAttachmentMessageCmd(DeleteAttachmentMessageCmd cmd);
  QCoro::Task<> _retryAttachmentTransferCmd(RetryAttachmentTransferCmd cmd);
  QCoro::Task<> _cancelAttachmentTransferCmd(CancelAttachmentTransferCmd cmd);
  QCoro::Task<> _disposePreparedPackageCmd(DisposePreparedPackageCmd cmd);
  QCoro::Task<> _removePreparedAttachmentCmd(RemovePreparedAttachmentCmd cmd);
  QCoro::Task<> _prepareAttachmentsCmd(PrepareAttachmentsCmd cmd);
  QCoro::Task<> _sendAttachmentsCmd(SendAttachmentsCmd cmd);
  QCoro::Task<> _procSendReactionCmd(SendReactionCmd cmd);
  QCoro::Task<> _setSharedChannelConfirmationCmd(SetSharedChannelConfirmationCmd cmd);
  QCoro::Task<> _getSharedChannelCmd(GetSharedChannelCmd cmd);
  QCoro::Task<> _getChannelDetailsCmd(GetChannelDetailsCmd cmd);
  QCoro::Task<> _shareChannelCmd(ShareChannelCmd cmd);
  QCoro::Task<> _debugCmd(DebugCmd cmd);
  QCoro::Task<> _setRelayActiveCmd(SetRelayActiveCmd cmd);
  QCoro::Task<> _disconnectRelayCmd(DisconnectRelayCmd cmd);
  QCoro::Task<> _connectRelayCmd(ConnectRelayCmd cmd);
  QCoro::Task<> _setActiveViewingChannelsCmd(SetActiveViewingChannelsCmd cmd);
  QCoro::Task<> _viewChannelCmd(ViewChannelCmd cmd);
  QCoro::Task<> _getNextMessagesCmd(GetPrevMessagesCmd cmd);
  QCoro::Task<> _getRecentMessagesCmd(GetRecentMessagesCmd cmd);
  QCoro::Task<> _setDisplayAliasCmd(SetDisplayAliasCmd cmd);
  QCoro::Task<> _addRelayOnlyCmd(AddRelayOnlyCmd cmd);
  QCoro::Task<> _addRelayAddPoolsCmd(AddRelayAddPoolsCmd cmd);
  QCoro::Task<> _resetAppCmd(ResetAppCmd cmd);
  QCoro::Task<> _setDeveloperModeCmd(SetDeveloperModeCmd cmd);
  QCoro::Task<> _storeUserSettingsCmd(StoreUserSettingsCmd cmd);
  QCoro::Task<> _storeSettingsCmd(StoreSettingsCmd cmd);
  QCoro::Task<> _removeChannelCmd(RemoveChannelCmd cmd);
  QCoro::Task<> _addRelayPoolCmd(AddRelayPoolCmd cmd);
  QCoro::Task<> _updateRelayPoolCmd(UpdateRelayPoolCmd cmd);
  QCoro::Task<> _updateChannelCmd(UpdateChannelCmd cmd);
  QCoro::Task<> _addChannelCmd(AddChannelCmd cmd);
  QCoro::Task<> _procSendMsgCmd(SendMsgCmd cmd);
  // The lifecycle purge a view of a channel starts, not waited for; failures are logged.
  QCoro::Task<> _purgeViewedChannel(qint64 channelDbid);

  const CreateIsoParamsCmd _params;
  const BgWorkerOptions _options;
  IsoSendPort _mainSendPort;
  ProcBgPushes _pushes;
  std::shared_ptr<AppActionsBG> _appActions;
  bool _suspended = false;  // a close command settled the relays and the store
  QHash<QString, Route> _routes;
  TaskGroup _handlers;
};

}  // namespace tzm
