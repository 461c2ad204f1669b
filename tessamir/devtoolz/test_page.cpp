/*
 * Builds an admin page of button grids over a darkened picture, where a button runs a debug
 * action. _rows() pairs labels with actions, genButtonRows() turns them into grids, and button()
 * and press() find them again by label. Some actions log UI state or feed made-up commands to the
 * UI procedures; others send requests to the worker through proc(). Actions that wait are
 * coroutines given a QPointer to the page, which they test after a wait wherever the rest depends
 * on it. Temporary changes to shared state, such as the simulated sync, are undone even when the
 * page has gone.
 */
#include "tessamir/devtoolz/test_page.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/bloc/deep_link_args_data.h"
#include "tessamir/bloc/relay_simulator_ui.h"
#include "tessamir/channelz/deep_link_handler.h"
#include "tessamir/channelz/invite_confirmation_page.h"
#include "tessamir/channelz/invite_loading_dialog.h"
#include "tessamir/devtoolz/admin_button_grid_w.h"
#include "tessamir/dialogs/change_log_dialog.h"
#include "tessamir/dialogs/intro_wizard_dialog.h"
#include "tessamir/notifications/fcm.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/ui_utilz/route.h"
#include "tessamir/ui_utilz/ui_clock.h"
#include "tessamir/ui_utilz/ui_runtime.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/std_widgetz.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/iso_records/iso_push_records.h"
#include "tessamir_core/stores/seed_test_config.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// The page's own fixed look, the same in every theme: it is drawn over its own dark picture.
const QColor kWhite = QColor(0xFF, 0xFF, 0xFF);
const QColor kBlue = QColor(0x21, 0x96, 0xF3);       // title bar (at 40 %), button labels
const QColor kOrange = QColor(0xFF, 0x98, 0x00);     // labels of the rows marked orange
const QColor kBlueGrey = QColor(0x60, 0x7D, 0x8B);   // data directory and version lines
const QColor kLightBlue = QColor(0x03, 0xA9, 0xF4);  // the "Back" button
const QColor kSnackBar = QColor::fromRgba(0xFF323232);
constexpr double kScrimOpacity = 0.8;
constexpr double kTitleBarOpacity = 0.4;
constexpr int kIconSize = 24;

// Used as the sender of the test reactions, so that they all come from the same member.
const QString kFixedReactionMember = QStringLiteral("k3v9x2m7q8w1z5r4t6y0p2n8");
// The two codes differ in their last digit only; _inviteFetches goes through them in this order.
const QStringList kInviteCodes = {QStringLiteral("3e6d1f09-a2c4-4b87-9f1e-60d5c8a27b40"),
                                  QStringLiteral("3e6d1f09-a2c4-4b87-9f1e-60d5c8a27b41")};
const QString kDeepLinkInvite = QStringLiteral("7a41c0e2-9f3b-4d68-8e25-b13c6f0a94d7");

LoggerPtr log() {
  return Zlog::log();
}

QString flag(bool b) {
  return b ? QStringLiteral("true") : QStringLiteral("false");
}

// A chat space for the log: its text form (which holds no uuid) and its uuid's fingerprint.
QString channelForLog(const std::shared_ptr<ChannelStateUI>& channel) {
  if (!channel) return QStringLiteral("null");
  return channel->toString() + QStringLiteral(", uuid: ") + Zlog::fingerprint(channel->uuid);
}

// Throws instead of returning null, so callers handle an absent worker in the same catch as a
// failed request. The returned shared pointer keeps the bridge alive while a request on it is
// awaited.
std::shared_ptr<WorkerBridge> proc() {
  std::shared_ptr<WorkerBridge> bridge = AppState::instance().proc;
  if (!bridge) throw std::runtime_error("Background service not connected");
  return bridge;
}

// A debug command the page awaits: a failed request counts as false.
QCoro::Task<bool> awaitDebugCommand(QVariantMap command) {
  try {
    // proc() is called inside the try, so an unconnected worker also ends as false. The command is
    // a by-value parameter and therefore lives in the coroutine's frame across the wait.
    co_return co_await proc()->debugCommands(command);
  } catch (const std::exception& e) {
    log()->error(QStringLiteral("[TEST] debug command failed: ") + errorText(e));
    co_return false;
  }
}

// For callers that do not wait. QCoro starts a task at once and lets it run on when the returned
// Task is dropped; failures have been logged by awaitDebugCommand.
QCoro::Task<> runDebugCommand(QVariantMap command) {
  co_await awaitDebugCommand(std::move(command));
}

// The message's burst number: "1001", or "Burst message #1001" and its TZM lines.
bool carriesNumber(const QString& text, int n) {
  const QString number = QString::number(n);
  if (text == number) return true;
  const QString burst = QStringLiteral("Burst message #") + number;
  // The newline after the number matters: for n = 100, "Burst message #1001" is neither equal nor
  // followed by a line break there, so it does not match. A bare prefix test would accept it.
  return text == burst || text.startsWith(burst + QLatin1Char('\n'));
}

// The last reply of the invite fetches.
struct InviteFetch {
  // Starts as error, so a run in which no fetch came to its end is logged as one.
  SharePkgResult result = SharePkgResult::error;
  std::shared_ptr<ChannelStateUI> channel;
};

