/*
 * Lays out a row of chat columns, as many as the window width allows, with a header and a content
 * widget for each, and can put another view such as the settings or the wizard over the last one.
 * The columns live in the app state and outlast the page; list mode, the last column's view, the
 * pending invite and the slots on screen belong to the page. Handlers change that state and then
 * call redraw(), which builds new slots, compares them with the old ones and keeps what can stay.
 * On the first show the column count is synced, saved chat spaces are restored, empty columns are
 * filled and the result is saved. Many callbacks from child widgets wait for a zero timer, because
 * the redraw they cause takes down the widget that raised them.
 */
#include "tessamir/pagez/chat_responsive_page.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/chat_widget_controller.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/channelz/app_links_state.h"
#include "tessamir/channelz/channel_creation_wizard_dialog.h"
#include "tessamir/channelz/channel_selector_dropdown_w.h"
#include "tessamir/channelz/channel_spaces_column_w.h"
#include "tessamir/channelz/invite_confirmation_page.h"
#include "tessamir/channelz/invite_loading_dialog.h"
#include "tessamir/channelz/smart_channel_sorter.h"
#include "tessamir/dialogs/intro_wizard_dialog.h"
#include "tessamir/relayz/relay_list_page.h"
#include "tessamir/relayz/relay_sync_spinner_w.h"
#include "tessamir/theme/chat_columns.h"
#include "tessamir/ui_utilz/app_init_prefs.h"
#include "tessamir/ui_utilz/media_query.h"
#include "tessamir/ui_utilz/page_context.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir/widget_chatz/chat_widget.h"
#include "tessamir/widgetz/desktop_aware_app_bar.h"
#include "tessamir/widgetz/desktop_title_alert_w.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/list_scroll_controller.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

using namespace std::chrono_literals;

namespace {

LoggerPtr log() {
  return Zlog::log();
}

QString flag(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

AppState& state() {
  return AppState::instance();
}

// A column's header: the drag handle carries the column number; the whole header takes another
// column's number from this page and swaps the two.
class ColumnHeader final : public QFrame {
 public:
  ColumnHeader(ChatResponsivePage* page, int column) : _page(page), _column(column) {
    setObjectName(QStringLiteral("columnHeader"));
    setAcceptDrops(true);
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    setFixedHeight(48);
  }
  // The label is created with the header as its parent, so it can be handed over only after
  // construction. Without a handle no press is recorded and no drag can start.
  void setHandle(QLabel* handle) { _handle = handle; }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // A press counts only inside the handle; one elsewhere leaves _pressAt empty, and the later
    // moves are then ignored. Both the event position and the handle's geometry are in header
    // coordinates.
    if (_handle && _handle->geometry().contains(event->position().toPoint())) {
      _pressAt = event->position().toPoint();
    }
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    // The distance is the horizontal plus the vertical movement. With a start distance of 10, a
    // move of 6 right and 3 down gives 9 and is still a click, while 6 and 4 give 10 and start the
    // drag.
    if (!_pressAt || (event->position().toPoint() - *_pressAt).manhattanLength() <
                         QApplication::startDragDistance()) {
      return;
    }
    // Cleared before exec(), which returns only once the drag has ended. The release then ends the
    // drag instead of reaching mouseReleaseEvent, so a press left set would let the next move
    // start a second drag.
    _pressAt.reset();
    auto* drag = new QDrag(this);
    drag->setMimeData(_page->columnDragData(_column));
    drag->setPixmap(grab(QRect(0, 0, std::min(200, width()), height())));
    // exec() runs an event loop in which a redraw may delete this header and its label. The
    // guarded pointer turns null in that case, so after exec() only this local is consulted and no
    // member is read.
    QPointer<QLabel> handle = _handle;
    if (handle) handle->setEnabled(false);  // drawn faded while it is dragged
    drag->exec(Qt::MoveAction);
    if (handle) handle->setEnabled(true);
  }
  void mouseReleaseEvent(QMouseEvent*) override { _pressAt.reset(); }
  void dragEnterEvent(QDragEnterEvent* event) override {
    // Data from elsewhere, a column number out of range and the header's own column leave the
    // event unaccepted, so no border appears and no drop follows.
    const std::optional<int> dragged = _page->droppedColumn(event->mimeData());
    if (!dragged || *dragged == _column) return;
    event->acceptProposedAction();
    setHovered(true);
  }
  void dragLeaveEvent(QDragLeaveEvent*) override { setHovered(false); }
  void dropEvent(QDropEvent* event) override {
    setHovered(false);
    if (_page && _page->dropColumnOn(event->mimeData(), _column)) event->acceptProposedAction();
  }

 private:
  void setHovered(bool hovered) {
    const QColor primary = KitTheme::color(ColorRole::primary);
    // The selector names the header, so the border does not spread to the label and the selector
    // inside it. HexArgb keeps the colour's alpha, and an empty sheet takes the border away again.
    setStyleSheet(hovered ? QStringLiteral("#columnHeader { border: 2px solid %1; }")
                                .arg(primary.name(QColor::HexArgb))
                          : QString());
  }

  QPointer<ChatResponsivePage> _page;
  int _column;
  QPointer<QLabel> _handle;
  // Holds a value between a press on the handle and either the release or the start of the drag.
  std::optional<QPoint> _pressAt;
};

}  // namespace

