/*
 * Builds the sheet that shares a chat space by invite and runs the share request. The constructor
 * makes one invite code and lays out the settings; wheels and radio buttons write into the
 * selected fields, and refresh() carries those back to the display. A share checks permission and
 * duration, locks the sheet, starts the worker call as a separate coroutine and waits for its
 * answer for a limited time. Success stores the invite, copies its link and closes the sheet; a
 * failure unlocks it for another try with the same code. Closing can destroy the widget, so the
 * coroutines hold a QPointer to it and test that after each wait.
 */
#include "tessamir/channelz/channel_share_w.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QUuid>
#include <QVBoxLayout>
#include <variant>

#include "tessamir/bloc/app_state.h"
#include "tessamir/channelz/invite_link.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/ui_utilz/ui_clock.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/snap_wheel_w.h"
#include "tessamir/widgetz/std_widgetz.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

// Both ends are included: range(0, 24) has 25 values. The list is empty when `from` is greater
// than `to`.
QList<int> range(int from, int to) {
  QList<int> values;
  for (int i = from; i <= to; ++i) values.append(i);
  return values;
}

using ShareReply = std::tuple<bool, QString>;
// The reply, or the failure's text; the request runs on after the limit and its answer is dropped.
using ShareOutcome = std::variant<ShareReply, QString>;

// Runs apart from the sheet and touches none of its members, so it can outlive it. The arguments
// are taken by value because the coroutine is still using them after the caller has moved on.
// Success and standard exceptions both end in out.set, so the waiting side gets an outcome without
// waiting for the limit.
QCoro::Task<> askShare(qint64 dbid, QString code, qint64 typeIndex, qint64 minutes,
                       OneShot<ShareOutcome> out) {
  try {
    // The local shared_ptr keeps the bridge alive while the call is suspended.
    std::shared_ptr<WorkerBridge> proc = AppState::instance().proc;
    // Caught just below, so a stopped worker reaches the user as an error text like any other
    // failure.
    if (!proc) throw std::runtime_error("the worker is not running");
    out.set(co_await proc->shareChannel(dbid, code, typeIndex, minutes));
  } catch (const std::exception& e) {
    out.set(errorText(e));
  }
}

}  // namespace

// Built on first use and kept for the life of the program, so the returned reference stays valid.
const QList<int>& ChannelShareW::dayValues() {
  static const QList<int> values = range(0, 364);
  return values;
}
// 24 is included, so a full day can also be chosen as 0 days and 24 hours.
const QList<int>& ChannelShareW::hourValues() {
  static const QList<int> values = range(0, 24);
  return values;
}
// Uneven steps: a wheel position is not a number of minutes. Position 1 is 5 and position 4 is 45.
const QList<int>& ChannelShareW::minuteValues() {
  static const QList<int> values{0, 5, 15, 30, 45};
  return values;
}

const QString ChannelShareW::kSharingOffText = QStringLiteral(
    "Sharing is turned off for this chat space: its members cannot share it. Ask its "
    "administrator for an invite.");

// An administrator may share even while sharing is off for the members. Without a chat space the
// answer is false, which also covers the constructor's checks.
bool ChannelShareW::sharingAllowed() const {
  return _channel && (_channel->shareEnabled || _channel->isAdmin);
}