// The parameters are taken by value on purpose, so that the coroutine's frame owns them during the
// fetch. The loader fills the inner pointer of offered, which is why it is read only after the
// await; last is overwritten by each fetch.
QCoro::Task<SharePkgResult> fetchAndLog(InviteLoader fetch,
                                        std::shared_ptr<std::shared_ptr<ChannelStateUI>> offered,
                                        std::shared_ptr<InviteFetch> last) {
  const SharePkgResult result = co_await fetch();
  log()->fatal(QStringLiteral("[TEST] getSharedChannel result: ") + toString(result));
  log()->fatal(QStringLiteral("[TEST] getSharedChannel channel: ") + channelForLog(*offered));
  last->result = result;
  last->channel = *offered;
  co_return result;
}

}  // namespace

// The close callback decides how the page is left. With one, the close button calls it and the
// back arrow stays hidden; without one, the button is disabled and the arrow follows the
// navigator's history.
TestPage::TestPage(std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), _onClose(std::move(onClose)) {
  setObjectName(QStringLiteral("test-page"));
  // If the picture cannot be loaded the pixmap stays null, and _paintBackdrop leaves plain black.
  _background.load(QStringLiteral(":/assets/img/bolt-chain.jpg"));

  // Title bar: pinned over the scrolling rows.
  auto* bar = new QWidget();
  bar->setObjectName(QStringLiteral("test-page-title-bar"));
  bar->setFixedHeight(kTitleHeight);
  QColor barColor = kBlue;
  barColor.setAlphaF(kTitleBarOpacity);
  bar->setAttribute(Qt::WA_StyledBackground, true);
  // The id selector limits the background to the bar; a bare declaration would also be inherited
  // by the buttons and the title in it.
  bar->setStyleSheet(QStringLiteral("#test-page-title-bar { background: ") + cssRgba(barColor) +
                     QStringLiteral("; }"));
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(8, 0, 8, 0);
  _backArrow = new QToolButton();
  _backArrow->setIcon(QIcon(KitIcons::tinted(MaterialGlyph::arrowBack, kIconSize, kWhite)));
  _backArrow->setIconSize({kIconSize, kIconSize});
  _backArrow->setAutoRaise(true);
  _backArrow->setToolTip(QStringLiteral("Back"));
  // Hidden until showEvent, because a page that has not been placed yet has no navigator to ask.
  _backArrow->hide();
  connect(_backArrow, &QToolButton::clicked, this, [this] {
    if (Navigator* navigator = Navigator::of(this)) navigator->pop();
  });
  auto* title = new QLabel(QStringLiteral("Admin Page"));
  title->setTextFormat(Qt::PlainText);
  title->setStyleSheet(QStringLiteral("color: ") + cssRgba(kWhite) +
                       QStringLiteral("; font-size: 20px;"));
  _close = new QToolButton();
  _close->setIcon(QIcon(KitIcons::tinted(MaterialGlyph::close, kIconSize, kWhite)));
  _close->setIconSize({kIconSize, kIconSize});
  _close->setAutoRaise(true);
  _close->setToolTip(QStringLiteral("Close"));
  _close->setAccessibleName(QStringLiteral("Close"));
  _close->setEnabled(static_cast<bool>(_onClose));
  connect(_close, &QToolButton::clicked, this, [this] {
    if (_onClose) _onClose();
  });
  barRow->addWidget(_backArrow);
  barRow->addWidget(title, 1);
  barRow->addWidget(_close);

  auto* body = new QWidget();
  body->setObjectName(QStringLiteral("test-page-body"));
  body->setAttribute(Qt::WA_TranslucentBackground, true);
  body->setStyleSheet(QStringLiteral("#test-page-body { background: transparent; }"));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(10);
  const auto heading = [](const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: ") + cssRgba(kWhite) +
                         QStringLiteral("; font-size: 24px; font-weight: 600;"));
    return label;
  };
  // Called once: the rows are split over two grids, and their actions live in the grids' buttons
  // from then on.
  const QList<Row> rows = _rows();
  column->addWidget(heading(QStringLiteral("Beta Tools")));
  // Row 0 of _rows() alone goes under "Beta Tools" and the rest under "Debug", so a row inserted
  // at the front changes what each heading covers.
  column->addWidget(genButtonRows(rows.mid(0, 1)));
  column->addWidget(heading(QStringLiteral("Debug")));
  column->addWidget(genButtonRows(rows.mid(1)));
  // Read once while the page is built; the label does not follow later changes.
  _dataDir = new QLabel(QStringLiteral("App Data Dir: ") + AppState::instance().dataDir);
  _dataDir->setTextFormat(Qt::PlainText);
  _dataDir->setWordWrap(true);
  _dataDir->setStyleSheet(QStringLiteral("color: ") + cssRgba(kBlueGrey) + QLatin1Char(';'));
  column->addSpacing(12);
  column->addWidget(_dataDir);
  column->addWidget(buttonBackRow());
  column->addStretch(1);

  auto* scroll = new QScrollArea();
  scroll->setWidget(body);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  // The body, the scroll area and its viewport must all leave their background unpainted, or the
  // backdrop drawn by the page would be covered.
  scroll->viewport()->setAutoFillBackground(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(scroll, 1);
}

void TestPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Navigator* navigator = Navigator::of(this);
  // showEvent runs at every show, and the unique connection keeps repeated shows from piling up
  // refreshes. It needs a member function as the slot, since Qt cannot compare lambdas. A page
  // with a close callback has no use for the signal.
  if (navigator && !_onClose) {
    // The routes beneath may go after the page is shown (a layout switch): the arrow follows.
    connect(navigator, &Navigator::historyChanged, this, &TestPage::refreshBackArrow,
            Qt::UniqueConnection);
  }
  refreshBackArrow();
}

// Asks the navigator afresh each time and stores nothing, so it can be called at any moment, also
// when the page has no navigator.
void TestPage::refreshBackArrow() {
  Navigator* navigator = Navigator::of(this);
  _backArrow->setVisible(!_onClose && navigator && navigator->canPop());
}

// Draws a cached picture and builds it anew only when the page's size or the screen's pixel ratio
// has changed. A 400 x 300 page at ratio 2 gets an 800 x 600 pixmap whose device independent size
// is again 400 x 300, so the next paint reuses it.
void TestPage::paintEvent(QPaintEvent*) {
  const qreal ratio = devicePixelRatioF();
  if (_backdrop.isNull() || _backdrop.deviceIndependentSize() != QSizeF(size()) ||
      _backdrop.devicePixelRatio() != ratio) {
    _backdrop = QPixmap(size() * ratio);
    // Must be set before painting starts: it lets _paintBackdrop work in the page's own
    // coordinates whatever the ratio.
    _backdrop.setDevicePixelRatio(ratio);
    _paintBackdrop(_backdrop);
  }
  QPainter(this).drawPixmap(0, 0, _backdrop);
}

void TestPage::_paintBackdrop(QPixmap& target) const {
  QPainter p(&target);
  // Black goes under the picture, so a page without one still has a defined background for its
  // white text.
  p.fillRect(rect(), Qt::black);
  if (!_background.isNull()) {
    // Cover the page, cropping what overflows.
    const QSize scaled = _background.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    // The offsets turn negative where the picture overflows. A 400 x 300 picture on a 400 x 600
    // page is scaled to 800 x 600 and placed at x = (400 - 800) / 2 = -200, which crops 200 pixels
    // at either side.
    const QRect cover(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2),
                      scaled);
    p.drawPixmap(cover, _background);
  }
  // The black layer at 80 percent leaves a fifth of the picture's brightness, so the labels stay
  // readable on light parts.
  QColor scrim = Qt::black;
  scrim.setAlphaF(kScrimOpacity);
  p.fillRect(rect(), scrim);
}

// Flattens the rows into one list, so column i of row r ends up at index r * kColumns + i. The
// grid is also recorded in _grids, whose order button() and labels() rely on.
AdminButtonGridW* TestPage::genButtonRows(const QList<Row>& rows) {
  QList<AdminButtonGridW::Button> buttons;
  for (const Row& row : rows) {
    for (int i = 0; i < AdminButtonGridW::kColumns; ++i) {
      buttons.append({row.labels[i], row.orange ? kOrange : kBlue, row.actions[i]});
    }
  }
  auto* grid = new AdminButtonGridW(std::move(buttons));
  _grids.append(grid);
  return grid;
}

QWidget* TestPage::buttonBackRow() {
  auto* w = new QWidget();
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 8, 0, 8);
  _back = new QPushButton(QStringLiteral("Back"));
  _back->setIcon(QIcon(KitIcons::tinted(MaterialGlyph::arrowBack, 18, kLightBlue)));
  _back->setFlat(true);
  _back->setStyleSheet(QStringLiteral("QPushButton { color: ") + cssRgba(kLightBlue) +
                       QStringLiteral("; background: transparent; border: none; }"));
  // This button does not navigate: it shows a banner, and leaving the page is up to the title bar.
  connect(_back, &QPushButton::clicked, this, [this] {
    StdWidgetz::showBottomBannerAlertAnimate(QStringLiteral("No back, already at root page"),
                                             kSnackBar, AlertSeverity::info, this);
  });
  const std::optional<PackageInfo>& info = AppState::instance().packageInfo;
  // Joins version and build with a colon, such as "1.2.3:45". The label is empty when the package
  // information is not there at the time the page is built.
  _version = new QLabel(info ? info->version + QLatin1Char(':') + info->buildNumber : QString());
  _version->setTextFormat(Qt::PlainText);
  _version->setStyleSheet(QStringLiteral("color: ") + cssRgba(kBlueGrey) + QLatin1Char(';'));
  row->addWidget(_back);
  row->addStretch(1);
  row->addWidget(_version);
  return w;
}

std::pair<AdminButtonGridW*, int> TestPage::button(const QString& label, int nth) const {
  for (AdminButtonGridW* grid : _grids) {
    for (int i = 0; i < grid->buttons().size(); ++i) {
      if (grid->buttons()[i].label == label && nth-- == 0) return {grid, i};
    }
  }
  // The null grid is what callers have to test; the index has no meaning then.
  return {nullptr, -1};
}