QString toString(_LastColumnView view) {
  // Indexed by the enum's numeric value, so the order here must match _LastColumnView and a new
  // view needs its name at the same position. The names must also differ from each other, because
  // buildContent() uses them in the key that tells one view from another.
  static const char* const names[] = {"chat",     "wizard",       "inviteConfirmation",
                                      "relays",   "settings",     "chatProfiles",
                                      "introWizard", "testPage"};
  return QStringLiteral("_LastColumnView.") +
         QString::fromLatin1(names[static_cast<int>(view)]);
}

// The token is random for each page, so droppedColumn() can tell this page's own drags from those
// of another page. The lock button and both row layouts have to exist before the redraw() at the
// end, which uses them.
ChatResponsivePage::ChatResponsivePage(QWidget* parent)
    : QWidget(parent), _dragToken(QUuid::createUuid().toByteArray(QUuid::WithoutBraces)) {
  setAutoFillBackground(true);
  log()->info(QStringLiteral("[CRP] initState"));
  _lock = DesktopAwareAppBar::actionButton(MaterialGlyph::pushPin,
                                           QStringLiteral("Columns unlocked (auto-expand)"));
  _lock->setCheckable(true);
  connect(_lock, &QToolButton::clicked, this, [this] { _toggleColumnGrowthLock(); });
  _add = DesktopAwareAppBar::actionButton(MaterialGlyph::add, QStringLiteral("Add Chat Space"));
  connect(_add, &QToolButton::clicked, this, [this] { _showWizardInLastColumn(); });
  _relays = DesktopAwareAppBar::actionButton(MaterialGlyph::cloud, QStringLiteral("Relays"));
  connect(_relays, &QToolButton::clicked, this,
          [this] { _toggleLastColumnView(_LastColumnView::relays); });
  _settings = DesktopAwareAppBar::actionButton(MaterialGlyph::settings, QStringLiteral("Settings"));
  connect(_settings, &QToolButton::clicked, this,
          [this] { _toggleLastColumnView(_LastColumnView::settings); });
  auto* bar = new DesktopAwareAppBar(new DesktopTitleAlertW(),
                                     {new RelaySyncSpinnerW(), _lock, _add, _relays, _settings},
                                     this);

  _headerRow = new QWidget(this);
  _headerRow->setObjectName(QStringLiteral("columnHeaders"));
  _headerLayout = new QHBoxLayout(_headerRow);
  _headerLayout->setContentsMargins(0, 0, 0, 0);
  // The one pixel gap between headers matches the one pixel divider that redraw() puts between
  // contents, where the spacing is 0. Changing one without the other shifts headers against their
  // columns.
  _headerLayout->setSpacing(1);
  _contentRow = new QWidget(this);
  _contentLayout = new QHBoxLayout(_contentRow);
  _contentLayout->setContentsMargins(0, 0, 0, 0);
  _contentLayout->setSpacing(0);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(_headerRow);
  layout->addWidget(_contentRow, 1);

  if (AppState::exists()) {
    connect(state().appStateNotify.get(), &ChangeNotifier::changed, this,
            &ChatResponsivePage::redraw);
  }
  redraw();
}

ChatResponsivePage::~ChatResponsivePage() {
  log()->info(QStringLiteral("[CRP] dispose"));
  // The chat views' lists read their scroll controllers (children of this page) until they go.
  qDeleteAll(findChildren<ChatWidgetState*>());
}

void ChatResponsivePage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show sets up the columns; hiding and showing the page again must not repeat the
  // restore over what the user has chosen since.
  if (!_isFirstDependencies) return;
  _isFirstDependencies = false;
  _syncColumnsTo(_columnsTheWindowGives(), true);
  // A link that came before start-up ended would otherwise wait for the next resume.
  uiSingleShot(std::chrono::milliseconds(0), this,
               [this] { AppLinksState::instance().handleDeepLink(this); });
}

// Falls back to the page's own width when there is no media query data for it.
double ChatResponsivePage::windowWidth() const {
  const std::optional<MediaQueryData> data = MediaQuery::of(this);
  return data ? data->size.width() : width();
}

int ChatResponsivePage::_columnCount() const {
  return static_cast<int>(state().chatColumns.size());
}

int ChatResponsivePage::_columnsTheWindowGives() const {
  return _effectiveTargetColumnCount(calculateChatColumns(windowWidth()));
}

// The lock stops growth but not shrinking. Locked at 2 columns, a window wide enough for 4 keeps 2
// and one that fits 1 gives 1. The cap is the current count, so widening the window again then
// stays at 1 until the lock is released.
int ChatResponsivePage::_effectiveTargetColumnCount(int computed) const {
  return _isColumnGrowthLocked ? std::min(computed, _columnCount()) : computed;
}