QString ChannelShareW::_generateNewInviteCode() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The invite code is made once per sheet and not per attempt, so a retry sends the same code and a
// new sheet gets a new one.
ChannelShareW::ChannelShareW(std::shared_ptr<ChannelStateUI> channelStateUI,
                             std::function<void()> onClose, QWidget* parent)
    : QWidget(parent),
      _channel(std::move(channelStateUI)),
      _onClose(std::move(onClose)),
      _inviteCode(_generateNewInviteCode()),
      _layout(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("channel-share"));
  setMaximumWidth(kMaxWidth);
  const TzmTheme& theme = KitTheme::current();
  const QColor ink = theme.color(ColorRole::onSurface);
  const QColor muted = theme.color(ColorRole::onSurfaceVariant);
  const TextStyle body = theme.textTheme.bodyMedium;
  const TextStyle heading = KitLabels::bold(theme.textTheme.titleSmall);
  _layout->setContentsMargins(16, 16, 16, 16);
  _layout->setSpacing(0);

  // Everything except the action buttons lives in this widget, so setSharing() can dim and disable
  // it as a whole while the buttons are replaced separately.
  _body = new QWidget(this);
  auto* column = new QVBoxLayout(_body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  QLabel* title = KitLabels::text(QStringLiteral("Share Chat Space"), _body,
                                  KitLabels::bold(theme.textTheme.titleLarge), ink);
  title->setAlignment(Qt::AlignCenter);
  column->addWidget(title);
  column->addSpacing(8);

  auto* nameRow = new QHBoxLayout();
  nameRow->setSpacing(10);
  nameRow->addWidget(
      KitLabels::glyph(MaterialGlyph::message, 24, theme.color(ColorRole::primary), _body), 0,
      Qt::AlignTop);
  QLabel* name = KitLabels::text(_channel ? _channel->name() : QString(), _body,
                                 KitLabels::bold(theme.textTheme.titleMedium, 600), ink);
  name->setObjectName(QStringLiteral("channel-name"));
  name->setWordWrap(true);
  // Limits a long name to two lines of text.
  name->setMaximumHeight(QFontMetrics(name->font()).lineSpacing() * 2);
  // The Ignored policy keeps a long name from widening the sheet; it takes the width that is left
  // and wraps.
  name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  nameRow->addWidget(name, 1);
  column->addLayout(nameRow);
  column->addSpacing(8);
  if (!sharingAllowed()) {
    _sharingOff = KitLabels::text(kSharingOffText, _body, body, theme.color(ColorRole::error));
    _sharingOff->setObjectName(QStringLiteral("sharing-off"));
    _sharingOff->setWordWrap(true);
    column->addWidget(_sharingOff);
  }
  // The invite's settings; hidden while sharing is off.
  auto* settings = new QWidget(_body);
  settings->setVisible(sharingAllowed());
  column->addWidget(settings);
  // From here `column` is the layout of `settings`, not of the body. Rows added below are
  // therefore hidden together when sharing is not allowed, while the title, name and notice above
  // stay visible.
  column = new QVBoxLayout(settings);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  column->addWidget(KitLabels::text(QStringLiteral("Invite Code:"), _body, heading, ink));
  auto* code = new QLabel(_body);
  code->setObjectName(QStringLiteral("invite-code"));
  code->setTextFormat(Qt::PlainText);
  QFont mono(QStringLiteral("monospace"));
  mono.setStyleHint(QFont::Monospace);
  mono.setPixelSize(13);
  code->setFont(mono);
  // Only the label is shortened to fit; the request and the clipboard use the full _inviteCode.
  code->setText(QFontMetrics(mono).elidedText(_inviteCode, Qt::ElideRight, kMaxWidth - 56));
  code->setStyleSheet(
      QStringLiteral("QLabel { color: %1; background: %2; border-radius: 6px; "
                     "padding: 8px; }")
          .arg(cssRgba(ink), cssRgba(theme.color(ColorRole::surfaceContainerHighest))));
  column->addWidget(code);
  auto* noteRow = new QHBoxLayout();
  noteRow->setSpacing(6);
  noteRow->addWidget(KitLabels::glyph(MaterialGlyph::infoOutline, 16, muted, _body), 0,
                     Qt::AlignTop);
  QLabel* note = KitLabels::text(
      QStringLiteral("Invite code is copied to clipboard on share. Find share invites in chat "
                     "space details."),
      _body, KitLabels::sized(body, 12), muted);
  note->setWordWrap(true);
  noteRow->addWidget(note, 1);
  column->addLayout(noteRow);
  column->addSpacing(8);

  column->addWidget(KitLabels::text(QStringLiteral("Share To:"), _body, heading, ink));
  auto* group = new QButtonGroup(_body);
  _single = new QRadioButton(QStringLiteral("Share to single person"), _body);
  _group = new QRadioButton(QStringLiteral("Share to group of people"), _body);
  _single->setChecked(true);
  group->addButton(_single);
  group->addButton(_group);
  // Uses clicked, which setChecked() does not emit. refresh() can thus set the radio buttons
  // without coming back here and marking the sheet as changed.
  connect(_single, &QRadioButton::clicked, this,
          [this] { _selectShareType(ShareType::singlePerson); });
  connect(_group, &QRadioButton::clicked, this,
          [this] { _selectShareType(ShareType::groupOfPeople); });
  column->addWidget(_single);
  column->addWidget(_group);
  column->addSpacing(8);

  auto* expiresRow = new QHBoxLayout();
  expiresRow->addWidget(KitLabels::text(QStringLiteral("Invite Expires In:"), _body, heading, ink));
  const QColor badgeInk = textInkOn(theme, theme.color(ColorRole::onPrimaryContainer),
                                    theme.color(ColorRole::primaryContainer));
  _badge = KitLabels::text(QString(), _body, KitLabels::bold(body, 600), badgeInk);
  _badge->setObjectName(QStringLiteral("duration-badge"));
  _badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 10px; "
                                       "padding: 2px 10px; }")
                            .arg(cssRgba(badgeInk),
                                 cssRgba(theme.color(ColorRole::primaryContainer))));
  expiresRow->addStretch(1);
  expiresRow->addWidget(_badge);
  column->addLayout(expiresRow);

  auto* wheels = new QHBoxLayout();
  wheels->setSpacing(12);
  // `selected` must be one of `values`, since indexOf would otherwise give -1 as the start
  // position. `field` points to a member that receives the wheel's value.
  auto addWheel = [&](const QString& label, const QList<int>& values, int selected, int* field) {
    auto* box = new QVBoxLayout();
    box->setSpacing(4);
    QLabel* caption = KitLabels::text(label, _body, KitLabels::sized(body, 12), muted);
    caption->setAlignment(Qt::AlignCenter);
    box->addWidget(caption);
    auto* wheel = new SnapWheelW(values, static_cast<int>(values.indexOf(selected)), _body);
    wheel->setObjectName(label.toLower());
    // Captures the wheel and the field pointer by value because the handler outlives this lambda's
    // locals. The signal's argument is ignored and the value is read from the wheel. Settling
    // counts as a change even if the wheel returns to where it began.
    connect(wheel, &SnapWheelW::settled, this, [this, wheel, field](int) {
      *field = wheel->value();
      _hasChanges = true;
      refresh();
    });
    box->addWidget(wheel);
    wheels->addLayout(box, 1);
    return wheel;
  };
  // The wheels open at the selection, so the screen shows what will be shared.
  _days = addWheel(QStringLiteral("Days"), dayValues(), _selectedDays, &_selectedDays);
  _hours = addWheel(QStringLiteral("Hours"), hourValues(), _selectedHours, &_selectedHours);
  _minutes =
      addWheel(QStringLiteral("Minutes"), minuteValues(), _selectedMinutes, &_selectedMinutes);
  column->addLayout(wheels);
  _minimumHint = KitLabels::text(QStringLiteral("Minimum duration is 5 minutes"), _body,
                                 KitLabels::sized(body, 12), theme.color(ColorRole::error));
  _minimumHint->setObjectName(QStringLiteral("minimum-hint"));
  column->addWidget(_minimumHint);

  _layout->addWidget(_body);
  _layout->addSpacing(16);
  // The buttons come last in the layout, below the body. refresh() needs the badge, hint and radio
  // buttons to exist, so it has to follow their creation.
  rebuildActionButtons();
  refresh();
}

