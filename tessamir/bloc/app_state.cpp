/*
 * Runs the UI side of start-up and keeps the one AppState that the UI code reaches through
 * instance(). init() goes through two stages: the first reads package details and preferences
 * without suspending, the second picks the data directory, opens the log, starts the worker and
 * copies its first reply into the state. A failure in the second stage ends up as text in
 * fatalError, while background work (emoji catalogue, fonts, temp clean-up) is started unawaited.
 * The chat column methods work on chatColumns, whose entries are shared pointers that callers may
 * go on holding.
 */
#include "tessamir/bloc/app_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>

#include "platform/ui/documents_folder.h"
#include "platform/ui/preferences_path.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/bloc/relay_simulator_ui.h"
#include "tessamir/proc/proc_main.h"
#include "tessamir/ui_utilz/app_init_prefs.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir/widgetz/alert_transition.h"
#include "tessamir/widgetz/font_warm_up.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

std::unique_ptr<AppState>& theInstance() {
  static std::unique_ptr<AppState> state;
  return state;
}

// Derives from std::runtime_error so the handlers for std::exception take it too; thrown inside
// the second stage, its text reaches fatalError.
class StartupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace

// While a state exists, the options of a further call are dropped. exists() stays false until the
// constructor has returned, so nothing run from the constructor may call instance().
AppState& AppState::create(AppStateOptions options) {
  if (!theInstance()) theInstance().reset(new AppState(std::move(options)));
  return *theInstance();
}

AppState& AppState::instance() {
  if (!theInstance()) throw StartupError("AppState used before it was created");
  return *theInstance();
}

bool AppState::exists() {
  return theInstance() != nullptr;
}

namespace {
// Held outside AppState, so a preload can be installed before create() and outlasts destroy().
std::function<QCoro::Task<>()>& emojiCatalogPreload() {
  static std::function<QCoro::Task<>()> preload;
  return preload;
}
}  // namespace

void AppState::setEmojiCatalogPreload(std::function<QCoro::Task<>()> preload) {
  emojiCatalogPreload() = std::move(preload);
}

// References taken from instance() dangle afterwards. The holder is already null while the
// destructor runs, so exists() answers false there.
void AppState::destroy() {
  theInstance().reset();
}

AppState::AppState(AppStateOptions options)
    : appNotifier(std::make_unique<AppNotifier>()),
      connectionStateUI(ConnectionStateUI::instance()),
      localNotification(std::make_unique<LocalNotification>()),
      appStateNotify(std::make_unique<AppStateNotify>()),
      metricsNotifier(std::make_unique<ChangeNotifier>()),
      relaySimulator(std::make_shared<RelaySimulatorUI>()),
      _options(std::move(options)) {
  // The port is read when start-up calls this, not here, because args is still empty during
  // construction. A missing or non-numeric option gives 0.
  if (!_options.createBridge) {
    _options.createBridge = [](QString dataDir) {
      const int port = AppState::exists()
                           ? AppState::instance().args.value(QStringLiteral("testShareRelay")).toInt()
                           : 0;
      return ProcMain::createBridge(std::move(dataDir), port);
    };
  }
  if (!_options.packageInfo) _options.packageInfo = &PackageInfo::fromPlatform;
  if (!_options.documentsFolder) _options.documentsFolder = &DocumentsFolder::path;
  if (!_options.quit) _options.quit = [](int code) { QCoreApplication::exit(code); };
  // This source and the one below stay installed after destroy(), so they ask exists() at each
  // call instead of capturing this.
  setAlertAnimationSource([] {
    return AppState::exists() ? AppState::instance().settingsState.userSettings.alertAnimation
                              : static_cast<qint64>(AlertAnimation::flipVertical);
  });
  LocalNotification::setAppNameSource([] {
    return AppState::exists() && AppState::instance().packageInfo
               ? AppState::instance().packageInfo->appName
               : QString();
  });
}

// The simulator is shared, so another holder could keep it alive; dispose() ends it with the state
// regardless.
AppState::~AppState() {
  relaySimulator->dispose();
}

