#include "tessamir/pagez/host_pages.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tzm {

SettingsPage::SettingsPage(AppNotifier* /*notifier*/, std::function<void()> onClose,
                           Navigate onSettingsNavigate, QWidget* parent)
    : PlaceholderPage(QStringLiteral("Settings"), std::move(onClose), parent) {
  if (!onSettingsNavigate) return;
  auto* profiles = new QPushButton(QStringLiteral("Manage Chat Profiles"), this);
  connect(profiles, &QPushButton::clicked, this,
          [onSettingsNavigate] { onSettingsNavigate(SettingsNavigationTarget::chatProfiles); });
  auto* help = new QPushButton(QStringLiteral("Help"), this);
  connect(help, &QPushButton::clicked, this,
          [onSettingsNavigate] { onSettingsNavigate(SettingsNavigationTarget::introWizard); });
  body()->addWidget(profiles, 0, Qt::AlignHCenter);
  body()->addWidget(help, 0, Qt::AlignHCenter);
  _chatProfiles = profiles;
  _help = help;
}

EmbeddedPlaceholder::EmbeddedPlaceholder(const QString& title, std::function<void()> onClose,
                                         QWidget* parent)
    : QWidget(parent), _title(title) {
  auto* layout = new QVBoxLayout(this);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  connect(close, &QPushButton::clicked, this, [onClose] {
    if (onClose) onClose();
  });
  layout->addWidget(close, 0, Qt::AlignRight);
  auto* label = new QLabel(title, this);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  layout->addStretch(1);
  layout->addWidget(label);
  layout->addStretch(1);
  _close = close;
}

}  // namespace tzm
