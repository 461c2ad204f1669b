/*
 * Builds the delete question for a chat space and runs the request behind it. The constructor
 * picks the wording and the check box by the person's role, and the box writes to one of two
 * flags. _handleDelete turns those flags into a request, using setDeleting to lock the controls
 * meanwhile. Since the dialog can be destroyed while the request runs, everything needed
 * afterwards is held in locals and a guarded pointer.
 */
#include "tessamir/channelz/delete_channel_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/widgetz/chat_spinner_w.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/sheet_scroll_body.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

constexpr int kRadius = 28;

// Word wrap lets a label's height depend on its width, which the measuring in sizeHint builds on.
QLabel* line(const QString& text, QWidget* parent, const TextStyle& style, ColorRole role) {
  QLabel* label = KitLabels::text(text, parent, style, KitTheme::color(role));
  label->setWordWrap(true);
  return label;
}

}  // namespace

DeleteChannelDialog::DeleteChannelDialog(std::shared_ptr<ChannelStateUI> channel, QWidget* parent)
    : QWidget(parent), _channel(std::move(channel)) {
  setObjectName(QStringLiteral("delete-channel-dialog"));
  // Leaves the corners outside the rounded shape of paintEvent see-through instead of filling them
  // with a square background.
  setAttribute(Qt::WA_TranslucentBackground);
  const TzmTheme& theme = KitTheme::current();
  const TextStyle body = theme.textTheme.bodyMedium;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 20);
  layout->setSpacing(16);
  layout->addWidget(line(QStringLiteral("Delete Chat Space?"), this,
                         KitLabels::sized(theme.textTheme.headlineMedium, 24),
                         ColorRole::onSurface));

  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  // Without a channel the question stays empty, and _handleDelete later returns at once.
  column->addWidget(
      line(_channel ? question(*_channel) : QString(), content, body, ColorRole::onSurfaceVariant));
  column->addWidget(
      line(QStringLiteral("Delete for you, remaining members will still have access."), content,
           KitLabels::sized(body, 12), ColorRole::onSurfaceVariant));
  // The role is fixed here for the texts and the box, while _handleDelete reads it afresh. If an
  // administrator ticks the box and loses the role before pressing Delete, both flags go out as
  // false.
  const bool admin = _channel && _channel->isAdmin;
  column->addSpacing(8);
  column->addWidget(
      line(admin ? QStringLiteral("Delete options:") : QStringLiteral("Notification:"), content,
           KitLabels::bold(body), ColorRole::onSurface));
  _check = new QCheckBox(admin ? QStringLiteral("Delete for everyone")
                               : QStringLiteral("Notify members of your departure"),
                         content);
  _check->setObjectName(admin ? QStringLiteral("delete-for-everyone")
                              : QStringLiteral("notify-members"));
  column->addWidget(_check);
  // A partly checked box (no value) counts as unchecked.
  connect(_check, &QCheckBox::stateChanged, this, [this, admin](int state) {
    (admin ? _deleteForEveryone : _notifyMembers) = state == Qt::Checked;
  });
  if (admin) {
    // Indented under the check box's text.
    auto* indent = new QHBoxLayout();
    indent->setContentsMargins(24, 0, 0, 0);
    indent->addWidget(
        line(QStringLiteral("Removes chat space from relay servers (affects all members)"), content,
             KitLabels::sized(body, 11), ColorRole::onSurfaceVariant));
    column->addLayout(indent);
  }
  _scroll = SheetScrollBody::wrap(content, this);
  // The dialog's own colour shows through.
  _scroll->viewport()->setObjectName(QStringLiteral("delete-channel-viewport"));
  _scroll->viewport()->setStyleSheet(
      QStringLiteral("#delete-channel-viewport { background: transparent; }"));
  content->setObjectName(QStringLiteral("delete-channel-body"));
  content->setStyleSheet(QStringLiteral("#delete-channel-body { background: transparent; }"));
  // The stretch gives spare height to the scrolling body; the buttons sit outside it and stay in
  // view however long the text is.
  layout->addWidget(_scroll, 1);
  _layout = layout;

  auto* actions = new QHBoxLayout();
  actions->setSpacing(8);
  actions->addStretch(1);
  _cancel = new QPushButton(QStringLiteral("Cancel"), this);
  _cancel->setFlat(true);
  connect(_cancel, &QPushButton::clicked, this, [this] { closeModalOf(this); });
  actions->addWidget(_cancel);
  _delete = new QPushButton(QStringLiteral("Delete"), this);
  _delete->setObjectName(QStringLiteral("delete-button"));
  _delete->setMinimumWidth(96);
  connect(_delete, &QPushButton::clicked, this, [this] { _handleDelete(); });
  // A child of the button outside any layout, so setDeleting has to place it by hand.
  _spinner = new ChatSpinnerW(18, _delete);
  _spinner->hide();
  actions->addWidget(_delete);
  layout->addLayout(actions);
  setMinimumWidth(280);
  setMaximumWidth(400);
}

