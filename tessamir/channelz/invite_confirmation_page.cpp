/*
 * Builds a page with a scrolling form above a fixed block of two buttons, and carries the person's
 * choice to the worker. Each button starts a coroutine that logs the tap, puts the page in its
 * processing state, waits for the worker, and then shows an alert on failure or reports through
 * `_finish`; declining asks in a dialog first. `_isProcessing` is the lock both share: it turns
 * away a second tap, dims the form and decides how the buttons are built. The page may be
 * destroyed during a wait, so afterwards the coroutines reach it through a `QPointer` they have
 * tested.
 */
#include "tessamir/channelz/invite_confirmation_page.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "tessamir/bloc/app_state.h"
#include "tessamir/channelz/channel_edit_form.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/no_yes_dialog_w.h"
#include "tessamir/widgetz/sheet_button_w.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

const QString kTag = QStringLiteral("[InviteConfirmationPage] ");

// A small turning ring in the colour given.
class BusyRing final : public QWidget {
 public:
  // `_turn` is created by its member initializer, so it already exists when this body sets it up,
  // and it is a child of the ring, which deletes it.
  BusyRing(QColor color, QWidget* parent) : QWidget(parent), _color(std::move(color)) {
    setFixedSize(18, 18);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _turn->setStartValue(0.0);
    _turn->setEndValue(360.0);
    _turn->setDuration(1000);
    // -1 repeats the turn until `stop()`; the show and hide events do the starting and stopping,
    // so a hidden ring causes no repaints.
    _turn->setLoopCount(-1);
    connect(_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
  }

 protected:
  void showEvent(QShowEvent*) override { _turn->start(); }
  void hideEvent(QHideEvent*) override { _turn->stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(_color, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the minus sign makes
    // the ring turn clockwise: at 90 degrees the start is -1440. The span of 270 * 16 leaves a
    // quarter of the circle open, without which no turning would be seen.
    const int start = static_cast<int>(-_turn->currentValue().toDouble() * 16);
    // Half of the 2-pixel pen falls outside the arc's rectangle; the inset of 1 keeps the stroke
    // from being cut off at the widget's edge.
    painter.drawArc(QRectF(rect()).adjusted(1, 1, -1, -1), start, 270 * 16);
  }

 private:
  QColor _color;
  QVariantAnimation* _turn = new QVariantAnimation(this);
};

// The page's bar: the title centred, nothing to go back with.
class TitleBar final : public QWidget {
 public:
  explicit TitleBar(const QString& title, QWidget* parent) : QWidget(parent) {
    const TzmTheme& theme = KitTheme::current();
    setFixedHeight(56);
    auto* layout = new QHBoxLayout(this);
    QLabel* label = KitLabels::text(title, this, theme.appBarTheme.titleTextStyle,
                                    theme.color(ColorRole::onSurface));
    label->setObjectName(QStringLiteral("title"));
    layout->addWidget(label, 0, Qt::AlignCenter);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), KitTheme::current().appBarTheme.backgroundColor);
  }
};

QWidget* welcomeCard(QWidget* parent) {
  const TzmTheme& theme = KitTheme::current();
  auto* card = new QWidget(parent);
  card->setObjectName(QStringLiteral("welcome"));
  card->setAttribute(Qt::WA_StyledBackground);
  // The rule is bound to the object name, so the background and rounded corners stay on the card
  // and don't spread to the labels inside it.
  card->setStyleSheet(QStringLiteral("#welcome { background: %1; border-radius: 12px; }")
                          .arg(cssRgba(theme.color(ColorRole::primaryContainer))));
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(8);
  layout->addWidget(KitLabels::glyph(MaterialGlyph::celebration, 40,
                                     theme.color(ColorRole::onPrimaryContainer), card),
                    0, Qt::AlignHCenter);
  QLabel* heading = KitLabels::text(QStringLiteral("Chat Space Settings"), card,
                                    KitLabels::bold(theme.textTheme.titleMedium),
                                    theme.color(ColorRole::onPrimaryContainer));
  heading->setAlignment(Qt::AlignCenter);
  layout->addWidget(heading);
  QLabel* text = KitLabels::text(
      QStringLiteral("Review the chat space details below and customize your settings before "
                     "joining."),
      card, theme.textTheme.bodyMedium, theme.color(ColorRole::onPrimaryContainer));
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  layout->addWidget(text);
  return card;
}

