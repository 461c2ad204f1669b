/*
 * Shows a page of cards that put simulated attachment transfers into a channel's state and open
 * the progress sheet on them. A flow card goes through _runWithSheet to _startFlow, whose periodic
 * timer calls _onTick; that asks testProgressTick for the step, writes it to the channel under
 * kTransferKey, notifies and refreshes the banner. The static cards use no timer: they set item
 * statuses and the entry once, then open the sheet. Flows and static states share one timer, one
 * entry and _isRunning, so a running flow has to be stopped before another state is set.
 */
#include "tessamir/devtoolz/test_attachment_progress_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "tessamir/attachmentz/attachment_progress_sheet_w.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/devtoolz/test_attachment_lists.h"
#include "tessamir/ui_utilz/current_theme.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/widgetz/chat_spinner_w.h"
#include "tessamir/widgetz/desktop_aware_app_bar.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/styled_sheet_container.h"
#include "tessamir_core/bloc/channel_state_ui.h"

namespace tzm {

namespace {

constexpr int kMargin = 16;
constexpr int kBarIconSize = 24;
constexpr int kCardIconSize = 28;
constexpr int kPlayIconSize = 24;
constexpr int kCardRadius = 12;
constexpr int kCardPadding = 14;
constexpr int kBannerIconSize = 18;
constexpr qint64 kStandaloneDbid = 999;
constexpr qint64 kStandalonePoolId = 1;

// Plain text format keeps Qt from guessing: by default a QLabel renders text that looks like
// markup as rich text.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// Replaces just the text color in a copy of the label's own palette. The theme color is fixed at
// the time of the call, so callers run this again when the theme changes.
void colorLabel(QLabel* label, ColorRole role, double alpha = 1.0) {
  QPalette palette = label->palette();
  QColor color = KitTheme::color(role);
  color.setAlphaF(alpha);
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

// Writes through the item pointers, so whoever holds the same list sees the new status. The page
// reuses its lists from run to run, and a status set here stays until the next reset.
void resetItems(MsgDataAttachments& list, AttachmentStatus status) {
  for (const auto& item : list.items) item->status = static_cast<qint64>(status);
}

// One test: its icon, title and subtitle, a play mark at the right; the whole card is the button.
class TestCardW final : public QWidget {
 public:
  TestCardW(MaterialGlyph icon, const QString& title, const QString& subtitle, bool isError,
            std::function<void()> onTap)
      : _icon(icon),
        _title(plainLabel(title, this)),
        _subtitle(plainLabel(subtitle, this)),
        _isError(isError),
        _onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("test-card"));
    // The accessible name is the title, which is also how the tests pick out a card.
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    // Without a focus policy the card could not take keyboard focus and keyPressEvent would not be
    // reached.
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    // The side margins leave room for the two icons that paintEvent draws: 14 * 2 + 28 = 56 pixels
    // at the left and 14 * 2 + 24 = 52 at the right. Changing an icon size or the padding moves
    // the text along with it.
    layout->setContentsMargins(kCardPadding * 2 + kCardIconSize, kCardPadding,
                               kCardPadding * 2 + kPlayIconSize, kCardPadding);
    layout->setSpacing(2);
    QFont bold = _title->font();
    bold.setWeight(QFont::DemiBold);
    _title->setFont(bold);
    _subtitle->setWordWrap(true);
    layout->addWidget(_title);
    layout->addWidget(_subtitle);
    restyle();
    connect(&CurrentTheme::instance(), &CurrentTheme::changed, this, [this] { restyle(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The half pixel inset keeps the antialiased edge inside the widget's rectangle.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
    painter.fillPath(card, KitTheme::color(ColorRole::surfaceContainerHigh));
    // Icon and card colors are looked up at each paint, so for these a theme change needs no more
    // than the update() in restyle().
    const QColor accent = KitTheme::color(_isError ? ColorRole::error : ColorRole::primary);
    painter.drawPixmap(kCardPadding, (height() - kCardIconSize) / 2,
                       KitIcons::tinted(_icon, kCardIconSize, accent));
    painter.drawPixmap(width() - kCardPadding - kPlayIconSize, (height() - kPlayIconSize) / 2,
                       KitIcons::tinted(MaterialGlyph::playArrow, kPlayIconSize,
                                        KitTheme::color(ColorRole::onSurfaceVariant)));
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    QWidget::mouseReleaseEvent(event);
    // Qt sends the release to the widget that was pressed, even when the pointer has left it. The
    // rectangle test lets the user cancel by dragging off the card before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space) {
      tap();
      return;
    }
    // Other keys go to the base class, so that Tab navigation and the parent's shortcuts keep
    // working.
    QWidget::keyPressEvent(event);
  }

 private:
  void tap() {
    // Calls a copy, so the callable and what it captured stay alive even if the handler leads to
    // this card being deleted.
    auto handler = _onTap;
    if (handler) handler();
  }
  // The labels hold their colors in palettes and must be recolored here; update() repaints the
  // background and the icons.
  void restyle() {
    colorLabel(_title, _isError ? ColorRole::error : ColorRole::onSurface);
    colorLabel(_subtitle, ColorRole::onSurfaceVariant);
    update();
  }

  MaterialGlyph _icon;
  QLabel* _title;
  QLabel* _subtitle;
  bool _isError;
  std::function<void()> _onTap;
};

// The status line's band at the top of the page.
class StatusBannerW final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), KitTheme::color(ColorRole::secondaryContainer));
  }
};