// A type other than groupOfPeople falls back to the single-person button.
QRadioButton* ChannelShareW::radio(ShareType type) const {
  return type == ShareType::groupOfPeople ? _group : _single;
}

// Shows the wheels as they stand, without carrying over: 0 days and 24 hours reads "0d 24h 0m",
// not "1d 0h 0m".
QString ChannelShareW::_durationDisplayString() const {
  return QString::number(_selectedDays) + QStringLiteral("d ") + QString::number(_selectedHours) +
         QStringLiteral("h ") + QString::number(_selectedMinutes) + QStringLiteral("m");
}

// Wrapped labels grow taller as the sheet gets narrower, so the layout is asked for the height at
// this width when it can tell.
int ChannelShareW::heightForWidth(int width) const {
  return _layout->hasHeightForWidth() ? _layout->totalHeightForWidth(width)
                                      : _layout->totalSizeHint().height();
}

// The height is measured 20 pixels narrower than the width returned, so text that wraps a little
// sooner is already allowed for.
QSize ChannelShareW::sizeHint() const {
  return {kMaxWidth, heightForWidth(kMaxWidth - 20)};
}

// Call after a change to a selected field. The two buttons form an exclusive group, where the
// checked one cannot be unchecked directly; checking the other is what switches them. The hint
// appearing or vanishing changes the height, hence updateGeometry().
void ChannelShareW::refresh() {
  _badge->setText(_durationDisplayString());
  _minimumHint->setVisible(!_isValidDuration());
  _single->setChecked(_selectedShareType == ShareType::singlePerson);
  _group->setChecked(_selectedShareType == ShareType::groupOfPeople);
  updateGeometry();
}