// True tells that the button was found and activated, not that its action worked; actions that
// await may still be running when this returns.
bool TestPage::press(const QString& label, int nth) const {
  const auto [grid, index] = button(label, nth);
  if (!grid) return false;
  grid->activate(index);
  return true;
}

QStringList TestPage::labels() const {
  QStringList all;
  for (const AdminButtonGridW* grid : _grids) {
    for (const AdminButtonGridW::Button& b : grid->buttons()) all.append(b.label);
  }
  return all;
}

// Actions that finish at once capture this, while the coroutines get the guarded pointer, because
// the page may be deleted during their waits. A new action that awaits should follow the second
// form. The trailing true of a row colors its labels orange.
QList<TestPage::Row> TestPage::_rows() {
  const QPointer<TestPage> self = this;
  // An empty function marks a button that has no action.
  const Action none;
  // Keeps only the pointer to the command's text, so it may be given string literals but not
  // temporary strings.
  const auto debug = [](const char* command) {
    return [command] { _debugCommand(QString::fromLatin1(command)); };
  };
  return {
      {{"log", "event log", "???"},
       {[this] { _push(QStringLiteral("/LogViewerPage")); },
        [this] { _push(QStringLiteral("/EventsViewerPage")); }, none}},
      {{"reset app", "seed", "dev mode"},
       {[self] { _resetApp(self); },
        [] {
          GlobalUIAlert::showWarning(QStringLiteral("Seeded DB for Test"), 10s);
          _debugCommand(QStringLiteral("seed"));
        },
        [self] { _devMode(self); }}},
      {{"UI alias", "print", "printBG"},
       {[this] { _uiAlias(); }, [this] { _print(); },
        [] {
          _debugCommand(QStringLiteral("myselfdata"));
          _debugCommand(QStringLiteral("log_channels"));
        }}},
      {{"p-rpool", "p-relays", "p-chans"},
       {debug("log_relay_pools"), debug("log_relays"), debug("log_channels")}},
      {{"+msg 11", "101", "1001"},
       {[this] { _burst(11, QStringLiteral("button22() send 11 messages...")); },
        [this] { _burst(101, QStringLiteral("button23() send 101 messages...")); },
        [this] { _burst(1001, QStringLiteral("button24() send 1001 messages...")); }}},
      {{"+lifecycle", "verify purge", "???"},
       {[self] { _lifecycle(self); }, [self] { _verifyPurge(self); }, none},
       true},
      {{"me", "others", "show chd"},
       {[this] { _me(); }, [] { log()->fatal(QStringLiteral("[TEST] show others")); },
        [this] { _showChd(); }}},
      {{"intro-d", "alias-d", "???"},
       {[this] {
          log()->warning(QStringLiteral("[TEST] init Relays"));
          IntroWizardDialog::show(this);
        },
        [self] { _integrityCheck(self); }, none}},
      {{"check msg", "send-a", "fix"},
       {none, debug("test_send_alias_response"), debug("fix_channel_dbid_counter")}},
      {{"invite-d1", "invite-d2", "chglog"},
       {[self] { _inviteFetches(self); }, [self] { _inviteConfirmation(self); },
        [self] { _changeLog(self); }}},
      {{"notify", "send-r", "alert-1"},
       {[] { _testAlerts(); }, [this] { _sendReactions(); },
        [] { GlobalUIAlert::showSuccess(QStringLiteral("Alert system OK ✓"), 3s); }}},
      {{"deep-c", "deep-i", "FCM refresh"},
       {[this] { _deepLinkChannel(); }, [this] { _deepLinkInvite(); },
        [self] { _fcmRefresh(self); }}},
      {{"attach-p", "alert-all", "???"},
       {[this] { _push(kProgressRoute); }, [] { _testAlerts(); }, none},
       true},
      {{"sync-sp", "msg-queue", "msg-fail"},
       {[self] { _syncSimulation(self); }, [self] { _messageState(self, false); },
        [self] { _messageState(self, true); }},
       true},
  };
}

// ---- actions that act at once

void TestPage::_push(const QString& route) {
  Navigator* navigator = Navigator::of(this);
  if (!navigator) return;
  // An unknown route is thrown by the navigator; caught here, it costs a log line and the page
  // stays as it was.
  try {
    navigator->pushNamed(route);
  } catch (const UnknownRouteError& e) {
    log()->error(QStringLiteral("[TEST] no page under ") + route + QStringLiteral(": ") +
                 QString::fromUtf8(e.what()));
  }
}

void TestPage::_debugCommand(const QString& command) {
  // The task is dropped, so the button returns at once and the command's outcome shows only in the
  // log.
  runDebugCommand({{QStringLiteral("command"), command}});
}

void TestPage::_burst(int count, const QString& line) {
  log()->info(QStringLiteral("[TEST] ") + line);
  AppState& state = AppState::instance();
  // The simulator is given the channels the store has now before each burst, so channels that came
  // or went since the last press are taken into account.
  state.relaySimulator->init(state.connectionStateUI.channelStates);
  state.relaySimulator->burst(count);
}