// The label has no parent yet; the layout it is added to gives it one.
QLabel* sectionHeader(const QString& title) {
  QLabel* label = plainLabel(title);
  label->setObjectName(QStringLiteral("test-section"));
  QFont bold = label->font();
  bold.setWeight(QFont::Bold);
  label->setFont(bold);
  label->setContentsMargins(4, 12, 4, 2);
  return label;
}

}  // namespace

// Hands out the store's own first channel, not a copy, so simulated progress lands on an object
// the rest of the app also uses. That is why the page has to clear its entry when it goes. With an
// empty store, or a null first element, a separate channel is built instead.
std::shared_ptr<ChannelStateUI> TestAttachmentProgressPage::_createTestChannel() {
  const QList<ConnectionStateUI::ChannelPtr>& channels =
      ConnectionStateUI::instance().channelStates;
  if (!channels.isEmpty() && channels.first()) return channels.first();
  // Never filed in the store nor sent to the worker.
  return std::make_shared<ChannelStateUI>(
      kStandaloneDbid, SomebodyStateUI(QStringLiteral("me-uuid"), QStringLiteral("Me")),
      QStringLiteral("Test Channel"), QHash<QString, std::shared_ptr<SomebodyStateUI>>(),
      kStandalonePoolId, QStringLiteral("test-uuid-999"));
}

TestAttachmentProgressPage::TestAttachmentProgressPage(QWidget* parent)
    : QWidget(parent),
      _channel(_createTestChannel()),
      _realSizeAttachments(realSizeTestAttachments()),
      _mixedAttachments(mixedTestAttachments()),
      _zeroSizeAttachments(zeroSizeTestAttachments()),
      _stopButton(new QToolButton()),
      _banner(new StatusBannerW()),
      _bannerSpinner(new ChatSpinnerW(kBannerIconSize)),
      _bannerIcon(new QLabel()),
      _bannerText(plainLabel(QString())) {
  setObjectName(QStringLiteral("test-attachment-progress-page"));
  setAutoFillBackground(true);

  _stopButton->setToolTip(QStringLiteral("Stop simulation"));
  _stopButton->setAccessibleName(QStringLiteral("Stop simulation"));
  _stopButton->setIconSize({kBarIconSize, kBarIconSize});
  _stopButton->setAutoRaise(true);
  connect(_stopButton, &QToolButton::clicked, this, [this] { _stopSimulation(); });
  auto* title = plainLabel(QStringLiteral("Attachment Progress Tests"));
  auto* bar = new DesktopAwareAppBar(title, {_stopButton}, this);

  _banner->setObjectName(QStringLiteral("test-status-banner"));
  auto* bannerRow = new QHBoxLayout(_banner);
  bannerRow->setContentsMargins(kMargin, 10, kMargin, 10);
  bannerRow->setSpacing(10);
  _bannerIcon->setFixedSize(kBannerIconSize, kBannerIconSize);
  _bannerText->setWordWrap(true);
  bannerRow->addWidget(_bannerSpinner);
  bannerRow->addWidget(_bannerIcon);
  bannerRow->addWidget(_bannerText, 1);

  auto* body = new QWidget();
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(kMargin, 8, kMargin, kMargin);
  column->setSpacing(8);
  _buildSections(column);
  column->addStretch(1);
  auto* scroll = new QScrollArea();
  scroll->setWidget(body);
  // The body follows the viewport's width, so long subtitles wrap; with the horizontal bar
  // switched off, wider content could not be scrolled to.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(_banner);
  layout->addWidget(scroll, 1);

  _restyle();
  connect(&CurrentTheme::instance(), &CurrentTheme::changed, this, [this] { _restyle(); });
  // Comes after the layouts have adopted the widgets, because setVisible(true) on a widget without
  // a parent opens it as a window of its own. With no status and no flow yet, this hides the
  // banner and the stop button.
  _showState();
}