// Makes a new button row for the current _isSharing and swaps it in at the old one's place. On the
// first call there is no old row and the new one is simply appended.
void ChannelShareW::rebuildActionButtons() {
  QWidget* old = _actions;
  _actions = StdWidgetz::sheetActionButtons(
      this, _isSharing, [this] { _handleCancel(); }, [this] { _handleShareChannel(); },
      KitIcons::glyph(MaterialGlyph::share), QStringLiteral("Share"));
  _actions->setObjectName(QStringLiteral("sheet-actions"));
  if (!sharingAllowed()) {
    const QList<SheetButtonW*> buttons = _actions->findChildren<SheetButtonW*>();
    // The button is picked by position, so this depends on the share button being the last one in
    // the row.
    if (!buttons.isEmpty()) buttons.last()->setEnabled(false);
  }
  if (old) {
    // replaceWidget() hands back the old layout item, which the caller must delete; the widget
    // itself is handled separately.
    delete _layout->replaceWidget(old, _actions);
    old->hide();
    // This can run inside a click on the old share button, through _handleShareChannel() and
    // setSharing(). Deleting the row at once would destroy the button while its signal is still
    // being handled.
    old->deleteLater();
  } else {
    _layout->addWidget(_actions);
  }
}

void ChannelShareW::setSharing(bool sharing) {
  // Repeating the current state does nothing, which avoids a needless rebuild of the buttons.
  if (sharing == _isSharing) return;
  _isSharing = sharing;
  if (sharing) {
    auto* fade = new QGraphicsOpacityEffect(_body);
    fade->setOpacity(0.5);
    _body->setGraphicsEffect(fade);
  } else {
    // The body owns the effect, so clearing it also deletes the fade.
    _body->setGraphicsEffect(nullptr);
  }
  _body->setEnabled(!sharing);
  rebuildActionButtons();
}

void ChannelShareW::_selectShareType(ShareType type) {
  // A change during a share would make the display differ from the request already sent.
  if (_isSharing) return;
  _selectedShareType = type;
  _hasChanges = true;
  refresh();
}

void ChannelShareW::_closeSheet() {
  // With a callback the host decides how to close; without one the sheet is taken to be in a modal
  // and closes that. The callback is copied to a local so that it survives if it destroys this
  // sheet while running. Callers must not touch members afterwards without checking that the sheet
  // still exists.
  if (_onClose) {
    auto close = _onClose;  // may delete this
    close();
  } else {
    closeModalOf(this);
  }
}

// Closes at once when nothing was changed and otherwise asks first. Ignored during a share.
QCoro::Task<> ChannelShareW::_handleCancel() {
  if (_isSharing) co_return;
  if (!_hasChanges) {
    _closeSheet();
    co_return;
  }
  // The sheet may be destroyed while the question is open, so it is checked again before closing.
  QPointer<ChannelShareW> self = this;
  const bool discard = co_await StdWidgetz::showNoYesDialog(
      this, QStringLiteral("You have unsaved changes. Are you sure you want to exit?"),
      QStringLiteral("Keep"), QStringLiteral("Discard Changes?"), QStringLiteral("Discard"));
  if (discard && self) self->_closeSheet();
}

