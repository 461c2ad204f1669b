/*
 * Asks for confirmation before a chat space is deleted, sends the request and reports the outcome.
 * DeleteConfirmContent builds the form, where one check box sets one of two flags depending on the
 * person's role. The delete button starts _handleDelete, a coroutine that locks the form, waits
 * for the answer and then calls onDeleted or onCancel, or unlocks the form for another try.
 * ChatColumnOverlayDelete only puts this content into the popup frame.
 */
#include "tessamir/widget_chatz/chat_column_overlay_delete.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/widgetz/chat_spinner_w.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir_core/bloc/channel_state_ui.h"

namespace tzm {

namespace {

using namespace std::chrono_literals;

}  // namespace

// The callbacks are expected to close the overlay; the content never closes itself. An empty
// callback is allowed and skipped.
DeleteConfirmContent::DeleteConfirmContent(std::shared_ptr<ChannelStateUI> channel,
                                           std::function<void()> onCancel,
                                           std::function<void()> onDeleted, QWidget* parent)
    : QWidget(parent),
      _channel(std::move(channel)),
      _onCancel(std::move(onCancel)),
      _onDeleted(std::move(onDeleted)) {
  setObjectName(QStringLiteral("delete-confirm"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(0);

  auto* header = new QHBoxLayout();
  header->setSpacing(12);
  auto* icon = new QLabel(this);
  // Drawn on a transparent pixmap because the glyph is tinted with the theme's error colour; the
  // painter ends with the lambda's scope, before the label takes the pixmap.
  icon->setPixmap([] {
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    KitIcons::paintTinted(painter, KitIcons::glyph(MaterialGlyph::deleteForever), pixmap.rect(),
                          KitTheme::color(ColorRole::error));
    return pixmap;
  }());
  header->addWidget(icon);
  auto* title = KitLabels::plain(QStringLiteral("Delete Chat Space?"), this);
  QFont titleFont = KitTheme::current().font(KitTheme::current().textTheme.titleLarge);
  titleFont.setBold(true);
  title->setFont(titleFont);
  header->addWidget(title, 1);
  _close = new QToolButton(this);
  _close->setIcon(KitIcons::onSurface(KitIcons::close()));
  _close->setAutoRaise(true);
  _close->setToolTip(QStringLiteral("Close"));
  connect(_close, &QToolButton::clicked, this, [this] {
    // Called through a local copy, since cancelling may destroy this widget and the stored
    // function with it.
    auto cancel = _onCancel;
    if (cancel) cancel();
  });
  header->addWidget(_close);
  layout->addLayout(header);
  layout->addSpacing(16);

  layout->addWidget(KitLabels::plain(question(), this));
  layout->addSpacing(16);

  auto* note =
      KitLabels::plain(QStringLiteral("Delete for you, remaining members will still have access."), this);
  note->setFont(KitLabels::pixelFont(12));
  QPalette notePalette = note->palette();
  const TzmTheme& theme = KitTheme::current();
  // A theme without a valid tertiary colour falls back to its secondary one.
  const QColor tertiary = theme.color(ColorRole::tertiary);
  notePalette.setColor(QPalette::WindowText,
                       textInkOn(theme, tertiary.isValid() ? tertiary : theme.color(ColorRole::secondary),
                                 theme.color(ColorRole::surface)));
  note->setPalette(notePalette);
  layout->addWidget(note);
  layout->addSpacing(12);

  // Read once for the form: the labels, the object name and the flag the check box writes all
  // follow this value, even if the role changes while the form is open.
  const bool admin = _channel && _channel->isAdmin;
  auto* section =
      KitLabels::plain(admin ? QStringLiteral("Delete options:") : QStringLiteral("Notification:"), this);
  section->setFont(KitLabels::pixelFont(12, true));
  layout->addWidget(section);
  _check = new QCheckBox(admin ? QStringLiteral("Delete for everyone")
                               : QStringLiteral("Notify members of your departure"),
                         this);
  _check->setObjectName(admin ? QStringLiteral("delete-for-everyone")
                              : QStringLiteral("notify-members"));
  layout->addWidget(_check);
  // The role captured here picks the flag, so at most one of the two can ever become true.
  connect(_check, &QCheckBox::toggled, this,
          [this, admin](bool on) { (admin ? _deleteForEveryone : _notifyMembersOnLeave) = on; });
  if (admin) {
    auto* subtitle = KitLabels::plain(
        QStringLiteral("Removes chat space from relay servers (affects all members)"), this);
    subtitle->setFont(KitLabels::pixelFont(11));
    subtitle->setContentsMargins(24, 0, 0, 0);
    layout->addWidget(subtitle);
  }
  layout->addSpacing(20);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(12);
  buttons->addStretch(1);
  _cancel = new QPushButton(QStringLiteral("Cancel"), this);
  _cancel->setFlat(true);
  connect(_cancel, &QPushButton::clicked, this, [this] {
    auto cancel = _onCancel;
    if (cancel) cancel();
  });
  buttons->addWidget(_cancel);
  _delete = new QPushButton(QStringLiteral("Delete"), this);
  _delete->setObjectName(QStringLiteral("delete-button"));
  _delete->setMinimumWidth(88);
  connect(_delete, &QPushButton::clicked, this, [this] { _handleDelete(); });
  // A child of the button and outside any layout, so setDeleting has to place it by hand.
  _spinner = new ChatSpinnerW(20, _delete);
  _spinner->hide();
  buttons->addWidget(_delete);
  layout->addLayout(buttons);
}

QString DeleteConfirmContent::question() const {
  return QStringLiteral("Are you sure you want to delete \"") +
         (_channel ? _channel->name() : QString()) + QStringLiteral("\"?");
}

// Locks or unlocks the form around a request. The close button is left alone, so the overlay can
// still be closed while a request runs; _handleDelete is prepared for that.
void DeleteConfirmContent::setDeleting(bool deleting) {
  _deleting = deleting;
  _check->setEnabled(!deleting);
  _cancel->setEnabled(!deleting);
  _delete->setEnabled(!deleting);
  _delete->setText(deleting ? QString() : QStringLiteral("Delete"));
  // Centred anew at each call, since the button has no final size at construction. A button 88
  // wide and a spinner 20 wide give x = 34.
  _spinner->move((_delete->width() - _spinner->width()) / 2,
                 (_delete->height() - _spinner->height()) / 2);
  _spinner->setVisible(deleting);
}

// Runs one delete request from click to alert. Everything needed after the wait is held in locals
// or reached through self, because this widget may be gone by then.
QCoro::Task<> DeleteConfirmContent::_handleDelete() {
  // Stops a second request while one is running; without a channel there is nothing to delete.
  if (_deleting || !_channel) co_return;
  QPointer<DeleteConfirmContent> self = this;
  setDeleting(true);
  const qint64 dbid = _channel->dbid;
  // As the list's delete dialog: each request carries only the flag its person could set, checked
  // against who they are now, not when the overlay opened.
  const bool admin = _channel->isAdmin;
  // Someone who ticked "Delete for everyone" and has since lost the administrator role sends false
  // for both flags: the second flag was never set by this form.
  const bool forEveryone = admin && _deleteForEveryone;
  const bool notify = !admin && _notifyMembersOnLeave;
  bool deleted = false;
  std::optional<QString> error;
  try {
    deleted = co_await AppActionsUI::deleteChannel(dbid, forEveryone, notify);
  } catch (const std::exception& e) {
    // Only kept here and shown later, so that the check for a destroyed widget comes before any
    // alert.
    error = QString::fromUtf8(e.what());
  }
  // If the overlay was closed and destroyed meanwhile, the outcome is dropped without an alert or
  // a callback.
  if (!self) co_return;
  if (error) {
    GlobalUIAlert::showError(QStringLiteral("Error deleting channel: ") + *error, 3s);
    // The form stays open with its choice kept, so the person can try again.
    self->setDeleting(false);
  } else if (deleted) {
    GlobalUIAlert::showSuccess(QStringLiteral("Chat Space deleted successfully"), 2s);
    // The form is not unlocked after a success: _deleting stays true, and a further call returns
    // at once. The local copy keeps the function alive if it destroys this widget.
    auto onDeleted = self->_onDeleted;
    if (onDeleted) onDeleted();
  } else {
    // A refusal is final for this request: the overlay closes, the alert says what failed.
    GlobalUIAlert::showError(forEveryone ? QStringLiteral("Failed to delete from relay.")
                                         : QStringLiteral("Failed to delete chat space"),
                             3s);
    // Unlocked before the callback, because self may no longer exist once cancel has run.
    self->setDeleting(false);
    auto cancel = self->_onCancel;
    if (cancel) cancel();
  }
}

ChatColumnOverlayDelete::ChatColumnOverlayDelete(std::shared_ptr<ChannelStateUI> channel,
                                                 std::function<void()> onCancel,
                                                 std::function<void()> onDeleted, QWidget* parent)
    : ChatColumnPopupFrame(
          new DeleteConfirmContent(std::move(channel), std::move(onCancel), std::move(onDeleted)),
          kWidthShare, parent) {
  setObjectName(QStringLiteral("chat-overlay-delete"));
  // The cast relies on child() being the widget handed to the base just above.
  _content = static_cast<DeleteConfirmContent*>(child());
}

}  // namespace tzm