RouteResult DeleteChannelDialog::show(std::shared_ptr<ChannelStateUI> channel, QWidget* context) {
  // A tap outside also works while a request is running, which is why _handleDelete checks that
  // the dialog still exists.
  return pushModalFor(context, new DeleteChannelDialog(std::move(channel)),
                      {.kind = RouteKind::dialog, .barrierDismissible = true});
}

QString DeleteChannelDialog::question(const ChannelStateUI& channel) {
  return QStringLiteral("Are you sure you want to delete \"") + channel.name() +
         QStringLiteral("\"?");
}

// Switches between the idle and the busy look. The button's minimum width of 96 keeps it from
// collapsing when its text is cleared. The spinner is centred on each call because the button's
// size depends on the layout: in a button 96 wide, a spinner 18 wide lands at x = 39.
void DeleteChannelDialog::setDeleting(bool deleting) {
  _deleting = deleting;
  _check->setEnabled(!deleting);
  _cancel->setEnabled(!deleting);
  _delete->setEnabled(!deleting);
  _delete->setText(deleting ? QString() : QStringLiteral("Delete"));
  _spinner->move((_delete->width() - _spinner->width()) / 2,
                 (_delete->height() - _spinner->height()) / 2);
  _spinner->setVisible(deleting);
}

QCoro::Task<> DeleteChannelDialog::_handleDelete() {
  // The flag stops a second request while one is under way.
  if (_deleting || !_channel) co_return;
  // Taken before the wait; afterwards this pointer, not the object itself, tells whether members
  // may be touched.
  QPointer<DeleteChannelDialog> self = this;
  setDeleting(true);
  // Copied to locals so the code after the wait needs nothing from the dialog to choose its alert.
  const qint64 dbid = _channel->dbid;
  const bool admin = _channel->isAdmin;
  // Each request carries only the flag its person could set.
  const bool forEveryone = admin && _deleteForEveryone;
  const bool notify = !admin && _notifyMembers;
  bool deleted = false;
  std::optional<QString> error;
  try {
    deleted = co_await AppActionsUI::deleteChannel(dbid, forEveryone, notify);
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  if (error) {
    // Logged before the check for a closed dialog, so the failure leaves a trace even when no
    // alert is shown.
    Zlog::log()->error(QStringLiteral("[_DeleteChannelDialog] Error: ") + *error);
    if (!self) co_return;
    GlobalUIAlert::showError(QStringLiteral("Error deleting channel: ") + *error, kFailureAlert);
    // Unlocks the controls with the check box as it was, ready for another attempt.
    self->setDeleting(false);
    co_return;
  }
  // Closed meanwhile by a tap outside: the request completed, no alert.
  if (!self) co_return;
  // From here on just locals are read, as closing may destroy the dialog.
  closeModalOf(self);
  if (deleted) {
    GlobalUIAlert::showSuccess(QStringLiteral("Chat Space deleted successfully"), kSuccessAlert);
  } else {
    // The request finished but reported false; the wording names the relay when deletion for
    // everyone was asked.
    GlobalUIAlert::showError(forEveryone ? QStringLiteral("Failed to delete from relay.")
                                         : QStringLiteral("Failed to delete chat space"),
                             kFailureAlert);
  }
}

// Asks for the full 400 pixels of maximum width. With a scroll bar 14 wide, the height is measured
// for 386.
QSize DeleteChannelDialog::sizeHint() const {
  const int width = maximumWidth();
  // Measured as if the scroll bar took its room: a body that fits shows none.
  const int bar = _scroll->verticalScrollBar()->sizeHint().width();
  return {width, SheetScrollBody::heightForWidth(_layout, _scroll, width - bar)};
}

void DeleteChannelDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(KitTheme::color(ColorRole::surfaceContainerHigh));
  painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

}  // namespace tzm
