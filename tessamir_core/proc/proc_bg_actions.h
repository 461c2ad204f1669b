// The worker's action object, AppActionsBG: every command handler calls it. This build holds
// its start-up and close and stand-ins for the rest; the actions work replaces this file.
//
// Real here: create (the worker's log file and the main store, both load steps), and the close
// of every box at suspend. Stand-ins: the channel list of the first start (empty), the relay
// state push (empty), the start-up purge and the temporary-file clean-up (nothing to do), and
// every other operation (standIn throws, so each handler answers its failure reply).
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>

#include "platform/user_data_protection.h"
#include "tessamir_core/data/store/my_stowbin.h"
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

  // The operation a command handler calls, until it is built: always throws, naming it.
  [[noreturn]] void standIn(const char* operation) const;

  MyStowbin& store() const { return *_store; }
  const ProcBgPushes& pushes() const { return _options.pushes; }

 private:
  explicit AppActionsBG(Options options);

  Options _options;
  std::unique_ptr<UserDataProtection> _protection;  // before the store, which uses it
  std::shared_ptr<MyStowbin> _store;
};

}  // namespace tzm
