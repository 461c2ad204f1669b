// The UI context's central state: command-line options, the other UI singletons, the identity and
// settings the worker reported at start, the app-wide notifiers, the chat columns and the start-up
// flags. init() is the UI side of start-up; a failure there becomes the fatal error text that the
// splash page shows.
#pragma once

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/package_info.h"
#include "tessamir/bloc/chat_column_state.h"
#include "tessamir/bloc/settings_state_ui.h"
#include "tessamir/bloc/sort_option.h"
#include "tessamir/notifications/local_notification.h"
#include "tessamir/notify/app_notifier.h"
#include "tessamir/notify/app_state_notify.h"
#include "tessamir/notify/dynamic_messages_notify.h"
#include "tessamir/proc/worker_bridge.h"
#include "tessamir/ui_utilz/route_observer.h"
#include "tessamir_core/data/myself_data.h"

namespace tzm {

class ChannelStateUI;
class ConnectionStateUI;
class RelaySimulatorUI;

// Where start-up finds what the platform gives. Unset members take the platform's own.
struct AppStateOptions {
  // Starts the worker and gives its bridge (ProcMain::create).
  WorkerBridgeFactory createBridge;
  std::function<PackageInfo()> packageInfo;
  // None when the platform names no documents folder.
  std::function<std::optional<QString>()> documentsFolder;
  // The preferences file without "--dataDir="; by default in the program's configuration folder.
  std::optional<QString> preferencesFile;
  // Ends the program with an exit code (after an app reset); by default the event loop's exit.
  std::function<void(int)> quit;
};

// How far start-up has come, for the splash's note while it waits.
enum class StartupStage {
  preparing,
  startingWorker,  // until the worker's port is ready
  openingData,     // the worker opens its stores: its data key may wait on the system keyring
  finishing,
};

class AppState {
 public:
  static constexpr int kReadyPollMs = 100;
  static constexpr int kFatalStackLines = 8;
  // The preferences inside a data directory given by "--dataDir=".
  static constexpr const char* kDataDirPreferencesFile = "preferences.ini";

  // Made once by the entry point, before anything uses instance().
  static AppState& create(AppStateOptions options = {});
  static AppState& instance();
  static bool exists();
  // At the end of the run (and between tests).
  static void destroy();
  // What the background start-up step loads ahead of first use: the reaction menu's emoji
  // catalogue. The menu lies above this layer and installs it when the library loads; none:
  // nothing is loaded ahead.
  static void setEmojiCatalogPreload(std::function<QCoro::Task<>()> preload);

  ~AppState();

  // Command-line options; "dataDir" from the entry's argument scan.
  QMap<QString, QString> args;
  std::unique_ptr<AppNotifier> appNotifier;
  ConnectionStateUI& connectionStateUI;
  std::unique_ptr<LocalNotification> localNotification;
  std::optional<MyselfData> myself;
  std::shared_ptr<WorkerBridge> proc;
  SettingsStateUI settingsState;
  std::optional<PackageInfo> packageInfo;
  // Relay dbid -> number of messages of a relay in a history sync.
  QMap<qint64, qint64> syncingRelays;
  RouteObserver routeObserver;
  std::unique_ptr<AppStateNotify> appStateNotify;
  // The message rows made last by newDynamicMessagesNotify: the single-column chat page's.
  std::shared_ptr<DynamicMessagesNotify> messagesNotify;
  std::unique_ptr<ChangeNotifier> metricsNotifier;
  std::vector<std::shared_ptr<ChatColumnState>> chatColumns;
  // Channel dbids whose older page is being fetched.
  QSet<qint64> loadingPrevChannels;
  SortOption sortOption = SortOption::smart;
  // Scroll positions of lists that come and go, by the list's identifier; never stored.
  QHash<QString, double> scrollOffsets;
  bool initInProgress = false;
  bool isAppInitialized = false;
  bool isUIReady = false;
  std::optional<QString> fatalError;
  StartupStage startupStage = StartupStage::preparing;
  bool simulatorRunning = false;
  // Made with the state; ended with it.
  std::shared_ptr<RelaySimulatorUI> relaySimulator;
  std::shared_ptr<ChannelStateUI> currentChannel;
  QString dataDir;

  // Start-up; never throws (a failure sets fatalError). A second call only logs.
  QCoro::Task<> init();
  // True once start-up has finished and the UI is ready; polls every 100 ms, without a limit.
  QCoro::Task<bool> isAppReadyWait();
  // The bridge, when start-up finished without a fatal error.
  std::shared_ptr<WorkerBridge> getProcInitSafe() const;

  QCoro::Task<> initNotify();
  // After start-up, alongside the first screens; never fails outward.
  QCoro::Task<> initBG();

  void notifyMetricsChanged() { metricsNotifier->notifyListeners(); }

  // `count` new inactive columns with indexes 0 to count - 1.
  void initChatColumns(int count);
  // Appends inactive columns until `index` exists, then gives it.
  std::shared_ptr<ChatColumnState> getOrCreateColumn(int index);
  // Clears the column at `index`; nothing when there is none.
  void clearColumn(int index);
  // The column at `index` (made when missing) shows `channel`: a new message notifier holding
  // the channel's rows, no controller and no chat view yet.
  void setColumnChannel(int index, std::shared_ptr<ChannelStateUI> channel);

  // A new message-row notifier with no rows and no dividers; it becomes messagesNotify.
  std::shared_ptr<DynamicMessagesNotify> newDynamicMessagesNotify();

  // Ends the program (AppStateOptions::quit).
  void quit(int exitCode);

 private:
  explicit AppState(AppStateOptions options);
  QCoro::Task<> _preloadEmojiFont();
  void initFirstStage();
  QCoro::Task<> initSecondStage();

  AppStateOptions _options;
};

}  // namespace tzm