void TestPage::_print() {
  ConnectionStateUI& store = AppState::instance().connectionStateUI;
  log()->info(QStringLiteral("[TEST] print all relay pools"));
  for (const auto& pool : store.relayPools()) {
    log()->info(QStringLiteral("[TEST] relayPool: ") + pool->toString());
  }
  log()->info(QStringLiteral("[TEST] print all relays"));
  for (const auto& relay : store.relayStates()) {
    log()->info(QStringLiteral("[TEST] relay: ") + relay->toString());
  }
  log()->info(QStringLiteral("[TEST] print all channels"));
  for (const auto& channel : store.channelStates) {
    log()->info(QStringLiteral("[TEST] channel: ") + channel->toString());
  }
}

void TestPage::_me() {
  log()->fatal(QStringLiteral("[TEST] show me"));
  const std::optional<MyselfData>& myself = AppState::instance().myself;
  // Without a profile the word null is logged and the function ends, since the lines below
  // dereference the optional.
  if (!myself) {
    log()->fatal(QStringLiteral("[TEST] null"));
    return;
  }
  log()->fatal(QStringLiteral("[TEST] ") + myself->toString());
  // A local map, so removing the key from it leaves the app's own profile untouched. It has to
  // happen before the JSON is made.
  QVariantMap map = myself->toMap();
  map.remove(QStringLiteral("fcmToken"));  // a device credential
  log()->fatal(QStringLiteral("[TEST] JSON:") +
               QString::fromUtf8(QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact)));
}

void TestPage::_showChd() {
  log()->info(QStringLiteral("[TEST] button17 pressed... fcmToken: null"));
  for (const auto& pool : AppState::instance().connectionStateUI.relayPools()) {
    log()->info(QStringLiteral("[TEST] relayPool: ") + pool->toString());
  }
}

// Hands three alias updates straight to the UI procedure without asking the worker. The channel
// and the member ids are fixed made-up values.
void TestPage::_uiAlias() {
  log()->info(QStringLiteral("[TEST] Alias Update Tests"));
  const std::pair<const char*, const char*> updates[] = {{"some-uuid-1234", "big new alias"},
                                                         {"some-uuid-1235", "ooff art ted"},
                                                         {"some-uuid-1236", "the last alias"}};
  for (const auto& [uuid, alias] : updates) {
    UISomebodyAliasUpdateCmd cmd;
    cmd.id = 0;
    cmd.channelDbid = 3;
    cmd.uuid = QString::fromLatin1(uuid);
    cmd.newAlias = QString::fromLatin1(alias);
    cmd.aliasResponse = true;
    AppActionsUI::procSomebodyAliasUpdate(cmd);
  }
}

void TestPage::_sendReactions() {
  log()->info(QStringLiteral("[TEST] Reaction Tests"));
  for (const QString& emoji : {QStringLiteral("💋"), QStringLiteral("💕"), QStringLiteral("💯")}) {
    UIChannelReactionCmd cmd;
    cmd.id = 0;
    cmd.channel = 3;
    // The clock is read again for each emoji, so the three reactions may carry different targets.
    cmd.target = UiRuntime::clock().nowMs();
    cmd.emoji = emoji;
    cmd.user = kFixedReactionMember;
    cmd.added = true;
    AppActionsUI::procUIChannelReaction(cmd);
  }
}

// Raises its alerts one after another without waiting for any to close, which also exercises how
// several are handled together. The last has a long text to show how wrapping looks. Both "notify"
// and "alert-all" run this.
void TestPage::_testAlerts() {
  log()->warning(QStringLiteral("[TEST] showing global alerts"));
  GlobalUIAlert::showWarning(QStringLiteral("This is a warning alert"), 1s);
  GlobalUIAlert::showInfo(QStringLiteral("This is an info alert"), 1s);
  GlobalUIAlert::showError(QStringLiteral("This is an error alert"), 1s);
  GlobalUIAlert::showSuccess(QStringLiteral("This is a success alert"), 1s);
  GlobalUIAlert::showSuccess(
      QStringLiteral("This is a success alert. This is a success alert. This is a success alert. "
                     "This is a success alert"),
      1s);
}

void TestPage::_deepLinkChannel() {
  // The test chat-space ids belong to a deployment: only the data directory's seed file has them.
  const SeedTestConfig config = SeedTestConfig::load(AppState::instance().dataDir);
  // Covers a seed file without the section as well as one with an empty list, so first() below has
  // an element to return.
  if (!config.channelIds || config.channelIds->isEmpty()) {
    log()->warning(QStringLiteral(
        "[TEST] deep-c: no test chat-space id configured (the \"test\" section of seed.json)"));
    return;
  }
  DeepLinkArgsData data;
  data.channelId = config.channelIds->first();
  log()->info(QStringLiteral("[TEST] deep link to channel ") + channelIdForLog(data.channelId));
  DeepLinkHandler::handle(data, this);
}

void TestPage::_deepLinkInvite() {
  DeepLinkArgsData data;
  // Sets the invite code and leaves the channel id alone; the handler is the same one that
  // _deepLinkChannel calls.
  data.inviteCode = kDeepLinkInvite;
  log()->info(QStringLiteral("[TEST] deep link to invite ") + inviteCodeForLog(data.inviteCode));
  DeepLinkHandler::handle(data, this);
}

