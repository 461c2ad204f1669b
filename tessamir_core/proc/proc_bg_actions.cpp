/*
 * Brings up the worker's long-lived state in a fixed order and then lends it to the command
 * handlers. create redirects the log first, opens the store in two steps and only then builds
 * attachment preparation, which borrows that store. The attachment calls forward to this helper,
 * suspend closes the store's boxes, and the other operations answer with empty results or throw.
 */
#include "tessamir_core/proc/proc_bg_actions.h"

#include <QDir>
#include <stdexcept>
#include <utility>

#include "tessamir_core/utilz/zlog.h"

namespace tzm {

// Fills in the options alone; the store and the attachment helper stay null until create has
// passed the steps that make them.
AppActionsBG::AppActionsBG(Options options) : _options(std::move(options)) {}

AppActionsBG::~AppActionsBG() = default;

QCoro::Task<std::shared_ptr<AppActionsBG>> AppActionsBG::create(QString dataDir, Options options) {
  // In a coroutine this exception reaches the caller when it awaits the task, not at the call
  // itself.
  if (dataDir.isEmpty())
    throw std::runtime_error("The worker was started without a data directory");
  std::shared_ptr<AppActionsBG> actions(new AppActionsBG(std::move(options)));
  Zlog::setLog(Zlog::logFileConsoleUI(QDir(dataDir).filePath(QStringLiteral("tzm_bg.log")),
                                      {.sendPort = bgLogForwarder(actions->_options.logPort)}));
  // Without a test key folder _protection stays null, and init1 is handed that null pointer.
  if (!actions->_options.testKeyFolder.isEmpty()) {
    actions->_protection = std::make_unique<UserDataProtection>(UserDataProtection::Options{
        .keyFileFolder = actions->_options.testKeyFolder, .useKeyring = false});
  }
  actions->_store = co_await MyStowbin::init1(dataDir, {.protection = actions->_protection.get()});
  co_await actions->_store->init2();
  MyStowbin* store = actions->_store.get();
  // The callbacks hold the raw store pointer, not actions, which would make the object own itself
  // in a cycle. _attachmentPreparation is declared after _store, so it is destroyed first.
  actions->_attachmentPreparation =
      std::make_unique<AttachmentPreparation>(AttachmentPreparation::Options{
          // Until the connection registry exists: a channel state over the store's record.
          .channelState = [store](qint64 dbid) -> std::shared_ptr<ChannelState> {
            // An unknown dbid yields null. Each call wraps the record in a new ChannelState, so
            // two calls for one channel share the data but not the state object.
            const std::shared_ptr<ChannelData> data = store->channels().value(dbid);
            return data ? std::make_shared<ChannelState>(data) : nullptr;
          },
          .fileManager = [store] { return store->attachmentFileManager.get(); },
          .pushes = actions->_options.pushes,
      });
  co_return actions;
}

QCoro::Task<PrepareAttachmentsAnswer> AppActionsBG::prepareAttachmentsForPackage(
    PrepareAttachmentsCmd cmd) {
  return _attachmentPreparation->prepareAttachmentsForPackage(std::move(cmd));
}

QCoro::Task<std::optional<QString>> AppActionsBG::removePreparedAttachment(qint64 channelDbid,
                                                                           QString packageId,
                                                                           QString sourcePath) {
  return _attachmentPreparation->removePreparedAttachment(channelDbid, std::move(packageId),
                                                          std::move(sourcePath));
}

QCoro::Task<std::optional<QString>> AppActionsBG::disposePreparedPackage(qint64 channelDbid,
                                                                         QString packageId) {
  return _attachmentPreparation->disposePreparedPackage(channelDbid, std::move(packageId));
}

QCoro::Task<QList<QVariantMap>> AppActionsBG::getAllChannels() {
  co_return QList<QVariantMap>();
}

void AppActionsBG::sendRelayDataToUI() {
  _options.pushes.sendRelayStateResult(IsoRelayState());
}

QCoro::Task<> AppActionsBG::purgeAllExpiredMessages() {
  co_return;
}

QCoro::Task<> AppActionsBG::isolateSuspend() {
  co_await _store->closeAllBoxes();
}

QCoro::Task<> AppActionsBG::cleanupTempAttachments() {
  co_return;
}

void AppActionsBG::standIn(const char* operation) const {
  throw std::logic_error(std::string("AppActionsBG::") + operation + " is not in this build yet");
}

}  // namespace tzm
