// The worker's action object, AppActionsBG: every command handler calls it. This build holds
// its start-up and close and stand-ins for the rest; the actions work replaces this file.
//
// Real here: create (the worker's log file and the main store, both load steps), the close of
// every box at suspend, and attachment preparation (attachment_preparation.h). Stand-ins: the
// channel list of the first start (empty), the relay state push (empty), the start-up purge and the
// temporary-file clean-up (nothing to do), and every other operation (standIn throws, so each
// handler answers its failure reply).
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>

#include "platform/user_data_protection.h"
#include "tessamir_core/data/store/my_stowbin.h"
#include "tessamir_core/proc/attachment_preparation.h"
#include "tessamir_core/proc/proc_bg_pushes.h"

namespace tzm {

class AppActionsBG {
 public:
  struct Options {
    IsoSendPort logPort;    // where the log file's lines are forwarded as BgLogMessage
    ProcBgPushes pushes;    // the senders to the UI context
    QString testKeyFolder;  // tests only: the data key in a key file here, no keyring
  };

  // Opens the worker's log file "tzm_bg.log" and the main store of the data directory. Fails
  // (and the start-up with it) when either cannot be opened.
  static QCoro::Task<std::shared_ptr<AppActionsBG>> create(QString dataDir, Options options);

  ~AppActionsBG();
  AppActionsBG(const AppActionsBG&) = delete;
  AppActionsBG& operator=(const AppActionsBG&) = delete;

  // Stand-in: the ChannelStateUI map of every channel (none until the view models exist).
  QCoro::Task<QList<QVariantMap>> getAllChannels();
  // Stand-in: pushes an empty IsoRelayState (no connection state exists yet).
  void sendRelayDataToUI();
  // Stand-in: nothing expires before the message lifecycle exists.
  QCoro::Task<> purgeAllExpiredMessages();
  // Closes every box of the store (no queues or relays to drain yet).
  QCoro::Task<> isolateSuspend();
  // Stand-in: no temporary exports exist yet.
  QCoro::Task<> cleanupTempAttachments();

  // Attachment preparation; never throws (the answer or the error's text).
  QCoro::Task<PrepareAttachmentsAnswer> prepareAttachmentsForPackage(PrepareAttachmentsCmd cmd);
  QCoro::Task<std::optional<QString>> removePreparedAttachment(qint64 channelDbid,
                                                               QString packageId,
                                                               QString sourcePath);
  QCoro::Task<std::optional<QString>> disposePreparedPackage(qint64 channelDbid, QString packageId);
  AttachmentPreparation& attachmentPreparation() const { return *_attachmentPreparation; }

  // The operation a command handler calls, until it is built: always throws, naming it.
  [[noreturn]] void standIn(const char* operation) const;

  MyStowbin& store() const { return *_store; }
  const ProcBgPushes& pushes() const { return _options.pushes; }

 private:
  explicit AppActionsBG(Options options);

  Options _options;
  std::unique_ptr<UserDataProtection> _protection;  // before the store, which uses it
  std::shared_ptr<MyStowbin> _store;
  std::unique_ptr<AttachmentPreparation> _attachmentPreparation;  // uses the store
};

}  // namespace tzm