// A failed start-up also sets isAppInitialized, so calling again does not retry it, and readers of
// that flag must look at fatalError as well.
QCoro::Task<> AppState::init() {
  // Good only until the second stage replaces the log; the lines after that ask Zlog::log() again
  // to reach the new one.
  const LoggerPtr log = Zlog::log();
  log->debug(QStringLiteral("[AST] init()"));
  if (initInProgress || isAppInitialized) {
    log->warning(QStringLiteral("[AST] init() already in progress, or app initialized, returning"));
    co_return;
  }
  // Set before the first suspension, so a call arriving while the worker starts returns at the
  // guard above.
  initInProgress = true;
  initFirstStage();

  std::exception_ptr failure;
  try {
    co_await initSecondStage();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    const QString error = errorText(failure);
    // C++ exceptions carry no stack trace: the trace part stays empty.
    const QStringList stack;
    Zlog::log()->fatal(QStringLiteral("[AST] ERR: ") + error);
    Zlog::log()->fatal(QStringLiteral("[AST] STACK: ") + stack.join(QLatin1Char('\n')));
    // With dataDir "/d" and error "X" this reads "Data directory: /d", a blank line, then "Error:
    // X". The directory is "(unknown)" when the failure came before dataDir was chosen.
    fatalError = QStringLiteral("Data directory: ") +
                 (dataDir.isEmpty() ? QStringLiteral("(unknown)") : dataDir) +
                 QStringLiteral("\n\nError: ") + error + QStringLiteral("\n\n") +
                 stack.mid(0, kFatalStackLines).join(QLatin1Char('\n'));
    isAppInitialized = true;
  }
  initInProgress = false;
  Zlog::log()->debug(QStringLiteral("[AST] init() DONE"));
}

void AppState::initFirstStage() {
  // Nothing logged here reaches a file: the UI log opens in the second stage.
  try {
    // Comes first because the default preferences path is worked out from it. If this throws,
    // packageInfo stays empty and start-up still goes on.
    packageInfo = _options.packageInfo();
    // With a data directory named on the command line its preferences live inside it: two
    // instances on two data directories never write over each other's window size or theme.
    const QString file =
        args.contains(QStringLiteral("dataDir"))
            ? QDir(args.value(QStringLiteral("dataDir")))
                  .filePath(QString::fromLatin1(kDataDirPreferencesFile))
            : _options.preferencesFile.value_or(PreferencesPath::file(*packageInfo));
    // Has to run before the second stage, which asks these preferences for the folder suffix when
    // no dataDir was given.
    AppInitPrefs::instance().init(file);
    appNotifier->init();
  } catch (const std::exception& e) {
    Zlog::log()->fatal(QStringLiteral("[AST] ERR: ") + QString::fromUtf8(e.what()));
  }
}

// Exceptions are left to init(). proc is assigned before the reply arrives, so a non-null proc
// does not prove that start-up succeeded.
QCoro::Task<> AppState::initSecondStage() {
  if (args.contains(QStringLiteral("dataDir"))) {
    dataDir = args.value(QStringLiteral("dataDir"));
  } else {
    const std::optional<QString> documents = _options.documentsFolder();
    if (!documents) throw StartupError("the platform names no documents folder");
    dataDir = *documents + QDir::separator() + AppInitPrefs::instance().getDirPathSuffix();
  }

  Zlog::setLog(
      Zlog::logFileConsoleUI(dataDir + QStringLiteral("/tzm_ui.log"), {.addToLogList = true}));
  Zlog::log()->info(QStringLiteral("***** Log Device Mode UI ENABLED *****"));

  // Each stage is set before the wait it describes, so the splash reads the step that is being
  // waited for.
  startupStage = StartupStage::startingWorker;
  proc = co_await _options.createBridge(dataDir);
  startupStage = StartupStage::openingData;
  const IsoInitResult reply = co_await proc->getIsoInitResult();
  startupStage = StartupStage::finishing;

  QList<std::shared_ptr<ChannelStateUI>> channels;
  channels.reserve(reply.firstChannel.size());
  for (const QVariantMap& map : reply.firstChannel) {
    channels.append(std::make_shared<ChannelStateUI>(ChannelStateUI::fromMap(map)));
  }
  // The channels have no pool linked here; ConnectionStateUI::procIsoRelayState links the listed
  // channels when the relay snapshot comes.
  connectionStateUI.setChannelStates(std::move(channels));
  myself = MyselfData::fromMap(reply.myself);
  settingsState = SettingsStateUI{UserSettingsData::fromMap(reply.userSettings),
                                  reply.isDeveloperMode, reply.isFirstRun};
  // An index outside the enum is clamped: 12 gives dateAddedRev and -1 gives smart.
  sortOption = sortOptionFromClampedIndex(settingsState.userSettings.defaultSortOrder);
  Zlog::log()->fatal(QStringLiteral("[WTF] settingsState initialized"));

  co_await initNotify();
  // Not awaited. It runs up to its zero delay and suspends, so the flag below is set before it
  // asks getProcInitSafe() for the bridge.
  initBG();
  isAppInitialized = true;
}