// ---- actions that await

QCoro::Task<> TestPage::_resetApp(QPointer<TestPage> self) {
  const bool yes = co_await StdWidgetz::showNoYesDialog(
      self, QStringLiteral("Delete all data and restart app?"), QStringLiteral("Keep"),
      QStringLiteral("Reset App"), QStringLiteral("Delete"));
  // Nothing has been touched up to here, so a refusal or a page closed under the dialog simply
  // ends the action.
  if (!self || !yes) co_return;
  // Stays false both when the worker reports failure and when the request throws, so the two share
  // one way out below.
  bool ok = false;
  try {
    ok = co_await proc()->resetApp();
    if (!ok) log()->error(QStringLiteral("[TEST] resetApp: the worker reported failure"));
  } catch (const std::exception& e) {
    log()->error(QStringLiteral("[TEST] resetApp error: ") + errorText(e));
  }
  if (!ok) {
    // Nothing was deleted: the app runs on.
    GlobalUIAlert::showError(QStringLiteral("App reset failed"));
    co_return;
  }
  // From here the data is gone: the program ends whether or not the page stays.
  GlobalUIAlert::showWarning(QStringLiteral("App reset successfully, Terminating App NOW!"), 5s);
  // Leaves the warning on screen for its five seconds before the program ends.
  co_await uiDelay(5s);
  // Fetches the bridge again instead of calling proc(): it may have gone during the delay, and
  // that must not throw here. A failing close is logged and quit is still reached.
  if (std::shared_ptr<WorkerBridge> bridge = AppState::instance().proc) {
    try {
      co_await bridge->close();
    } catch (const std::exception& e) {
      log()->error(QStringLiteral("[TEST] resetApp: worker close failed: ") + errorText(e));
    }
  }
  AppState::instance().quit(0);
}

// Turns the mode over in the UI state first, then tells the worker, and lets two relay settings
// follow the same value in memory and in storage. Starting with the mode off, on is true, and
// showRelayAlerts and showRelayTotalCount become true with it.
QCoro::Task<> TestPage::_devMode(QPointer<TestPage> self) {
  AppState& state = AppState::instance();
  const bool on = !state.settingsState.isDeveloperMode;
  log()->warning(QStringLiteral("[TEST] set developer mode: ") + flag(on));
  state.settingsState.isDeveloperMode = on;
  try {
    co_await proc()->setDeveloperMode(on);
    if (!self) co_return;
    // Looks the settings up after the wait and only while the page is there, then stores the same
    // two keys it has changed in memory.
    UserSettingsData& settings = AppState::instance().settingsState.userSettings;
    settings.showRelayAlerts = on;
    settings.showRelayTotalCount = on;
    co_await proc()->storeUserSettings(
        {{QStringLiteral("showRelayAlerts"), on}, {QStringLiteral("showRelayTotalCount"), on}});
  } catch (const std::exception& e) {
    log()->error(QStringLiteral("[TEST] set developer mode failed: ") + errorText(e));
  }
  if (!self) co_return;
  GlobalUIAlert::showInfo(QStringLiteral("Developer mode set to ") + flag(on), 2s);
}

QCoro::Task<> TestPage::_lifecycle(QPointer<TestPage> self) {
  // The shared pointer is taken once, so the request stays with this channel even if the user
  // opens another one during the wait.
  const std::shared_ptr<ChannelStateUI> channel = AppState::instance().currentChannel;
  if (!channel) {
    GlobalUIAlert::showError(QStringLiteral("Open a channel first, then run lifecycle injection"));
    co_return;
  }
  log()->info(QStringLiteral("[TEST] injectTestMessages for channel ") +
              QString::number(channel->dbid));
  const bool ok = co_await awaitDebugCommand({{QStringLiteral("command"), "injectTestMessages"},
                                              {QStringLiteral("channelId"), channel->dbid}});
  // Only the report depends on the page; the messages have been asked for either way.
  if (!self) co_return;
  if (ok) {
    GlobalUIAlert::showSuccess(QStringLiteral("Lifecycle test messages injected"));
  } else {
    GlobalUIAlert::showError(QStringLiteral("Failed to inject lifecycle test messages"));
  }
}

QCoro::Task<> TestPage::_verifyPurge(QPointer<TestPage> self) {
  const std::shared_ptr<ChannelStateUI> channel = AppState::instance().currentChannel;
  if (!channel) {
    GlobalUIAlert::showError(QStringLiteral("Open a channel first, then run purge verification"));
    co_return;
  }
  // False stands for two things, buckets that are not empty and a request that failed, since
  // awaitDebugCommand turns an exception into false.
  const bool ok = co_await awaitDebugCommand({{QStringLiteral("command"), "verifyChannelPurge"},
                                              {QStringLiteral("channelId"), channel->dbid}});
  if (!self) co_return;
  if (ok) {
    GlobalUIAlert::showSuccess(
        QStringLiteral("Purge verification passed (all channel buckets are empty)"));
  } else {
    GlobalUIAlert::showWarning(
        QStringLiteral("Purge verification failed. Check [PVERIFY] log line for residual counts"));
  }
}

