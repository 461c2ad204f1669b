/*
 * Runs an invite lookup behind a modal card and hands back how it ended. A loader coroutine asks
 * the worker and ends by returning a SharePkgResult or by throwing; _loadInvite turns that into an
 * immediate close or a rebuilt body with the error text. The outcome sits in a shared slot that
 * the awaiting caller holds too, so it can still be read once the widget is gone. The dialog has
 * to be pushed before its loader starts, because _close acts on the pushed route.
 */
#include "tessamir/channelz/invite_loading_dialog.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <variant>

#include "tessamir/bloc/app_state.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tzm_loading_animations/loading_animations.h"
#include "tzm_loading_animations/stretched_dots.h"

namespace tzm {

namespace {

using Fetched = SharedChannelAnswer;

// The reply, or the failure's text; the request runs on after the limit and its answer is dropped.
QCoro::Task<> fetch(QString code, OneShot<std::variant<Fetched, QString>> out) {
  try {
    auto proc = AppState::instance().proc;
    if (!proc) throw std::runtime_error("the worker is not running");
    out.set(co_await proc->getSharedChannel(code));
  } catch (const std::exception& e) {
    // Nothing awaits this task, so an escaping exception would reach nobody and the waiter would
    // sit until the limit; as text in the slot it ends the wait at once.
    out.set(QString::fromUtf8(e.what()));
  }
}

}  // namespace

InviteLoader sharedChannelLoader(QString code,
                                 std::shared_ptr<std::shared_ptr<ChannelStateUI>> offered) {
  return [code, offered]() -> QCoro::Task<SharePkgResult> {
    OneShot<std::variant<Fetched, QString>> reply;
    // The task is dropped, not awaited: only the slot links it to the wait below, which can
    // therefore give up first.
    fetch(code, reply);
    const auto outcome = co_await uiWaitFor(reply, kInviteLoadLimit);
    if (!outcome) throw InviteLoadTimeout();
    if (const QString* error = std::get_if<QString>(&*outcome)) {
      throw std::runtime_error(error->toStdString());
    }
    const Fetched& answer = std::get<Fetched>(*outcome);
    *offered = answer.channel;
    // The worker's own words for a failure are the dialog's text.
    if (answer.result == SharePkgResult::error && !answer.problem.isEmpty())
      throw InviteLoadRefused(answer.problem);
    // An error without words comes back as a plain result, and the dialog shows kInviteFailed for
    // it.
    co_return answer.result;
  };
}

QString inviteLoadingText(const std::optional<InviteLoadingData>& data) {
  if (!data) return QStringLiteral("null");
  // Indexed by the enum's value, so the order must match InviteLoadingResult: cancelled is 2 and
  // picks the third name.
  static const char* const names[] = {"success", "error", "cancelled"};
  QString text = QStringLiteral("InviteLoadingResult.") +
                 QString::fromLatin1(names[static_cast<int>(data->result)]);
  if (data->message) text += QStringLiteral(": ") + *data->message;
  return text;
}

QCoro::Task<std::optional<InviteLoadingData>> showInviteLoadingDialog(QWidget* context,
                                                                      InviteLoader loader) {
  auto* dialog = new _InviteLoadingDialog(std::move(loader));
  // Taken while the dialog surely exists; after the route has ended the pointer may dangle, the
  // slot does not.
  const auto closedWith = dialog->closedWithSlot();
  QPointer<_InviteLoadingDialog> guard = dialog;
  RouteResult result =
      pushModalFor(context, dialog, {.kind = RouteKind::dialog, .barrierDismissible = false});
  if (guard) guard->_loadInvite();
  co_await result;
  co_return *closedWith;
}

_InviteLoadingDialog::_InviteLoadingDialog(InviteLoader loader, QString title, QString message,
                                           QWidget* parent)
    : QWidget(parent),
      title(std::move(title)),
      message(std::move(message)),
      _loader(std::move(loader)),
      _layout(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("inviteLoadingDialog"));
  setAttribute(Qt::WA_TranslucentBackground);
  // One width for both looks: the overlay places the card once.
  setFixedWidth(kWidth);
  _layout->setContentsMargins(24, 24, 24, 20);
  _layout->setSpacing(16);
  const TzmTheme& theme = KitTheme::current();
  // The member is meant: the parameter of the same name was moved from in the initialiser list.
  QLabel* heading = KitLabels::text(this->title, this, KitLabels::bold(theme.textTheme.titleLarge),
                                    theme.color(ColorRole::onSurface));
  heading->setObjectName(QStringLiteral("title"));
  heading->setAlignment(Qt::AlignCenter);
  _layout->addWidget(heading);
  _rebuild();
}