// Adds and removes columns at the right end, so those further left keep their state. The redraw
// shows the new count at once, while the filling waits for the next turn of the event loop and so
// runs outside the show or resize event that led here.
void ChatResponsivePage::_syncColumnsTo(int target, bool isInitial) {
  log()->info(QStringLiteral("[CRP] Sync columns: ") + QString::number(_columnCount()) +
              QStringLiteral(" → ") + QString::number(target) + QStringLiteral(" (initial: ") +
              flag(isInitial) + QLatin1Char(')'));
  auto& columns = state().chatColumns;
  while (static_cast<int>(columns.size()) < target) {
    columns.push_back(std::make_shared<ChatColumnState>(static_cast<int>(columns.size())));
  }
  while (static_cast<int>(columns.size()) > target) columns.pop_back();
  redraw();
  // Until the first layout has restored the saved columns, it fills whatever the count is then:
  // a fill of its own would take the columns the restore has not reached yet.
  if (!isInitial && _restoringColumns) return;
  uiSingleShot(0ms, this, [this, isInitial] {
    if (!isMounted(this)) return;
    if (isInitial) {
      _restoreAndPopulateColumns();
    } else {
      _populateEmptyColumns();
    }
  });
}

// Returns the sorted chat spaces, with those that a column shows but the sorter left out put in
// front. For an order of A, B and columns showing X and Y, both left out, X goes in front first
// and then Y, giving Y, X, A, B. The second pass keeps the first entry for each uuid.
QList<ChatResponsivePage::ChannelPtr> ChatResponsivePage::_buildUniqueChannels() const {
  QList<ChannelPtr> order =
      SmartChannelSorter::getSortedChannels(ConnectionStateUI::instance().channelStates);
  for (const auto& column : state().chatColumns) {
    const ChannelPtr& channel = column->channel;
    if (!channel) continue;
    const bool listed = std::any_of(order.begin(), order.end(), [&](const ChannelPtr& c) {
      return c->uuid == channel->uuid;
    });
    if (!listed) order.prepend(channel);
  }
  QSet<QString> seen;
  QList<ChannelPtr> unique;
  for (const ChannelPtr& channel : order) {
    if (seen.contains(channel->uuid)) continue;
    seen.insert(channel->uuid);
    unique << channel;
  }
  return unique;
}

// Gives empty columns the next chat spaces that were not on show at the start. With columns A,
// empty, empty and the order A, B, C, A is passed over, B goes to column 1 and C to column 2. The
// position in the order only moves forward, so a candidate is looked at once.
QCoro::Task<> ChatResponsivePage::_populateEmptyColumns() {
  QPointer<ChatResponsivePage> self = this;
  const QList<ChannelPtr> order = _buildUniqueChannels();
  QSet<QString> shown;
  for (const auto& column : state().chatColumns) {
    if (column->channel) shown.insert(column->channel->uuid);
  }
  qsizetype next = 0;
  // The columns are read again at every step: they may change while a column's messages load.
  for (int i = 0; i < _columnCount(); ++i) {
    if (state().chatColumns[i]->channel) continue;
    ChannelPtr pick;
    while (next < order.size() && !pick) {
      const ChannelPtr& candidate = order[next++];
      if (!shown.contains(candidate->uuid)) pick = candidate;
    }
    // With no candidate left the remaining columns stay empty, but the sync, save and redraw below
    // still run for those that were filled.
    if (!pick) break;
    shown.insert(pick->uuid);
    log()->info(QStringLiteral("[CRP] Populating column ") + QString::number(i) +
                QStringLiteral(" with ") + peerTextForLog(pick->name()));
    state().setColumnChannel(i, pick);
    // Drawn before the wait, so the column shows its chat space while the messages are still
    // loading.
    redraw();
    co_await AppActionsUI::ensureChannelMessagesLoaded(pick);
    // The page may have been destroyed during the wait. After each co_await the guarded pointer
    // must be tested before any member is touched.
    if (!self) co_return;
  }
  AppActionsUI::syncActiveViewingChannels();
  _saveColumnChannels();
  redraw();
}

QCoro::Task<> ChatResponsivePage::_restoreAndPopulateColumns() {
  QPointer<ChatResponsivePage> self = this;
  // The window may have taken another size since the first sync (its size restored, or the
  // window manager's answer): the columns follow the size it has now.
  const int fits = _columnsTheWindowGives();
  // Here _restoringColumns is still set, so this sync changes the count and redraws without
  // scheduling a fill of its own, which would compete with the restore below.
  if (fits != _columnCount()) _syncColumnsTo(fits);
  AppInitPrefs& prefs = AppInitPrefs::instance();
  // Fingerprints of the saved chat spaces' uuids, "" for an empty column.
  const QStringList saved = prefs.getColumnChannelUuids();
  // Read before the waits on purpose: _populateEmptyColumns() saves when it ends, and at that
  // point the list columns have not been restored yet, so the stored indices would already be
  // overwritten.
  const QList<int> savedList = prefs.getColumnChatSpacesListIndices();
  log()->info(QStringLiteral("[CRP] Restoring saved channels: ") + saved.join(QStringLiteral(", ")));
  // The saved list can be longer or shorter than the present columns, and the count is read again
  // on each pass because it may change during a wait. A column that already has a chat space keeps
  // it.
  for (int i = 0; i < saved.size() && i < _columnCount(); ++i) {
    if (state().chatColumns[i]->channel || saved[i].isEmpty()) continue;
    ChannelPtr found;
    for (const ChannelPtr& channel : ConnectionStateUI::instance().channelStates) {
      // The preferences hold fingerprints, not uuids, so the match is made by fingerprinting the
      // uuid of each known chat space. If none matches, the column stays empty and is left to
      // _populateEmptyColumns().
      if (Zlog::fingerprint(channel->uuid) == saved[i]) {
        found = channel;
        break;
      }
    }
    if (!found) continue;
    log()->info(QStringLiteral("[CRP] Restored column ") + QString::number(i) +
                QStringLiteral(" → ") + peerTextForLog(found->name()));
    state().setColumnChannel(i, found);
    redraw();
    co_await AppActionsUI::ensureChannelMessagesLoaded(found);
    if (!self) co_return;
  }
  // Cleared before the fill, so that a resize from here on schedules its own fill for the columns
  // it adds.
  _restoringColumns = false;
  co_await _populateEmptyColumns();
  if (!self) co_return;
  _restoreColumnChatSpacesListState(savedList);
  // Saved at once, so a restart before the next change keeps the restored list columns.
  _saveColumnChannels();
}