// Runs from the button labelled "alias-d" and checks that the channel's messages carry an unbroken
// run of burst numbers. It asks for older messages if too few are loaded, then compares downwards
// from kIntegrityTarget. Results go to the log only.
QCoro::Task<> TestPage::_integrityCheck(QPointer<TestPage> self) {
  constexpr qint64 kDbid = 4;
  const std::shared_ptr<ChannelStateUI> channel =
      AppState::instance().connectionStateUI.getChannelByDbid(kDbid);
  if (!channel) {
    log()->error(QStringLiteral("[TEST] button6() channel not found:  channelDbid: ") +
                 QString::number(kDbid));
    co_return;
  }
  const QString name = peerTextForLog(channel->name());
  qsizetype count = channel->messages()->size();
  log()->info(QStringLiteral("[TEST] 1 num messages to check: ") + QString::number(count) +
              QStringLiteral(" ") + name);
  if (count < kIntegrityTarget) {
    // Asks just for the shortfall: with 40 messages loaded that is kIntegrityTarget - 40. The call
    // is not awaited, so a fixed delay gives the messages time to arrive.
    AppActionsUI::getPrevMsgs(kDbid, kIntegrityTarget - count);
    co_await uiDelay(5s);
    if (!self) co_return;
    count = channel->messages()->size();
    log()->info(QStringLiteral("[TEST] 2 num messages to check: ") + QString::number(count) +
                QStringLiteral(" ") + name);
  }
  // Taken after the wait, so that it is the list as it stands now; the shared pointer holds on to
  // it during the loop.
  const std::shared_ptr<ChannelStateUI::MessageList> messages = channel->messages();
  // Index 0 is expected to carry kIntegrityTarget, index 1 one less, and so on down to
  // kIntegrityLast or the end of the list. The first message with another number ends the check.
  for (int expected = kIntegrityTarget, i = 0; expected >= kIntegrityLast && i < messages->size();
       --expected, ++i) {
    const QString& text = messages->at(i)->msgData.content;
    if (!carriesNumber(text, expected)) {
      log()->error(QStringLiteral("[TEST] button6() message integrity check FAILED for msgSeq: ") +
                   QString::number(expected));
      log()->error(QStringLiteral("[TEST] ") + peerTextForLog(text));
      co_return;
    }
  }
  log()->info(QStringLiteral("[TEST] message integrity check COMPLETE for channel: ") + name);
}

QCoro::Task<> TestPage::_inviteFetches(QPointer<TestPage> self) {
  std::optional<InviteLoadingData> outcome;
  auto last = std::make_shared<InviteFetch>();
  for (const QString& code : kInviteCodes) {
    // Each code gets a fresh holder; with a shared one, a second fetch that brings no channel
    // could be logged with the first one's.
    auto offered = std::make_shared<std::shared_ptr<ChannelStateUI>>();
    InviteLoader fetch = sharedChannelLoader(code, offered);
    log()->info(QStringLiteral("[TEST] invite loading dialog for ") +
                inviteCodeForLog(std::optional<QString>(code)));
    // The lambda is not a coroutine itself: it passes copies to fetchAndLog, whose frame owns
    // them, so the fetch can go on after the dialog has dropped the lambda. The dialogs come one
    // after the other, as each is awaited.
    outcome = co_await showInviteLoadingDialog(
        self, [fetch, offered, last] { return fetchAndLog(fetch, offered, last); });
    if (!self) co_return;
  }
  // Each round overwrites outcome and last, so these lines describe the final code only; the
  // earlier fetch was logged by fetchAndLog.
  log()->info(QStringLiteral("[TEST] Invite Loading Dialog Result: ") + inviteLoadingText(outcome));
  log()->info(QStringLiteral("[TEST] SharePkgResult: ") + toString(last->result));
  log()->info(QStringLiteral("[TEST] New ChannelStateUI: ") + channelForLog(last->channel));
}

QCoro::Task<> TestPage::_inviteConfirmation(QPointer<TestPage> self) {
  log()->info(QStringLiteral("[TEST] show invite confirmation page"));
  const QList<std::shared_ptr<ChannelStateUI>>& all =
      AppState::instance().connectionStateUI.channelStates;
  if (all.isEmpty()) {
    GlobalUIAlert::showError(QStringLiteral("No channels available for testing"));
    co_return;
  }
  Navigator* navigator = Navigator::of(self);
  if (!navigator) co_return;
  // A copy of the pointer, because all refers to the store's live list, which may change while the
  // confirmation page is open.
  std::shared_ptr<ChannelStateUI> channel = all.first();
  const QVariant result = co_await navigator->push(std::make_unique<PageRoute>(
      QString(), QVariant(), [channel] { return new InviteConfirmationPage(channel, false); }));
  if (!self) co_return;
  // A route popped without a result gives an invalid QVariant, which becomes an empty optional
  // here instead of being read as enum value 0.
  const std::optional<InviteConfirmationResult> chosen =
      result.isValid() ? std::optional(static_cast<InviteConfirmationResult>(result.toInt()))
                       : std::nullopt;
  log()->info(QStringLiteral("[TEST] InviteConfirmationPage result: ") +
              (chosen ? QString::fromLatin1(toString(*chosen)) : QStringLiteral("null")));
  // An empty optional equals neither value, so going back without choosing falls through to the
  // last branch.
  if (chosen == InviteConfirmationResult::joined) {
    GlobalUIAlert::showSuccess(QStringLiteral("User joined the channel!"));
  } else if (chosen == InviteConfirmationResult::declined) {
    GlobalUIAlert::showWarning(QStringLiteral("User declined the invite"));
  } else {
    GlobalUIAlert::showInfo(QStringLiteral("User went back without action"));
  }
}

