// A worker bridge that a test scripts: how start-up ends (the worker's first reply, its exit, its
// crash, a MiscError) and after how many virtual ms; what each request answers (a value, a
// WorkerBridgeError, or held until the test releases it); and what it was asked.
//
//   auto fake = std::make_shared<FakeWorkerBridge>();
//   fake->script.startup = FakeWorkerBridge::Startup::exit;
//   options.createBridge = fake->factory();
//
//   fake->answer("updateChannel", false);                 // the next updateChannel gives false
//   fake->fail("getPrevMsgs", "[GetPrevMessagesCmd] x");  // the next one throws
//   FakeWorkerBridge::Held page = fake->hold("getPrevMsgs");
//   ... page.release(QList<std::shared_ptr<MsgDataUI>>{});   // or page.fail("replaced")
//   fake->requests.last().args["channelDbid"]
//
// An answer's value has the request's exact result type (std::any). A request with nothing
// scripted gives its type's default value (false, 0, an empty list, a blank result record);
// answerAlways() changes that default for one request.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <any>
#include <deque>
#include <memory>
#include <optional>

#include "tessamir/proc/worker_bridge.h"
#include "tessamir_core/asyncz/one_shot.h"

namespace tzm::testui {

class FakeWorkerBridge final : public WorkerBridge,
                               public std::enable_shared_from_this<FakeWorkerBridge> {
 public:
  enum class Startup {
    answer,     // the script's IsoInitResult
    exit,       // the worker's exit notification
    crash,      // the worker's error notification with crashError
    miscError,  // the script's MiscError
  };

  struct Script {
    bool failStart = false;  // the worker cannot be started
    Startup startup = Startup::answer;
    qint64 startupDelayMs = 0;
    IsoInitResult initResult = blankInitResult();
    QString crashError = QStringLiteral("Segmentation fault");
    MiscError miscError = unhandledError(QStringLiteral("stores locked"));
    qint64 closeDelayMs = 0;
    // What the requests that wait for nothing give.
    bool noWaitResult = true;
  };

  // One request as it was made: its name (the method's) and its arguments by parameter name,
  // records in their map form.
  struct Request {
    QString name;
    QVariantMap args;
  };

  // How one scripted request ends.
  struct Reply {
    std::any value;
    std::optional<QString> error;  // a WorkerBridgeError with this text
  };

  // A request held until the test releases it. The request it catches is the next one of its
  // name; releasing before that request arrives answers it at once.
  class Held {
   public:
    void release(std::any value) const { _reply.set(Reply{std::move(value), std::nullopt}); }
    void fail(const QString& error) const { _reply.set(Reply{{}, error}); }
    [[nodiscard]] bool released() const { return _reply.isSet(); }

   private:
    friend class FakeWorkerBridge;
    OneShot<Reply> _reply;
  };

  // No channels, a blank identity and blank user settings.
  static IsoInitResult blankInitResult();
  // A MiscError as the worker sends it for an error no handler caught.
  static MiscError unhandledError(const QString& error);

  Script script;

  // What the app asked.
  QString startedWith;
  int starts = 0;
  int closeCalls = 0;
  int closesDone = 0;
  int pauses = 0;
  int resumes = 0;
  int resumeProbes = 0;
  int cleanups = 0;
  QList<Request> requests;

  // The requests of one name, in order.
  QList<Request> requestsNamed(const QString& name) const;
  // The arguments of the last request of that name; empty when there was none.
  QVariantMap lastArgs(const QString& name) const;

  // Queue a reply for the next request of `name`.
  void answer(const QString& name, std::any value);
  void fail(const QString& name, const QString& error);
  Held hold(const QString& name);
  // What requests of `name` give once their queue is empty.
  void answerAlways(const QString& name, std::any value);

  // Gives this bridge for the app's start-up.
  WorkerBridgeFactory factory();

  QCoro::Task<IsoInitResult> getIsoInitResult() override;
  QCoro::Task<> close() override;
  void pauseHealthCheck() override { ++pauses; }
  void resumeHealthCheck() override { ++resumes; }
  QCoro::Task<> appResumeDesktop() override;
  void cleanupTempAttachments() override { ++cleanups; }

  QCoro::Task<qint64> addChannel(ChannelData channel) override;
  QCoro::Task<bool> updateChannel(qint64 channelDbid, QVariantMap changes) override;
  QCoro::Task<bool> deleteChannel(qint64 channelDbid, bool deleteForEveryone,
                                  bool notifyLeave) override;
  QCoro::Task<SendMsgAck> sendMessageWithAck(SendMsgData data) override;
  QCoro::Task<bool> sendMessage(SendMsgData data) override;
  QCoro::Task<bool> sendReactionCmd(SendReactionCmd cmd) override;
  QCoro::Task<qint64> addRelayOnly(RelayData relay) override;
  QCoro::Task<qint64> addRelayAddToPools(RelayData relay, QList<qint64> relayPoolDbids) override;
  QCoro::Task<bool> setRelayActive(qint64 relayDbid, bool isActive) override;
  QCoro::Task<bool> connectRelay(qint64 relayDbid) override;
  QCoro::Task<bool> disconnectRelay(qint64 relayDbid) override;
  QCoro::Task<std::optional<RelayPoolUI>> addRelayPool(RelayPoolData pool) override;
  QCoro::Task<bool> updateRelayPool(RelayPoolData pool) override;
  QCoro::Task<bool> setDeveloperMode(bool isDeveloperMode) override;
  QCoro::Task<bool> storeUserSettings(QVariantMap userSettings) override;
  QCoro::Task<bool> resetApp() override;
  QCoro::Task<bool> debugCommands(QVariantMap command) override;
  QCoro::Task<bool> saveChatProfile(ChatProfileData profile) override;
  QCoro::Task<QList<ChatProfileData>> getUserChatProfiles() override;
  QCoro::Task<bool> deleteChatProfile(QString profileId) override;
  QCoro::Task<ClearChannelMessagesResult> clearChannelMessages(qint64 channelDbid,
                                                               bool deleteForAll) override;
  QCoro::Task<bool> reloadChannelMessages(qint64 channelDbid) override;
  QCoro::Task<UpdateChannelLifecycleResult> updateChannelLifecycle(
      qint64 channelDbid, std::optional<qint64> days) override;
  QCoro::Task<GetRecentMessagesResult> getRecentMessages(qint64 channelDbid) override;
  QCoro::Task<QList<std::shared_ptr<MsgDataUI>>> getPrevMsgs(qint64 channelDbid,
                                                             qint64 limit) override;
  QCoro::Task<bool> setDisplayAlias(qint64 channelDbid, QString uuid, std::optional<QString> alias,
                                    std::optional<QString> alias2) override;
  QCoro::Task<std::tuple<bool, QString>> shareChannel(qint64 channelDbid, QString inviteCode,
                                                      qint64 shareTypeIndex,
                                                      qint64 expirationMinutes) override;
  QCoro::Task<GetChannelDetailsResult> getChannelDetails(qint64 channelDbid) override;
  QCoro::Task<SharedChannelAnswer> getSharedChannel(
      QString inviteCode) override;
  QCoro::Task<bool> setSharedChannelAccepted(bool accept, std::optional<QString> channelAlias = {},
                                             std::optional<bool> notifyAlias = {},
                                             std::optional<bool> notifyEnabled = {},
                                             std::optional<QString> notifyAliasText = {}) override;
  QCoro::Task<std::tuple<bool, std::optional<qint64>, std::optional<QString>>> sendAttachments(
      qint64 channelDbid, QStringList files, qint64 ts, qint64 modeIndex, qint64 resizeIndex,
      QString text, QStringList names, QString packageId, bool strip, QString transferId) override;
  QCoro::Task<std::optional<QByteArray>> loadAttachmentThumbnail(qint64 channelDbid,
                                                                 QString thumb) override;
  QCoro::Task<std::optional<QByteArray>> loadAttachmentFile(qint64 channelDbid,
                                                            QString file) override;
  QCoro::Task<std::tuple<bool, QString, QList<QVariantMap>, std::optional<QString>>>
  prepareAttachments(qint64 channelDbid, QString packageId, QStringList files, qint64 modeIndex,
                     qint64 resizeIndex, QStringList names, bool stripMetadata) override;
  QCoro::Task<std::optional<QString>> removePreparedAttachment(qint64 channelDbid,
                                                               QString packageId,
                                                               QString sourcePath) override;
  QCoro::Task<std::optional<QString>> disposePreparedPackage(qint64 channelDbid,
                                                             QString packageId) override;
  QCoro::Task<std::optional<QString>> exportAttachmentToTemp(
      qint64 channelDbid, QString file, QString name,
      ImageExportChoice options) override;
  QCoro::Task<std::tuple<bool, std::optional<QString>>> deleteAttachmentMessage(
      qint64 channelDbid, qint64 key, std::optional<qint64> serial,
      std::optional<QString> transferId) override;
  QCoro::Task<std::tuple<bool, std::optional<QString>>> retryAttachmentTransfer(
      qint64 channelDbid, qint64 key, std::optional<QString> transferId) override;
  QCoro::Task<std::optional<QString>> cancelAttachmentTransfer(qint64 channelDbid,
                                                               QString transferId) override;
  QCoro::Task<std::shared_ptr<MsgDataAttachments>> loadAttachments(qint64 channelDbid,
                                                                   qint64 key) override;
  void resetAttachmentMetaLoadBackoff(qint64 channelDbid, qint64 key) override;
  bool setActiveViewingChannels(QSet<qint64> channelDbids) override;
  bool viewChannel(qint64 channelDbid, std::optional<QDateTime> lastSeenDate = {}) override;
  void storeAppSettings(QVariantMap settings) override;

 private:
  struct Scripted {
    std::optional<Reply> reply;
    std::optional<OneShot<Reply>> held;
  };

  static QCoro::Task<std::shared_ptr<WorkerBridge>> start(std::shared_ptr<FakeWorkerBridge> self,
                                                          QString dataDir);
  // Records the request and gives how it ends (waiting while it is held).
  static QCoro::Task<Reply> _reply(std::shared_ptr<FakeWorkerBridge> self, QString name,
                                   QVariantMap args);
  template <class T>
  QCoro::Task<T> _ask(QString name, QVariantMap args);

  QHash<QString, std::deque<Scripted>> _queued;
  QHash<QString, std::any> _always;
};

}  // namespace tzm::testui