void ChatResponsivePage::_restoreColumnChatSpacesListState(const QList<int>& saved) {
  _chatSpacesListColumns.clear();
  for (int column : saved) {
    // Indices that do not fit the present count are dropped: saved 0 and 3 with two columns gives
    // just 0.
    if (column >= 0 && column < _columnCount()) _chatSpacesListColumns.insert(column);
  }
  if (isMounted(this)) redraw();
}

void ChatResponsivePage::_saveColumnChannels() {
  // Columns laid out for a width the window no longer has are about to change: saving them
  // would put their count in place of the stored columns.
  const int fits = _columnsTheWindowGives();
  if (fits != _columnCount()) {
    log()->info(QStringLiteral("[CRP] Columns not saved: laid out for ") +
                QString::number(_columnCount()) + QStringLiteral(", the window gives ") +
                QString::number(fits));
    return;
  }
  AppInitPrefs& prefs = AppInitPrefs::instance();
  QStringList fingerprints;
  for (const auto& column : state().chatColumns) {
    fingerprints << (column->channel ? Zlog::fingerprint(column->channel->uuid) : QString());
  }
  // Saved columns beyond those that fit now stay for a wider window; one whose chat space a
  // column shows now is left to the next fill instead.
  const QStringList stored = prefs.getColumnChannelUuids();
  // Suppose a, b, c, d are stored and the two columns now show c and a. The list starts as c, a;
  // at position 2 the stored c is already present and becomes empty, and at position 3 d is kept,
  // giving c, a, empty, d.
  for (qsizetype i = fingerprints.size(); i < stored.size(); ++i) {
    fingerprints << (fingerprints.contains(stored[i]) ? QString() : stored[i]);
  }
  // The set has no fixed order; sorting makes the same set of columns give the same stored list.
  QList<int> listColumns(_chatSpacesListColumns.begin(), _chatSpacesListColumns.end());
  std::sort(listColumns.begin(), listColumns.end());
  prefs.setColumnChannelUuids(fingerprints);
  prefs.setColumnChatSpacesListIndices(listColumns);
}

void ChatResponsivePage::onSizeChanged(QSize size) {
  // Resizes that leave the column count unchanged end here, so dragging the window edge does not
  // rebuild the columns at every step.
  const int target = _effectiveTargetColumnCount(calculateChatColumns(size.width()));
  if (target != _columnCount()) _syncColumnsTo(target);
}

// Handles the choice in a column's own header. A null channel empties the column; in either case
// the column leaves list mode, since otherwise the list would go on covering the chosen chat.
void ChatResponsivePage::_onChannelSelected(int column, ChannelPtr channel) {
  _chatSpacesListColumns.remove(column);
  if (!channel) {
    state().clearColumn(column);
    AppActionsUI::syncActiveViewingChannels();
  } else {
    state().currentChannel = channel;
    state().setColumnChannel(column, channel);
    AppActionsUI::ensureChannelMessagesLoaded(channel);
    AppActionsUI::syncActiveViewingChannels();
    // Another view in the last column takes precedence over its chat in buildContent(), so it has
    // to be closed for the chosen chat space to appear.
    if (column == _columnCount() - 1 && _lastColumnView != _LastColumnView::chat) {
      _lastColumnView = _LastColumnView::chat;
    }
  }
  _saveColumnChannels();
  redraw();
}

// Prefers the right neighbour, then the left, then the column itself. With three columns, 0 gives
// 1, 1 gives 2 and 2 gives 1; a single column gives 0.
int ChatResponsivePage::_neighborColumnForSelection(int column) const {
  if (column + 1 < _columnCount()) return column + 1;
  if (column - 1 >= 0) return column - 1;
  return column;
}

// A choice made in a list column opens in its neighbour, and the list column stays in list mode,
// ready for the next choice.
void ChatResponsivePage::_onChannelSelectedFromColumnList(int column, ChannelPtr channel) {
  const int target = _neighborColumnForSelection(column);
  if (target == _columnCount() - 1 && _lastColumnView != _LastColumnView::chat) {
    _lastColumnView = _LastColumnView::chat;
  }
  state().currentChannel = channel;
  state().setColumnChannel(target, channel);
  AppActionsUI::ensureChannelMessagesLoaded(channel);
  AppActionsUI::syncActiveViewingChannels();
  _saveColumnChannels();
  redraw();
}

void ChatResponsivePage::_showChannelListInColumn(int column) {
  // Replaces the whole set, so opening the list in column 2 turns a list in column 0 back into its
  // chat.
  _chatSpacesListColumns = {column};
  // List mode already covers another view in the last column; resetting the view keeps it from
  // coming back once the list is closed.
  if (column == _columnCount() - 1) _lastColumnView = _LastColumnView::chat;
  redraw();
  _saveColumnChannels();
}