// A form text: trimmed, and none when nothing is left.
std::optional<QString> trimmedOrNone(const ChannelFormValues& values, const QString& key) {
  // A missing key, a null value and a text of blanks alike give none, so callers test one case: "
  // Book club " becomes "Book club", "   " becomes none.
  const QVariant* value = values.find(key);
  if (!value || value->isNull()) return std::nullopt;
  const QString text = value->toString().trimmed();
  return text.isEmpty() ? std::nullopt : std::optional(text);
}

// Display names come from the package's sender: escaped in the log.
QString forLog(const std::shared_ptr<ChannelStateUI>& channel) {
  return channel ? peerTextForLog(channel->name()) : QStringLiteral("null");
}

}  // namespace

// The scroll area takes the column's spare height and the bottom block sits outside it, so the
// buttons and the note stay in view however long the form is.
InviteConfirmationPage::InviteConfirmationPage(
    std::shared_ptr<ChannelStateUI> channel, bool isEmbedded,
    std::function<void(InviteConfirmationResult)> onResult, QWidget* parent)
    : QWidget(parent),
      channel(std::move(channel)),
      isEmbedded(isEmbedded),
      _onResult(std::move(onResult)) {
  setObjectName(QStringLiteral("invite-confirmation"));
  setAutoFillBackground(true);
  const TzmTheme& theme = KitTheme::current();
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addWidget(new TitleBar(QStringLiteral("Join Chat Space"), this));

  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  auto* column = new QWidget(this);
  column->setObjectName(QStringLiteral("column"));
  _column = new QVBoxLayout(column);
  _column->setContentsMargins(16, 16, 16, 16);
  _column->setSpacing(12);
  row->addWidget(column, 1);
  page->addLayout(row, 1);

  // Created without a parent: the scroll area takes ownership in `setWidget` below.
  _content = new QWidget();
  _content->setObjectName(QStringLiteral("content"));
  auto* content = new QVBoxLayout(_content);
  content->setContentsMargins(0, 0, 0, 0);
  content->setSpacing(16);
  content->addWidget(welcomeCard(_content));
  // `this->` is needed here: the parameter of the same name hides the member and was emptied by
  // the move in the initializer list.
  auto* form = new ChannelEditForm(this->channel, ChannelEditFormConfig::invitePage());
  _formKey = form;
  content->addWidget(form);
  // Takes up the spare height when the viewport is taller than the form, so the card and the form
  // stay at the top.
  content->addStretch(1);
  _scroll = new QScrollArea(column);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setWidgetResizable(true);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->setWidget(_content);
  _column->addWidget(_scroll, 1);

  _bottom = new QWidget(column);
  _bottom->setObjectName(QStringLiteral("bottom"));
  _buttons = new QVBoxLayout(_bottom);
  _buttons->setContentsMargins(0, 0, 0, 0);
  _buttons->setSpacing(8);
  // Must run before the note is added: this first call appends the two buttons, which puts the
  // note below them. Later calls swap the buttons in place and keep that order.
  _rebuildButtons();
  QLabel* note = KitLabels::text(
      QStringLiteral("Declining will remove this chat space from your device."), _bottom,
      theme.textTheme.bodyMedium, theme.color(ColorRole::onSurfaceVariant));
  note->setObjectName(QStringLiteral("note"));
  note->setAlignment(Qt::AlignCenter);
  note->setWordWrap(true);
  _buttons->addWidget(note);
  _column->addWidget(_bottom);
}