// Never yields false. A flag set 250 ms into the wait is noticed at the 300 ms tick; the timer
// handle lives in the coroutine frame until then.
QCoro::Task<bool> AppState::isAppReadyWait() {
  if (isAppInitialized && isUIReady) co_return true;
  OneShot<bool> ready;
  UiTimerPtr poll = UiRuntime::timers().start(std::chrono::milliseconds(kReadyPollMs),
                                              UiTimers::periodic, [this, ready] {
                                                if (isAppInitialized && isUIReady) ready.set(true);
                                              });
  co_await ready;
  co_return true;
}

// Both checks are needed: a failure sets isAppInitialized too, possibly with proc already
// assigned.
std::shared_ptr<WorkerBridge> AppState::getProcInitSafe() const {
  if (fatalError || !isAppInitialized) return nullptr;
  return proc;
}

// A failure is logged and start-up continues without notifications; if init() throws, the
// cancelling is skipped.
QCoro::Task<> AppState::initNotify() {
  Zlog::log()->debug(QStringLiteral("[AST] initNotify()"));
  try {
    co_await localNotification->init();
    co_await localNotification->cancelAllNotifications();
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[AST] initNotify() ERR: ") + QString::fromUtf8(e.what()));
  }
}

QCoro::Task<> AppState::initBG() {
  try {
    Zlog::log()->info(QStringLiteral("[AST] initBG start"));
    co_await uiDelay(std::chrono::milliseconds(0));  // after the frame being drawn
    try {
      // A copy held in this frame, so installing another preload during the wait does not destroy
      // the callable that is running.
      const std::function<QCoro::Task<>()> preload = emojiCatalogPreload();
      if (preload) co_await preload();
    } catch (const std::exception& e) {
      // A missing catalogue costs only the picker's tabs: the font and the clean-up still run.
      Zlog::log()->warning(QStringLiteral("[AST] initBG failed: ") + QString::fromUtf8(e.what()));
    }
    co_await _preloadEmojiFont();
    if (std::shared_ptr<WorkerBridge> bridge = getProcInitSafe()) bridge->cleanupTempAttachments();
    Zlog::log()->info(QStringLiteral("[AST] initBG done"));
  } catch (const std::exception& e) {
    Zlog::log()->warning(QStringLiteral("[AST] initBG failed: ") + QString::fromUtf8(e.what()));
  }
}

// Neither font is required: each failure is logged and the next step runs. The engines are warmed
// last, once both fonts have had their chance to load.
QCoro::Task<> AppState::_preloadEmojiFont() {
  const QString assets =
      packageInfo ? packageInfo->assetsFolder : PackageInfo::fromPlatform().assetsFolder;
  const QString file = assets + QStringLiteral("/fonts/NotoColorEmoji.ttf");
  if (QFontDatabase::addApplicationFont(file) < 0) {
    Zlog::log()->warning(QStringLiteral("[AST] emoji font preload failed: cannot load ") + file);
  } else {
    Zlog::log()->info(
        QStringLiteral("[AST] emoji font preloaded (platform needs custom emoji font)"));
  }
  if (!KitIcons::loadMaterialFont(assets)) {
    Zlog::log()->warning(QStringLiteral("[AST] icon font load failed in ") + assets);
  }
  warmFontEngines();
  co_return;
}

void AppState::initChatColumns(int count) {
  chatColumns.clear();
  for (int i = 0; i < count; ++i) chatColumns.push_back(std::make_shared<ChatColumnState>(i));
}

// With two columns, index 3 appends columns 2 and 3. A negative index appends nothing and at()
// throws std::out_of_range.
std::shared_ptr<ChatColumnState> AppState::getOrCreateColumn(int index) {
  while (index >= static_cast<int>(chatColumns.size())) {
    chatColumns.push_back(std::make_shared<ChatColumnState>(static_cast<int>(chatColumns.size())));
  }
  return chatColumns.at(index);
}

void AppState::clearColumn(int index) {
  if (index >= 0 && index < static_cast<int>(chatColumns.size())) chatColumns.at(index)->clear();
}

// The notifier takes the channel's own list, not a copy; a null channel leaves it without rows.
// messagesNotify then points to this column's notifier, while other columns keep theirs.
void AppState::setColumnChannel(int index, std::shared_ptr<ChannelStateUI> channel) {
  const std::shared_ptr<ChatColumnState> column = getOrCreateColumn(index);
  column->channel = channel;
  column->dynNotify = newDynamicMessagesNotify();
  if (channel) column->dynNotify->setList(channel->messages());
  column->chatKey.clear();
  column->controller.reset();
}

std::shared_ptr<DynamicMessagesNotify> AppState::newDynamicMessagesNotify() {
  messagesNotify = std::make_shared<DynamicMessagesNotify>();
  return messagesNotify;
}

void AppState::quit(int exitCode) {
  _options.quit(exitCode);
}

}  // namespace tzm