// Swaps the two columns and leaves those between them alone: dragging 0 onto 2 in A, B, C gives C,
// B, A. The state objects themselves trade places, so each column's controller and chat view go
// with it.
void ChatResponsivePage::_reorderColumns(int dragged, int target) {
  log()->info(QStringLiteral("[CRP] Reorder columns: ") + QString::number(dragged) +
              QStringLiteral(" → ") + QString::number(target));
  auto& columns = state().chatColumns;
  const int count = _columnCount();
  // The drop is carried out one event loop turn later, and the window may have lost columns by
  // then, so the indices are checked again.
  if (dragged < 0 || target < 0 || dragged >= count || target >= count) return;
  std::swap(columns[dragged], columns[target]);
  const bool a = _chatSpacesListColumns.contains(dragged);
  const bool b = _chatSpacesListColumns.contains(target);
  // List mode travels with its column. If only one of the two is a list, the index moves over:
  // with just 0 in the set, swapping 0 and 2 leaves just 2. If both or neither are lists, the set
  // is already right.
  if (a != b) {
    _chatSpacesListColumns.remove(a ? dragged : target);
    _chatSpacesListColumns.insert(a ? target : dragged);
  }
  _saveColumnChannels();
  redraw();
  state().appStateNotify->notifyListeners();
}

void ChatResponsivePage::_forceLoadMore(int column) {
  if (column < 0 || column >= _columnCount()) return;
  const auto& col = state().chatColumns[column];
  // A load that is already running stops the second request, so reaching the end of the list
  // repeatedly does not ask for the same older messages again. The flag is set before the request
  // goes out.
  if (!col->controller || !col->channel || col->controller->isLoading) return;
  col->controller->isLoading = true;
  redraw();
  AppActionsUI::getPrevMsgs(col->channel->dbid);
}

void ChatResponsivePage::_toggleColumnGrowthLock() {
  _isColumnGrowthLocked = !_isColumnGrowthLocked;
  redraw();
  // Locking leaves the columns as they are. Unlocking catches up at once with the width the window
  // has now, so a page held at 2 columns in a window that fits 4 grows to 4 without waiting for a
  // resize.
  if (_isColumnGrowthLocked) return;
  const int computed = calculateChatColumns(windowWidth());
  if (computed != _columnCount()) _syncColumnsTo(computed);
}

void ChatResponsivePage::_toggleLastColumnView(_LastColumnView view) {
  // Asking for the view already on show goes back to the chat, which makes each app bar button
  // both open and close its view.
  _lastColumnView = _lastColumnView == view ? _LastColumnView::chat : view;
  if (_lastColumnView != _LastColumnView::inviteConfirmation) _pendingInviteChannel.reset();
  redraw();
}

void ChatResponsivePage::_showWizardInLastColumn() {
  _lastColumnView =
      _lastColumnView != _LastColumnView::wizard ? _LastColumnView::wizard : _LastColumnView::chat;
  _pendingInviteChannel.reset();
  redraw();
}

void ChatResponsivePage::_closeLastColumnView() {
  _lastColumnView = _LastColumnView::chat;
  _pendingInviteChannel.reset();
  redraw();
}

void ChatResponsivePage::_onSettingsNavigate(SettingsNavigationTarget target) {
  switch (target) {
    case SettingsNavigationTarget::introWizard:
      _lastColumnView = _LastColumnView::introWizard;
      break;
    case SettingsNavigationTarget::testPage:
      _lastColumnView = _LastColumnView::testPage;
      break;
    case SettingsNavigationTarget::chatProfiles:
      _lastColumnView = _LastColumnView::chatProfiles;
      break;
  }
  redraw();
}

void ChatResponsivePage::_onWizardComplete(std::optional<WizardCompletionResult> result) {
  // A missing result and a result without a channel both count as cancelled: the last column then
  // returns to the chat space it had before.
  const ChannelPtr channel = result ? result->channel : nullptr;
  log()->info(QStringLiteral("[CRP] Wizard completed: ") +
              (channel ? peerTextForLog(channel->name()) : QStringLiteral("cancelled")));
  if (channel) {
    state().setColumnChannel(_columnCount() - 1, channel);
    AppActionsUI::ensureChannelMessagesLoaded(channel);
    AppActionsUI::syncActiveViewingChannels();
    _saveColumnChannels();
  }
  _lastColumnView = _LastColumnView::chat;
  _pendingInviteChannel.reset();
  redraw();
}

QCoro::Task<> ChatResponsivePage::_onWizardInviteCode(QString code) {
  QPointer<ChatResponsivePage> self = this;
  // The code is a secret of the chat space: only its fingerprint reaches the log.
  log()->info(QStringLiteral("[CRP] Wizard invite code: ") + Zlog::fingerprint(code.toLower()));
  // Shared between this coroutine and the loader given to the dialog. It is read after the wait,
  // once the dialog has reported success, and is still tested for null there.
  auto offered = std::make_shared<std::shared_ptr<ChannelStateUI>>();
  const std::optional<InviteLoadingData> loaded =
      co_await showInviteLoadingDialog(this, sharedChannelLoader(code, offered));
  if (!loaded || loaded->result != InviteLoadingResult::success) {
    log()->error(QStringLiteral("[CRP] Invite code error already handled in dialog: ") +
                 inviteLoadingText(loaded));
    co_return;
  }
  if (!*offered || !self || !isMounted(self)) co_return;
  self->_pendingInviteChannel = *offered;
  self->_lastColumnView = _LastColumnView::inviteConfirmation;
  self->redraw();
}