// Makes a new pair of buttons for the current `_isProcessing`, since the busy view goes in through
// the options at construction. The first call appends them; later ones put them where the old pair
// was.
void InviteConfirmationPage::_rebuildButtons() {
  const TzmTheme& theme = KitTheme::current();
  SheetButtonW::Options joinOptions{.backgroundColor = theme.color(ColorRole::primary),
                                    .foregroundColor = theme.color(ColorRole::onPrimary)};
  if (_isProcessing) {
    auto* busy = new QWidget();
    busy->setObjectName(QStringLiteral("joining"));
    auto* line = new QHBoxLayout(busy);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addStretch(1);
    line->addWidget(new BusyRing(theme.color(ColorRole::onPrimary), busy));
    QLabel* label = KitLabels::text(QStringLiteral("Joining..."), busy,
                                    KitLabels::bold(theme.textTheme.bodyLarge),
                                    theme.color(ColorRole::onPrimary));
    label->setObjectName(QStringLiteral("joining-label"));
    line->addWidget(label);
    line->addStretch(1);
    joinOptions.processing = true;
    joinOptions.processingView = busy;
  }
  auto* join = new SheetButtonW(
      KitIcons::glyph(MaterialGlyph::checkCircle), QStringLiteral("Join Chat Space"),
      [this] { _handleJoin(); }, joinOptions, _bottom);
  join->setObjectName(QStringLiteral("join"));
  auto* decline = new SheetButtonW(
      QIcon(), QStringLiteral("Decline Invite"), [this] { _handleDecline(); },
      {.foregroundColor = theme.color(ColorRole::error)}, _bottom);
  decline->setObjectName(QStringLiteral("decline"));
  join->setEnabled(!_isProcessing);
  decline->setEnabled(!_isProcessing);
  // `_join` is null just on the call from the constructor; `_join` and `_decline` are set
  // together, so testing one is enough.
  if (_join) {
    // `replaceWidget` hands back the old layout item, which the caller has to delete; the old
    // button itself lives on and is dealt with below.
    delete _buttons->replaceWidget(_join, join);
    delete _buttons->replaceWidget(_decline, decline);
    for (QWidget* old : {static_cast<QWidget*>(_join), static_cast<QWidget*>(_decline)}) {
      old->hide();
      // The rebuild can run inside the old button's own click callback, by way of `_handleJoin`
      // and `_setProcessing`, so deleting it at once would destroy an object still in use. It is
      // hidden first because it stays a child of the bottom block until the event loop deletes it.
      old->deleteLater();
    }
  } else {
    _buttons->addWidget(join);
    _buttons->addWidget(decline);
  }
  _join = join;
  _decline = decline;
}

// Set `_isProcessing` before `_rebuildButtons`, which reads it. An unchanged state returns early
// and leaves the present buttons alone.
void InviteConfirmationPage::_setProcessing(bool processing) {
  if (processing == _isProcessing) return;
  _isProcessing = processing;
  if (processing) {
    auto* fade = new QGraphicsOpacityEffect(_content);
    fade->setOpacity(0.5);
    _content->setGraphicsEffect(fade);
  } else {
    // Removing the effect also deletes it, so a new one is made each time processing starts.
    _content->setGraphicsEffect(nullptr);
  }
  // Disabling the content locks the whole form, but the buttons are outside it and are disabled in
  // `_rebuildButtons`.
  _content->setEnabled(!processing);
  _rebuildButtons();
}

void InviteConfirmationPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The window's width decides, not the page's, so a narrow page embedded in a wide window is
  // still capped. With the limits 600 and 500, a window of 600 leaves the column free and one of
  // 601 caps it at 500; `QWIDGETSIZE_MAX` lifts the cap again when the window shrinks.
  const int screen = window() ? window()->width() : width();
  const int limit = screen > kWideScreen ? kMaxContentWidth : QWIDGETSIZE_MAX;
  if (QWidget* column = findChild<QWidget*>(QStringLiteral("column"))) {
    column->setMaximumWidth(limit);
  }
}

void InviteConfirmationPage::_finish(InviteConfirmationResult result) {
  if (isEmbedded) {
    if (_onResult) {
      // The callback may destroy this page and `_onResult` with it, so a local copy is run, and no
      // member is touched after the call.
      auto report = _onResult;  // may replace this page
      report(result);
    }
  } else if (Navigator* navigator = Navigator::of(this)) {
    navigator->pop(static_cast<int>(result));
  }
}