QCoro::Task<> TestPage::_changeLog(QPointer<TestPage> self) {
  log()->info(QStringLiteral("[TEST] show changelog popup"));
  // The answer is awaited but not used.
  co_await ChangeLogDialog::shouldShowChangeLog();
  if (!self) co_return;
  // Shown whether or not it is due: the button is there to look at it.
  co_await ChangeLogDialog::show(self);
}

QCoro::Task<> TestPage::_fcmRefresh(QPointer<TestPage> self) {
  log()->info(QStringLiteral("[TEST] FCM Force Refresh - starting..."));
  GlobalUIAlert::showWarning(QStringLiteral("Forcing FCM token refresh..."), 2s);
  log()->info(QStringLiteral("[TEST] Old token: null"));
  const std::optional<QString> token = co_await FCM::forceRefreshToken();
  if (!self) co_return;
  // Only the failure is announced; a returned token is not written to the log here.
  if (!token) {
    log()->error(QStringLiteral("[TEST] FCM refresh failed - no token returned"));
    GlobalUIAlert::showError(QStringLiteral("FCM refresh failed!"), 3s);
  }
}

QCoro::Task<> TestPage::_syncSimulation(QPointer<TestPage> self) {
  AppState& state = AppState::instance();
  // A copy of the keys, so the relays marked now are the same ones cleared later, even if some
  // disconnect in between.
  QList<qint64> online = state.connectionStateUI.relayStateOnMap.keys();
  if (online.isEmpty()) {
    GlobalUIAlert::showError(QStringLiteral("Connect to at least one relay first"));
    co_return;
  }
  // Sorted so that the relays are marked and cleared in ascending order of dbid.
  std::sort(online.begin(), online.end());
  GlobalUIAlert::showInfo(QStringLiteral("Simulating relay sync (5s)..."), 2s);
  for (const qint64 dbid : online) {
    // Gives each relay a different count that is easy to recognise: dbid 3 gets 45.
    const qint64 total = 42 + dbid;
    log()->info(QStringLiteral("[AAUI] procRelaySyncStart()  relayDbid: ") + QString::number(dbid) +
                QStringLiteral(", totalMsgCount: ") + QString::number(total));
    state.syncingRelays.insert(dbid, total);
    // Notifies per relay, so the display is told of each change as it happens.
    state.appStateNotify->notify();
  }
  co_await uiDelay(5s);
  // The spinners stop even when the page has gone.
  if (!AppState::exists()) co_return;
  // The app state is looked up again after the delay, once it is known to exist, instead of using
  // the reference from before.
  AppState& after = AppState::instance();
  for (const qint64 dbid : online) {
    log()->info(QStringLiteral("[AAUI] procRelaySyncDone()  relayDbid: ") + QString::number(dbid));
    after.syncingRelays.remove(dbid);
    after.appStateNotify->notify();
  }
  if (!self) co_return;
  GlobalUIAlert::showSuccess(QStringLiteral("Relay sync simulation complete"));
}

// Shows one of the user's own messages as queued or failed for three seconds, then as sent. Only
// the message object in memory is changed; nothing is sent or stored here.
QCoro::Task<> TestPage::_messageState(QPointer<TestPage> self, bool failed) {
  const std::shared_ptr<ChannelStateUI> channel = AppState::instance().currentChannel;
  if (!channel) {
    GlobalUIAlert::showError(QStringLiteral("Navigate into a chat channel before testing"));
    co_return;
  }
  std::shared_ptr<MsgDataUI> own;
  for (const auto& m : *channel->messages()) {
    // Takes the first own message from the front of the list. The copied pointer keeps the message
    // alive through the delay, whatever happens to the list.
    if (m->me) {
      own = m;
      break;
    }
  }
  if (!own) {
    GlobalUIAlert::showError(QStringLiteral(
        "Send a message in this channel first — need at least one of your own messages"));
    co_return;
  }
  // Both flags are set, so the state does not depend on what the message had before: unsent
  // without failure is the queued case, unsent with failure the failed one.
  own->isSent = false;
  own->sendFailed = failed;
  AppActionsUI::notifyUI(channel, true);
  GlobalUIAlert::showInfo(failed ? QStringLiteral("Message set to failed (3s)...")
                                 : QStringLiteral("Message set to queued (3s)..."),
                          2s);
  co_await uiDelay(3s);
  // The message shows as sent again even when the page has gone.
  own->isSent = true;
  own->sendFailed = false;
  // The channel pointer held since the start is used again, so the notice concerns the same
  // channel even if another has been opened meanwhile.
  AppActionsUI::notifyUI(channel, true);
  if (!self) co_return;
  GlobalUIAlert::showSuccess(QStringLiteral("Message restored to sent"));
}

}  // namespace tzm