// The timer goes first, so no tick can write the entry again after it is cleared. The channel is
// shared and may live on after the page, which makes the clearing necessary.
TestAttachmentProgressPage::~TestAttachmentProgressPage() {
  _simTimer.reset();
  if (_channel) _channel->clearAttachmentTransferProgress(QString::fromLatin1(kTransferKey));
}

void TestAttachmentProgressPage::_buildSections(QVBoxLayout* column) {
  using G = MaterialGlyph;
  // The error flag changes a card's colors and nothing else; what the card does is decided by
  // onTap.
  const auto card = [column](G icon, const char* title, const QString& subtitle, bool isError,
                             std::function<void()> onTap) {
    column->addWidget(
        new TestCardW(icon, QString::fromUtf8(title), subtitle, isError, std::move(onTap)));
  };
  // Builds a card's handler. It captures the shared list itself, so the flow, the sheet and the
  // page's accessors work on the same items. Capturing this is fine because the cards are the
  // page's children and go with it.
  const auto flow = [this](TestProgressFlow f, std::shared_ptr<MsgDataAttachments> list,
                           bool isOwn) {
    return [this, f, list, isOwn] { _runWithSheet(f, list, isOwn); };
  };
  using F = TestProgressFlow;

  column->addWidget(sectionHeader(QStringLiteral("Upload (real file sizes)")));
  card(G::cloudUpload, "Full upload flow (3 images, 30MB)",
       QStringLiteral("Encrypting → Uploading → Notification → Complete"), false,
       flow(F::upload, _realSizeAttachments, true));
  card(G::errorOutline, "Upload failure at 60%",
       QStringLiteral("Uploads to 60% then fails — shows retry/delete"), true,
       flow(F::failure, _realSizeAttachments, true));

  column->addWidget(sectionHeader(QStringLiteral("Upload (temp pending attachments, 0B)")));
  card(G::schedule, "Upload with zero-size temp items",
       QStringLiteral("Simulates optimistic UI before BG processing — no file sizes"), false,
       flow(F::upload, _zeroSizeAttachments, true));

  column->addWidget(sectionHeader(QStringLiteral("Download (receiver side)")));
  card(G::cloudDownload, "Full download flow (3 images)",
       QStringLiteral("Downloading → Download complete"), false,
       flow(F::download, _realSizeAttachments, false));

  column->addWidget(sectionHeader(QStringLiteral("Mixed content types")));
  card(G::insertDriveFile, "Upload mixed files (PDF, PNG, TXT, ZIP)",
       QStringLiteral("4 files, ~38MB total"), false, flow(F::upload, _mixedAttachments, true));
  card(G::cloudDownload, "Download mixed files", QStringLiteral("4 files receiving"), false,
       flow(F::download, _mixedAttachments, false));

  column->addWidget(sectionHeader(QStringLiteral("Static states (no animation)")));
  card(G::checkCircle, "All complete (static)", QStringLiteral("Shows completed state immediately"),
       false, [this] { _showStaticComplete(); });
  card(G::schedule, "All pending (static)", QStringLiteral("Shows waiting state with no progress"),
       false, [this] { _showStaticPending(); });
  card(G::error, "All failed (static)", QStringLiteral("Shows error state with retry/delete"), true,
       [this] { _showStaticFailed(); });
}

// ---- flows

void TestAttachmentProgressPage::_simUploadFlow(std::shared_ptr<MsgDataAttachments> list) {
  _startFlow(TestProgressFlow::upload, std::move(list));
}