void ChatResponsivePage::_onInviteConfirmationResult(InviteConfirmationResult result) {
  log()->info(QStringLiteral("[CRP] Invite confirmation result: ") +
              QString::fromLatin1(toString(result)));
  if (result == InviteConfirmationResult::joined && _pendingInviteChannel) {
    const ConnectionStateUI& store = ConnectionStateUI::instance();
    // The column is given the object held by the store rather than the pending one. The uuid is
    // tried first and the dbid second, unless it is -1. If neither finds a channel, an error is
    // shown and the last column goes back to its former chat.
    ChannelPtr found = store.getChannelByUuid(_pendingInviteChannel->uuid);
    if (!found && _pendingInviteChannel->dbid != -1) {
      found = store.getChannelByDbid(_pendingInviteChannel->dbid);
    }
    if (!found) {
      log()->error(QStringLiteral("[CRP] Joined invite but resolved channel not found for uuid=") +
                   Zlog::fingerprint(_pendingInviteChannel->uuid));
      GlobalUIAlert::showError(kJoinedNotReady);
    } else {
      state().setColumnChannel(_columnCount() - 1, found);
      AppActionsUI::ensureChannelMessagesLoaded(found);
      AppActionsUI::syncActiveViewingChannels();
      _saveColumnChannels();
    }
  }
  _lastColumnView = _LastColumnView::chat;
  _pendingInviteChannel.reset();
  redraw();
}

// The payload is the page's token, a colon and the column number, so column 2 ends in ":2". The
// caller takes ownership of the returned object; in the header's case it passes to the drag.
QMimeData* ChatResponsivePage::columnDragData(int column) const {
  auto* data = new QMimeData();
  data->setData(kColumnMime, _dragToken + ':' + QByteArray::number(column));
  return data;
}

std::optional<int> ChatResponsivePage::droppedColumn(const QMimeData* data) const {
  if (!data || !data->hasFormat(kColumnMime)) return std::nullopt;
  const QByteArray payload = data->data(kColumnMime);
  // Splitting at the last colon leaves everything before the number to be compared with the token.
  // The number is checked against the present count, as columns can disappear while the drag is
  // under way.
  const qsizetype colon = payload.lastIndexOf(':');
  if (colon < 0 || payload.left(colon) != _dragToken) return std::nullopt;
  bool ok = false;
  const int column = payload.mid(colon + 1).toInt(&ok);
  if (!ok || column < 0 || column >= _columnCount()) return std::nullopt;
  return column;
}

// True means that the swap has been scheduled, not that it has happened; the header uses the
// answer to accept the drop.
bool ChatResponsivePage::dropColumnOn(const QMimeData* data, int target) {
  const std::optional<int> dragged = droppedColumn(data);
  if (!dragged || *dragged == target || target < 0 || target >= _columnCount()) return false;
  // The reorder rebuilds the headers: not inside the drop event of one of them.
  QPointer<ChatResponsivePage> self = this;
  uiSingleShot(0ms, this, [self, from = *dragged, target] {
    if (self) self->_reorderColumns(from, target);
  });
  return true;
}

QWidget* ChatResponsivePage::headerOf(int column) const {
  return column >= 0 && column < _slots.size() ? _slots[column].header.data() : nullptr;
}

QWidget* ChatResponsivePage::contentOf(int column) const {
  return column >= 0 && column < _slots.size() ? _slots[column].content.data() : nullptr;
}

// ---- drawing

QWidget* ChatResponsivePage::buildHeader(int column) {
  const auto& col = state().chatColumns[column];
  const bool listMode = _chatSpacesListColumns.contains(column);
  auto* header = new ColumnHeader(this, column);
  auto* layout = new QHBoxLayout(header);
  layout->setContentsMargins(8, 0, 8, 0);
  auto* handle = new QLabel(QStringLiteral("⠿"), header);
  handle->setObjectName(QStringLiteral("dragHandle"));
  handle->setCursor(Qt::OpenHandCursor);
  handle->setTextFormat(Qt::PlainText);
  header->setHandle(handle);
  ChannelPtr selected;
  if (col->channel) {
    // Looked up by uuid in the list that redraw() refreshes before it builds the headers. A column
    // without a chat space leaves the selector with no selection.
    for (const ChannelPtr& c : _uniqueChannels) {
      if (c->uuid == col->channel->uuid) {
        selected = c;
        break;
      }
    }
  }
  QPointer<ChatResponsivePage> self = this;
  auto* selector = new ChannelSelectorDropdownW(
      selected,
      [self, column](const ChannelPtr& channel) {
        // The choice rebuilds the header that holds the selector: after its own event.
        uiSingleShot(0ms, self, [self, column, channel] {
          if (self) self->_onChannelSelected(column, channel);
        });
      },
      listMode ? std::optional<QString>(kListTitle) : std::nullopt,
      [self, column] {
        uiSingleShot(0ms, self, [self, column] {
          if (self) self->_showChannelListInColumn(column);
        });
      },
      header);
  selector->setObjectName(QStringLiteral("columnSelector"));
  layout->addWidget(handle);
  layout->addWidget(selector, 1);
  header->setToolTip(listMode ? kListTitle
                              : (col->channel ? col->channel->name() : kNoChannelHint));
  return header;
}

