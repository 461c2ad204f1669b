#include "tessamir/channelz/channel_creation_wizard_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/ui_utilz/global_ui_alert.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

std::optional<qint64> firstPoolDbid() {
  const QList<ConnectionStateUI::PoolPtr> pools = ConnectionStateUI::instance().relayPools();
  if (pools.isEmpty()) return std::nullopt;
  return pools.first()->relayPoolData->dbid;
}

QCoro::Task<> createChannel(QPointer<ChannelCreationWizardDialog> wizard, QString name,
                            qint64 poolDbid, ChannelCreationWizardDialog::Complete onComplete) {
  std::shared_ptr<ChannelStateUI> channel;
  try {
    channel = co_await AppActionsUI::addChannel(
        ChannelData::blank({.isAdmin = true, .name = name, .relayPoolDbid = poolDbid}));
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[Wizard] addChannel failed: ") +
                       QString::fromUtf8(e.what()));
  }
  if (!wizard) co_return;
  if (!channel) {
    GlobalUIAlert::showError(QStringLiteral("Error creating chat space"));
    wizard->createButton()->setEnabled(true);
    co_return;
  }
  // The lists of chat spaces redraw from the app-wide notifier.
  AppState::instance().appStateNotify->notifyListeners();
  if (onComplete) onComplete(WizardCompletionResult{channel});
}

}  // namespace

ChannelCreationWizardDialog::ChannelCreationWizardDialog(bool embedded, Complete onComplete,
                                                         InviteCode onInviteCode, QWidget* parent)
    : QWidget(parent),
      embedded(embedded),
      _onComplete(std::move(onComplete)),
      _onInviteCode(std::move(onInviteCode)) {
  setObjectName(QStringLiteral("channelCreationWizard"));
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  _close = new QPushButton(QStringLiteral("Close"), this);
  layout->addWidget(_close, 0, Qt::AlignRight);
  auto* title = new QLabel(QStringLiteral("New Chat Space"), this);
  title->setTextFormat(Qt::PlainText);
  layout->addWidget(title);
  _name = new QLineEdit(this);
  _name->setPlaceholderText(QStringLiteral("Chat space name"));
  _create = new QPushButton(QStringLiteral("Create"), this);
  layout->addWidget(_name);
  layout->addWidget(_create, 0, Qt::AlignRight);
  auto* inviteTitle = new QLabel(QStringLiteral("Or join with an invite code"), this);
  inviteTitle->setTextFormat(Qt::PlainText);
  layout->addWidget(inviteTitle);
  _invite = new QLineEdit(this);
  _invite->setPlaceholderText(QStringLiteral("Invite code"));
  _join = new QPushButton(QStringLiteral("Join"), this);
  layout->addWidget(_invite);
  layout->addWidget(_join, 0, Qt::AlignRight);
  layout->addStretch(1);
  if (!embedded) setMinimumWidth(360);

  connect(_name, &QLineEdit::textChanged, this, &ChannelCreationWizardDialog::updateButtons);
  connect(_invite, &QLineEdit::textChanged, this, &ChannelCreationWizardDialog::updateButtons);
  connect(_name, &QLineEdit::returnPressed, this, &ChannelCreationWizardDialog::create);
  connect(_create, &QPushButton::clicked, this, &ChannelCreationWizardDialog::create);
  connect(_join, &QPushButton::clicked, this, [this] {
    const QString code = inviteCodeOf(_invite->text());
    if (code.isEmpty() || !_onInviteCode) return;
    _onInviteCode(code);
  });
  connect(_close, &QPushButton::clicked, this, [this] {
    if (_onComplete) _onComplete(std::nullopt);
  });
  updateButtons();
}

QString ChannelCreationWizardDialog::inviteCodeOf(const QString& text) {
  static const QString kMarker = QStringLiteral("invite-code=");
  QString code = text.trimmed();
  const qsizetype at = code.indexOf(kMarker);
  if (at >= 0) code = code.mid(at + kMarker.size()).section(QLatin1Char('&'), 0, 0);
  return code.trimmed();
}

void ChannelCreationWizardDialog::updateButtons() {
  _create->setEnabled(!_busy && firstPoolDbid() && !_name->text().trimmed().isEmpty());
  _join->setEnabled(!inviteCodeOf(_invite->text()).isEmpty());
}

void ChannelCreationWizardDialog::create() {
  const std::optional<qint64> pool = firstPoolDbid();
  const QString name = _name->text().trimmed();
  if (!_create->isEnabled() || !pool || name.isEmpty()) return;
  _create->setEnabled(false);
  createChannel(this, name, *pool, _onComplete);
}

}  // namespace tzm