void TestAttachmentProgressPage::_simDownloadFlow(std::shared_ptr<MsgDataAttachments> list) {
  _startFlow(TestProgressFlow::download, std::move(list));
}

void TestAttachmentProgressPage::_simUploadFailure(std::shared_ptr<MsgDataAttachments> list) {
  _startFlow(TestProgressFlow::failure, std::move(list));
}

void TestAttachmentProgressPage::_startFlow(TestProgressFlow flow,
                                            std::shared_ptr<MsgDataAttachments> list) {
  // Ends whatever ran before, so two timers can never write to the same entry. It also leaves
  // "Stopped" in the banner until a tick brings a status of its own.
  _stopSimulation();
  // A list an earlier flow or static state left failed or complete starts over as listed, or the
  // sheet would show those stored states instead of the flow's.
  resetItems(*list, AttachmentStatus::pending);
  // Has to be set before the first tick, since _onTick cancels the timer when it finds the flag
  // down.
  _isRunning = true;
  // The count lives beside the tick: timers may call a copy of it.
  auto t = std::make_shared<int>(0);
  // The count is raised before the call, so the first tick gets t = 1, one kTick after the start.
  _simTimer = UiRuntime::timers().start(kTick, UiTimers::periodic,
                                        [this, flow, list, t] { _onTick(flow, list, ++*t); });
  _showState();
}

// Applies one step of a flow. Items and entry are both changed before _notify, so listeners see
// them agree. In the failure flow, tick 41 marks the items and the entry as failed and tick 42
// merely finishes.
void TestAttachmentProgressPage::_onTick(TestProgressFlow flow,
                                         const std::shared_ptr<MsgDataAttachments>& list, int t) {
  // A stopped flow must not write, so a tick that still arrives ends here.
  if (!_isRunning) {
    if (_simTimer) _simTimer->cancel();
    return;
  }
  const TestProgressTick tick = testProgressTick(flow, *list, t);
  if (tick.failItems) resetItems(*list, AttachmentStatus::error);
  if (tick.entry) {
    _channel->updateAttachmentTransferProgress(
        QString::fromLatin1(kTransferKey), tick.entry->bytesDone, tick.entry->totalBytes,
        tick.entry->status, tick.entry->message, tick.isDownload);
  }
  // The timer is cancelled but the handle is kept; the entry also stays, so an open sheet goes on
  // showing the final state.
  if (tick.finished) {
    if (_simTimer) _simTimer->cancel();
    _isRunning = false;
  }
  // A step without a status leaves the previous text standing, so "Failed at 60%" is still there
  // after the finishing tick.
  if (tick.status) _statusText = *tick.status;
  if (tick.entry || tick.failItems) _notify();
  _showState();
}

void TestAttachmentProgressPage::_runWithSheet(TestProgressFlow flow,
                                               std::shared_ptr<MsgDataAttachments> list,
                                               bool isOwn) {
  _startFlow(flow, list);
  // The flow is already under way when the sheet opens: 200 ms is two ticks of 100 ms. The shared
  // list is captured by value to stay valid until then.
  uiSingleShot(kSheetDelay, this, [this, list, isOwn] { _showSheet(list, isOwn); });
}

// Returns the page to idle and is harmless to call when nothing runs, though the banner then reads
// "Stopped" too. The timer is dropped before the entry is cleared; item statuses are left as they
// are, and _startFlow resets them.
void TestAttachmentProgressPage::_stopSimulation() {
  _simTimer.reset();
  _isRunning = false;
  _channel->clearAttachmentTransferProgress(QString::fromLatin1(kTransferKey));
  _notify();
  _statusText = QStringLiteral("Stopped");
  _showState();
}

// ---- static states

void TestAttachmentProgressPage::_showStaticComplete() {
  // A flow still running would overwrite the state at its next tick.
  if (_isRunning) _stopSimulation();
  resetItems(*_realSizeAttachments, AttachmentStatus::complete);
  // Done equals total, so the entry stands at 100 percent and agrees with the item statuses set
  // above it.
  _setEntry(kFallbackTotalBytes, kFallbackTotalBytes, AttachmentStatus::complete,
            QStringLiteral("Transfer complete"));
  _notify();
  _showSheet(_realSizeAttachments, true);
}