QWidget* ChatResponsivePage::buildLastColumnView() {
  QPointer<ChatResponsivePage> self = this;
  // The view calls this from its own event handling, and closing it makes redraw() take that same
  // view down, hence the timer.
  auto close = [self] {
    uiSingleShot(0ms, self, [self] {
      if (self) self->_closeLastColumnView();
    });
  };
  switch (_lastColumnView) {
    case _LastColumnView::wizard:
      return new ChannelCreationWizardDialog(
          true,
          [self](std::optional<WizardCompletionResult> result) {
            uiSingleShot(0ms, self, [self, result] {
              if (self) self->_onWizardComplete(result);
            });
          },
          [self](const QString& code) {
            if (self) self->_onWizardInviteCode(code);
          });
    case _LastColumnView::inviteConfirmation:
      // redraw() calls show() on whatever it gets, so a blank widget stands in when there is no
      // invite to confirm.
      if (!_pendingInviteChannel) return new QWidget();
      return new InviteConfirmationPage(_pendingInviteChannel, true,
                                        [self](InviteConfirmationResult result) {
                                          // Called without a timer: redraw() removes the old page
                                          // with deleteLater(), so it still exists when this
                                          // callback returns to it.
                                          if (self) self->_onInviteConfirmationResult(result);
                                        });
    case _LastColumnView::relays:
      return new RelayListPage(close);
    case _LastColumnView::settings:
      return new SettingsPage(
          AppState::instance().appNotifier.get(), close,
          [self](SettingsNavigationTarget target) {
            uiSingleShot(0ms, self, [self, target] {
              if (self) self->_onSettingsNavigate(target);
            });
          });
    case _LastColumnView::chatProfiles:
      return new ChatProfilesPage(true, [self] {
        uiSingleShot(0ms, self, [self] {
          if (!self) return;
          self->_lastColumnView = _LastColumnView::settings;
          self->redraw();
        });
      });
    case _LastColumnView::introWizard:
      return new IntroWizardDialog(true, close);
    case _LastColumnView::testPage:
      return new TestPage(close);
    case _LastColumnView::chat:
      break;
  }
  return nullptr;
}

// The order of the tests sets what wins: list mode, then another view in the last column, then the
// empty notice, then the chat. The key names what the slot shows, and redraw() compares it with
// the old slot's key to decide whether the existing widget stays.
QWidget* ChatResponsivePage::buildContent(int column, QString& key) {
  const auto& col = state().chatColumns[column];
  QPointer<ChatResponsivePage> self = this;
  if (_chatSpacesListColumns.contains(column)) {
    key = QStringLiteral("list");
    // The list rebuilds itself on every notification; one already in the slot stays.
    if (column < _slots.size() && _slots[column].key == key && _slots[column].content) {
      return _slots[column].content;
    }
    return new ChannelSpacesColumnW([self, column](const ChannelPtr& channel) {
      uiSingleShot(0ms, self, [self, column, channel] {
        if (self) self->_onChannelSelectedFromColumnList(column, channel);
      });
    });
  }
  if (column == _columnCount() - 1 && _lastColumnView != _LastColumnView::chat) {
    // The address of the pending channel is part of the key, so a different invite gets a new
    // confirmation page. Without an invite the key simply ends in 0, as in
    // "_LastColumnView.settings0".
    key = toString(_lastColumnView) + QString::number(quintptr(_pendingInviteChannel.get()));
    return buildLastColumnView();
  }
  if (!col->channel || !col->dynNotify) {
    key = QStringLiteral("empty");
    auto* empty = new QLabel(QStringLiteral("Select a channel"));
    empty->setAlignment(Qt::AlignCenter);
    return empty;
  }
  if (!col->controller) col->controller = std::make_shared<ChatWidgetController>();
  // A controller kept from an earlier page lost its scroll position with that page. That page may
  // not have gone yet (a new columns page replaced it a moment ago): its scroll controller and
  // chat view go with it, so this page makes its own.
  if (!col->controller->scrollController || col->controller->scrollController->parent() != this) {
    col->controller->scrollController = new ListScrollController(this);
  }
  // The chat view holds this callback, and a strong reference would keep a removed column's state
  // alive with it. The index is looked up when the callback runs, because a swap may have moved
  // the column since.
  std::weak_ptr<ChatColumnState> weak = col;
  ChatWidget inputs{col->channel, col->dynNotify, col->controller, [self, weak] {
                      auto c = weak.lock();
                      if (!self || !c) return;
                      const auto& columns = AppState::instance().chatColumns;
                      const auto at = std::find(columns.begin(), columns.end(), c);
                      if (at != columns.end()) self->_forceLoadMore(int(at - columns.begin()));
                    }};
  auto* chat = qobject_cast<ChatWidgetState*>(col->chatKey.data());
  // The column outlives the page, so its chat view may belong to an earlier page. Such a view is
  // ignored and a new one made; a view inside this page just gets the new inputs.
  if (chat && !isAncestorOf(chat)) chat = nullptr;
  if (chat) {
    chat->setWidget(std::move(inputs));
  } else {
    chat = new ChatWidgetState(std::move(inputs));
    col->chatKey = chat;
  }
  key = QStringLiteral("chat:") + QString::number(quintptr(chat));
  return chat;
}