// Runs within the click up to the first wait, so the form is checked, the lock set and the values
// read before any other event can come in.
QCoro::Task<> InviteConfirmationPage::_handleJoin() {
  if (_isProcessing) co_return;
  // Taken before the wait: after it, `this` may point to a destroyed page, while `self` has then
  // become null.
  QPointer<InviteConfirmationPage> self = this;
  Zlog::log()->info(kTag + QStringLiteral("User tapped Join for channel: ") + forLog(channel));
  if (!_formKey || !_formKey->validate()) {
    GlobalUIAlert::showError(QStringLiteral("Please fix the form errors before joining"));
    co_return;
  }
  _setProcessing(true);
  // Read once, up front: the form may be gone when the worker answers.
  const ChannelFormValues values = _formKey->getFormValues();
  const std::optional<QString> alias = trimmedOrNone(values, QStringLiteral("alias"));
  const std::optional<QString> notifyAlias =
      trimmedOrNone(values, QStringLiteral("notificationAlias"));
  const QVariant* push = values.find(QStringLiteral("pushNotificationsEnabled"));
  // A missing value counts as notifications off.
  const bool notifyEnabled = push && push->toBool();
  channel->alias = alias;
  channel->notifyAlias = notifyAlias;
  channel->notifyEnabled = notifyEnabled;

  // Null means success. The text of a caught exception is not null even when it is empty, so the
  // tests below use `isNull()` and not `isEmpty()`.
  QString error;
  try {
    // The local pointer keeps the bridge alive through the wait, even if `AppState` lets go of it
    // meanwhile. A null one throws, to take the same path as a failed request.
    const std::shared_ptr<WorkerBridge> proc = AppState::instance().proc;
    if (!proc) throw std::runtime_error("the worker is not running");
    // The third argument is true just when there is a notification alias and unset otherwise:
    // "Reader" sends true with "Reader", an empty field sends neither.
    const bool joined = co_await proc->setSharedChannelAccepted(
        true, alias, notifyAlias ? std::optional(true) : std::nullopt, notifyEnabled, notifyAlias);
    // An answer of false becomes an exception too, so the code after the `try` has one failure to
    // test and `joined` is reported only after a true answer.
    if (!joined) throw std::runtime_error(kNoLongerPending.toStdString());
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  if (!error.isNull()) {
    // Logged before `self` is tested, so the failure is on record even when the page has closed;
    // the alert needs the page still there.
    Zlog::log()->error(kTag + QStringLiteral("Error joining channel: ") + error);
    if (!self) co_return;
    self->_setProcessing(false);
    GlobalUIAlert::showError(QStringLiteral("Failed to join chat space: ") + error);
    co_return;
  }
  // The processing state is left on, so the buttons stay disabled while the page is being closed
  // or replaced.
  if (self) self->_finish(InviteConfirmationResult::joined);
}

// Waits twice, for the dialog and for the worker, and tests `self` after each wait before using
// the page.
QCoro::Task<> InviteConfirmationPage::_handleDecline() {
  if (_isProcessing) co_return;
  QPointer<InviteConfirmationPage> self = this;
  const QString name = channel ? channel->name() : QString();
  Zlog::log()->info(kTag + QStringLiteral("User tapped Decline for channel: ") + forLog(channel));
  auto* dialog = new NoYesDialogW(
      QStringLiteral("Decline Invite?"),
      QStringLiteral("Are you sure you want to decline this invite? The chat space \"") + name +
          QStringLiteral("\" will be removed from your device."),
      QStringLiteral("Cancel"), QStringLiteral("Decline"));
  dialog->setObjectName(QStringLiteral("decline-dialog"));
  dialog->yesButton()->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; background: transparent; border: none; "
                     "padding: 10px 12px; }")
          .arg(cssRgba(KitTheme::color(ColorRole::error))));
  const QVariant answer = co_await pushModalFor(this, dialog, {.kind = RouteKind::dialog});
  // A dialog closed without an answer gives an invalid value and counts as "Cancel". `self` is
  // tested before `_isProcessing` is read through it, and that flag is read again because it may
  // have changed while the dialog was open.
  if (!answer.isValid() || !answer.toBool() || !self || self->_isProcessing) co_return;

  self->_setProcessing(true);
  QString error;
  try {
    const std::shared_ptr<WorkerBridge> proc = AppState::instance().proc;
    if (!proc) throw std::runtime_error("the worker is not running");
    co_await proc->setSharedChannelAccepted(false);
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  if (!error.isNull()) {
    Zlog::log()->error(kTag + QStringLiteral("Error declining channel: ") + error);
  }
  if (!self) co_return;
  // Unlocks the page on both outcomes, so after a failure the person can try again.
  self->_setProcessing(false);
  if (!error.isNull()) {
    GlobalUIAlert::showError(QStringLiteral("Failed to decline invite: ") + error);
    co_return;
  }
  self->_finish(InviteConfirmationResult::declined);
}

}  // namespace tzm