void TestAttachmentProgressPage::_showStaticPending() {
  if (_isRunning) _stopSimulation();
  resetItems(*_realSizeAttachments, AttachmentStatus::pending);
  // Pending means having no entry at all, not one with zero bytes. An entry left by an earlier
  // complete or failed state has to go, or it would contradict the items.
  _channel->clearAttachmentTransferProgress(QString::fromLatin1(kTransferKey));
  _notify();
  _showSheet(_realSizeAttachments, true);
}

void TestAttachmentProgressPage::_showStaticFailed() {
  if (_isRunning) _stopSimulation();
  resetItems(*_realSizeAttachments, AttachmentStatus::error);
  // A failed transfer is recorded with 0 bytes done, as the failure flow does at its failing tick.
  _setEntry(0, kFallbackTotalBytes, AttachmentStatus::error, QStringLiteral("Send failed"));
  _notify();
  _showSheet(_realSizeAttachments, true);
}

// ---- sheet

RouteResult TestAttachmentProgressPage::_showSheet(std::shared_ptr<MsgDataAttachments> list,
                                                   bool isOwn) {
  // The handlers belong to the sheet and may run when the page has gone, so they reach it through
  // a guarded pointer.
  QPointer<TestAttachmentProgressPage> self = this;
  // The handlers are made before the sheet they close.
  auto shown = std::make_shared<QPointer<QWidget>>();
  // Captures the shared holder, not its content, which is still null here and is filled in once
  // the sheet exists. The inner QPointer turns null when the sheet is deleted, so closing twice
  // does nothing.
  const auto closeSheet = [shown] {
    if (*shown) closeModalOf(*shown);
  };
  const auto cancel = [self, closeSheet] {
    if (self) self->_stopSimulation();
    closeSheet();
  };
  // Starts a full upload on the same list, whichever flow the sheet was showing. The old sheet is
  // closed first, because _runWithSheet opens a new one after kSheetDelay.
  const auto retry = [self, closeSheet, list, isOwn] {
    closeSheet();
    if (self) self->_runWithSheet(TestProgressFlow::upload, list, isOwn);
  };
  // The same handler is passed for cancel and for delete: both stop the simulation and close the
  // sheet.
  auto* sheet = new AttachmentProgressSheetW(_channel, list, QString::fromLatin1(kTransferKey),
                                             isOwn, cancel, retry, cancel, {});
  *shown = sheet;
  _sheet = sheet;
  return StyledSheetContainer::show(this, sheet);
}

// ---- view

void TestAttachmentProgressPage::_setEntry(qint64 done, qint64 total, AttachmentStatus status,
                                           const QString& text) {
  _channel->updateAttachmentTransferProgress(QString::fromLatin1(kTransferKey), done, total,
                                             static_cast<int>(status), text);
}

void TestAttachmentProgressPage::_notify() {
  // Progress is written to the channel either way; with no app state or notifier there is simply
  // nobody to tell.
  if (AppState::exists() && AppState::instance().appStateNotify) {
    AppState::instance().appStateNotify->notify();
  }
}

// Derives the whole banner and the stop button from _isRunning and _statusText, so it has to be
// called after either of them changes. The spinner and the icon take turns in the same place.
void TestAttachmentProgressPage::_showState() {
  _stopButton->setVisible(_isRunning);
  _banner->setVisible(!_statusText.isEmpty());
  _bannerSpinner->setVisible(_isRunning);
  _bannerIcon->setVisible(!_isRunning);
  _bannerText->setText(_statusText);
}

// Tinted icons are pixmaps with the color already in them, so a theme change needs new ones.
void TestAttachmentProgressPage::_restyle() {
  _stopButton->setIcon(QIcon(
      KitIcons::tinted(MaterialGlyph::stop, kBarIconSize, KitTheme::color(ColorRole::error))));
  _bannerIcon->setPixmap(KitIcons::tinted(MaterialGlyph::infoOutline, kBannerIconSize,
                                          KitTheme::color(ColorRole::onSecondaryContainer)));
  colorLabel(_bannerText, ColorRole::onSecondaryContainer);
  _bannerSpinner->setColorRole(ColorRole::onSecondaryContainer);
}

}  // namespace tzm