// New slots are built while the old ones are still in place, because the reuse tests read _slots.
// Only then are old widgets taken down and the layouts refilled, and _slots is replaced last.
void ChatResponsivePage::redraw() {
  _uniqueChannels = _buildUniqueChannels();
  _lock->setChecked(_isColumnGrowthLocked);
  _lock->setToolTip(_isColumnGrowthLocked ? QStringLiteral("Columns locked (no auto-expand)")
                                          : QStringLiteral("Columns unlocked (auto-expand)"));
  const int count = _columnCount();
  // The columns' chat views survive the rebuild: they move into their column's new slot.
  QSet<QWidget*> kept;
  // Collected before the loop that may create chat views, so new ones are missing from this set.
  // They have no parent until the layout takes them, which is why the searches for orphans further
  // down do not come across them.
  for (const auto& column : state().chatColumns) {
    if (column->chatKey) kept.insert(column->chatKey);
  }
  QList<Slot> slots;
  for (int i = 0; i < count; ++i) {
    Slot slot;
    const auto& col = state().chatColumns[i];
    slot.headerKey =
        (_chatSpacesListColumns.contains(i) ? QStringLiteral("list:") : QStringLiteral("chat:")) +
        QString::number(quintptr(col->channel.get()));
    // A header whose selector has its panel open stays, so the panel does too (a sort chosen
    // in it notifies, and the redraw would take the panel down with the old header).
    const bool keepHeader =
        i < _slots.size() && _slots[i].header && _slots[i].headerKey == slot.headerKey && [&] {
          auto* selector = _slots[i].header->findChild<ChannelSelectorDropdownW*>();
          return selector && selector->isOpen();
        }();
    slot.header = keepHeader ? _slots[i].header.data() : buildHeader(i);
    QString key;
    QWidget* content = buildContent(i, key);
    const bool same = i < _slots.size() && _slots[i].key == key && _slots[i].content;
    // For a view other than a chat, the widget just built is thrown away and the one on screen
    // stays, so a half-filled wizard survives a redraw. The list comes back from buildContent() as
    // the same object, which the pointer test keeps from being deleted.
    if (same && !key.startsWith(QStringLiteral("chat:"))) {
      // The slot shows the same view already.
      if (content != _slots[i].content) delete content;
      content = _slots[i].content;
    }
    slot.content = content;
    slot.key = key;
    slots << slot;
  }
  // Take the old slots down, keeping the views that stay.
  QSet<QWidget*> reused;
  for (const Slot& slot : slots) reused.insert(slot.content);
  QSet<QWidget*> keptHeaders;
  for (const Slot& slot : slots) keptHeaders.insert(slot.header);
  for (Slot& old : _slots) {
    if (old.header && !keptHeaders.contains(old.header)) {
      old.header->hide();
      old.header->deleteLater();
    }
    if (!old.content) continue;
    if (reused.contains(old.content)) continue;
    // A chat view can be wanted but not on show, for instance while its column is in list mode. It
    // is hidden and parked directly under the page, outside the content row, until buildContent()
    // picks it up again.
    if (kept.contains(old.content)) {
      old.content->hide();
      old.content->setParent(this);
    } else {
      old.content->hide();
      old.content->deleteLater();
    }
  }
  // Chat views whose column got another chat space, or left, go.
  for (ChatWidgetState* orphan : findChildren<ChatWidgetState*>(Qt::FindDirectChildrenOnly)) {
    if (!kept.contains(orphan)) orphan->deleteLater();
  }
  for (QWidget* child : _contentRow->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (auto* chat = qobject_cast<ChatWidgetState*>(child); chat && !kept.contains(chat)) {
      chat->deleteLater();
    }
  }
  while (QLayoutItem* item = _headerLayout->takeAt(0)) delete item;
  while (QLayoutItem* item = _contentLayout->takeAt(0)) delete item;
  // Taking the items out deleted the layout entries, not the widgets; addWidget() makes each
  // widget a child of its row. Equal stretch shares the width among the columns, and three columns
  // get two dividers.
  for (int i = 0; i < slots.size(); ++i) {
    _headerLayout->addWidget(slots[i].header, 1);
    if (i > 0) {
      auto* line = new QFrame();
      line->setFrameShape(QFrame::VLine);
      line->setObjectName(QStringLiteral("columnDivider"));
      line->setFixedWidth(1);
      _contentLayout->addWidget(line);
    }
    _contentLayout->addWidget(slots[i].content, 1);
    // A parked chat view was hidden explicitly, and being added to a visible row does not undo
    // that.
    slots[i].content->show();
  }
  // The dividers of the previous layout.
  for (QFrame* line : _contentRow->findChildren<QFrame*>(QStringLiteral("columnDivider"),
                                                         Qt::FindDirectChildrenOnly)) {
    // Old dividers are still children of the row but no longer in its layout, which is how they
    // are told from the new ones of the same name.
    if (_contentLayout->indexOf(line) < 0) line->deleteLater();
  }
  _slots = slots;
}

}  // namespace tzm