QCoro::Task<> ChannelShareW::_handleShareChannel() {
  // Stops a second tap during a share, which would otherwise send the same code twice.
  if (_isSharing || !_channel) co_return;
  if (!sharingAllowed()) {
    GlobalUIAlert::showError(kSharingOffText);
    co_return;
  }
  if (!_isValidDuration()) {
    GlobalUIAlert::showError(QStringLiteral("Minimum duration is 5 minutes"));
    co_return;
  }
  QPointer<ChannelShareW> self = this;
  // The chat space and the code are held in locals, so the steps after the wait do not read them
  // from the sheet.
  const std::shared_ptr<ChannelStateUI> channel = _channel;
  const QString code = _inviteCode;
  // Set before the first suspension, so no other tap can get in between the checks and the lock.
  setSharing(true);
  try {
    // Filled in before the wait, so the stored invite has the settings that were sent and the time
    // the request started. It joins the chat space's list only on success.
    auto invite = std::make_shared<ChannelShareInviteData>();
    invite->channelDbid = channel->dbid;
    invite->uuid = code;
    invite->shareType = _selectedShareType;
    invite->expirationMinutes = _totalMinutes();
    invite->createdAt = QDateTime::fromMSecsSinceEpoch(UiRuntime::clock().nowMs());

    OneShot<ShareOutcome> reply;
    // Deliberately not awaited: the time limit applies to `reply`, and the request itself is not
    // cancelled when the limit passes.
    askShare(channel->dbid, code, static_cast<qint64>(invite->shareType), invite->expirationMinutes,
             reply);
    const std::optional<ShareOutcome> outcome = co_await uiWaitFor(reply, kShareLimit);
    if (!self) co_return;
    // This preset stands when `outcome` is empty, which means the limit passed without an answer.
    ShareReply result{false, QStringLiteral("Share operation timed out")};
    if (outcome) {
      // A text means the call threw. Throwing it again here sends it to the catch below, so it is
      // logged and reported as an error, unlike a refusal by the worker.
      if (const QString* error = std::get_if<QString>(&*outcome)) {
        throw std::runtime_error(error->toStdString());
      }
      result = std::get<ShareReply>(*outcome);
    }
    const auto& [ok, error] = result;
    if (ok) {
      // Extends a copy and assigns the whole list back.
      QList<std::shared_ptr<ChannelShareInviteData>> invites = channel->shareInvites();
      invites.append(invite);
      channel->_shareInvites = invites;
      // The code is a bearer secret: the log keeps its fingerprint.
      Zlog::log()->info(QStringLiteral("[ChannelShareW] Channel shared with invite: ") +
                        Zlog::fingerprint(code.toLower()));
      QApplication::clipboard()->setText(inviteLink(code));
      // May destroy the sheet, so what follows uses only locals and static calls until `self` is
      // tested. If the sheet survives, it stays locked through the delay, so its code cannot be
      // shared again meanwhile.
      self->_closeSheet();
      co_await uiDelay(kSuccessDelay);
      GlobalUIAlert::showSuccess(
          QStringLiteral("Share Successful, invite code copied to clipboard"));
    } else {
      GlobalUIAlert::showError(QStringLiteral("Failed to share chat space: ") + error);
    }
  } catch (const std::exception& e) {
    // Logged even if the sheet is gone; the alert is shown only while it exists.
    Zlog::log()->error(QStringLiteral("[ChannelShareW] Error sharing chat space: ") + errorText(e));
    if (self) {
      GlobalUIAlert::showError(QStringLiteral("Error sharing chat space: ") + errorText(e));
    }
  }
  // Reached after success, refusal, time-out and error alike. It unlocks a sheet that is still
  // there, with its settings and code kept for a retry.
  if (self) self->setSharing(false);
}

}  // namespace tzm