void _InviteLoadingDialog::_rebuild() {
  const TzmTheme& theme = KitTheme::current();
  if (_body) {
    // deleteLater leaves the old body alive for a while, so it is taken out of the layout and
    // hidden first; _text and _button are pointed into the new body below.
    _layout->removeWidget(_body);
    _body->hide();
    _body->deleteLater();
  }
  _body = new QWidget(this);
  auto* layout = new QVBoxLayout(_body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);
  if (_isLoading) {
    auto* dots = LoadingAnimations::stretchedDots(theme.color(ColorRole::primary), 48, _body);
    dots->setObjectName(QStringLiteral("loading"));
    layout->addWidget(dots, 0, Qt::AlignHCenter);
    _text = KitLabels::text(message, _body, theme.textTheme.bodyMedium,
                            theme.color(ColorRole::onSurfaceVariant));
    _button = new QPushButton(QStringLiteral("Cancel"), _body);
    connect(_button, &QPushButton::clicked, this, [this] {
      _close({InviteLoadingResult::cancelled, std::nullopt});
    });
  } else {
    QLabel* icon =
        KitLabels::glyph(MaterialGlyph::errorOutline, 48, theme.color(ColorRole::error), _body);
    icon->setObjectName(QStringLiteral("error-icon"));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    _text = KitLabels::text(_errorMessage.value_or(QStringLiteral("An unknown error occurred")),
                            _body, theme.textTheme.bodyMedium, theme.color(ColorRole::error));
    _button = new QPushButton(QStringLiteral("OK"), _body);
    connect(_button, &QPushButton::clicked, this, [this] {
      _close(InviteLoadingData::error(_errorMessage.value_or(QStringLiteral("Unknown error"))));
    });
  }
  _text->setObjectName(QStringLiteral("text"));
  _text->setWordWrap(true);
  _text->setAlignment(Qt::AlignCenter);
  layout->addWidget(_text);
  _button->setFlat(true);
  _button->setCursor(Qt::PointingHandCursor);
  _button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; "
                                        "border: none; padding: 10px 12px; }")
                             .arg(cssRgba(theme.color(ColorRole::primary))));
  layout->addWidget(_button, 0, Qt::AlignRight);
  _layout->addWidget(_body);
  _body->show();
  adjustSize();
}

void _InviteLoadingDialog::_close(InviteLoadingData data) {
  // A filled slot means an outcome was already given, so a second click cannot change it or ask to
  // close again.
  if (*_closedWith) return;
  *_closedWith = std::move(data);
  // The slot is filled first because ending the route resumes showInviteLoadingDialog, which reads
  // it.
  closeModalOf(this, true);
}

QCoro::Task<> _InviteLoadingDialog::_loadInvite() {
  QPointer<_InviteLoadingDialog> self = this;
  const std::shared_ptr<std::optional<InviteLoadingData>> closed = _closedWith;
  // The running coroutine reads the lambda's captures from the function object, so a local copy
  // keeps them alive if the dialog is deleted during the wait.
  InviteLoader loader = _loader;
  std::optional<QString> error;
  try {
    const SharePkgResult result = co_await loader();
    // The dialog may have been deleted or cancelled during the wait; its members are touched only
    // after both checks.
    if (!self || *closed) co_return;
    if (result == SharePkgResult::success || result == SharePkgResult::someDuplicates) {
      self->_close({InviteLoadingResult::success, std::nullopt});
      co_return;
    }
    error = result == SharePkgResult::sameUUID ? kInviteAlreadyMember : kInviteFailed;
  } catch (const InviteLoadTimeout&) {
    error = kInviteTimedOut;
  } catch (const InviteLoadRefused& e) {
    error = e.problem;
  } catch (const std::exception& e) {
    // The two invite exceptions derive from std::runtime_error, so they are caught above; here
    // they would gain this prefix.
    error = QStringLiteral("Error loading invite: ") + QString::fromUtf8(e.what());
  }
  // Repeated because a throwing loader skips the check inside the try.
  if (!self || *closed) co_return;
  self->_errorMessage = error;
  self->_isLoading = false;
  self->_hasError = true;
  self->_rebuild();
}

void _InviteLoadingDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(KitTheme::color(ColorRole::surfaceContainerHigh));
  painter.drawRoundedRect(QRectF(rect()), 28, 28);
}

}  // namespace tzm
