// The top-level pages whose screens are still to be built, as placeholders that carry the alert
// mixin. Those the multi-column chat page embeds in its last column take a close action there
// ("Close"); the embedded settings page also asks its host to open its sub-pages.
#pragma once

#include <functional>

#include "tessamir/pagez/placeholder_page.h"

namespace tzm {

class AppNotifier;

enum class SettingsNavigationTarget { introWizard, testPage, chatProfiles };

class SettingsPage final : public PlaceholderPage {
  Q_OBJECT

 public:
  using Navigate = std::function<void(SettingsNavigationTarget)>;
  // The route "/settings" gives no close and no navigation action.
  explicit SettingsPage(AppNotifier* notifier = nullptr, std::function<void()> onClose = {},
                        Navigate onSettingsNavigate = {}, QWidget* parent = nullptr);

  // "Manage Chat Profiles" (the sub-pages open only through the host for now).
  QWidget* chatProfilesButton() const { return _chatProfiles; }
  // The help row: the tutorial.
  QWidget* helpButton() const { return _help; }

 private:
  QWidget* _chatProfiles = nullptr;
  QWidget* _help = nullptr;
};

class RelayListPage final : public PlaceholderPage {
  Q_OBJECT

 public:
  explicit RelayListPage(std::function<void()> onClose = {}, QWidget* parent = nullptr)
      : PlaceholderPage(QStringLiteral("Relays"), std::move(onClose), parent) {}
};

class TestPage final : public PlaceholderPage {
  Q_OBJECT

 public:
  explicit TestPage(std::function<void()> onClose = {}, QWidget* parent = nullptr)
      : PlaceholderPage(QStringLiteral("Admin"), std::move(onClose), parent) {}
};

class LogViewerPage final : public PlaceholderPage {
  Q_OBJECT

 public:
  explicit LogViewerPage(QWidget* parent = nullptr)
      : PlaceholderPage(QStringLiteral("Device Log Viewer"), {}, parent) {}
};

class EventsViewerPage final : public PlaceholderPage {
  Q_OBJECT

 public:
  explicit EventsViewerPage(QWidget* parent = nullptr)
      : PlaceholderPage(QStringLiteral("Alert Log Viewer"), {}, parent) {}
};

// Embedded sub-pages of the settings; no alert mixin of their own (they are not top-level).
class EmbeddedPlaceholder : public QWidget {
  Q_OBJECT

 public:
  EmbeddedPlaceholder(const QString& title, std::function<void()> onClose,
                      QWidget* parent = nullptr);
  QString title() const { return _title; }
  QWidget* closeButton() const { return _close; }

 private:
  QString _title;
  QWidget* _close;
};

class ChatProfilesPage final : public EmbeddedPlaceholder {
  Q_OBJECT

 public:
  ChatProfilesPage(bool embedded, std::function<void()> onClose, QWidget* parent = nullptr)
      : EmbeddedPlaceholder(QStringLiteral("Chat Profiles"), std::move(onClose), parent),
        embedded(embedded) {}
  const bool embedded;
};

}  // namespace tzm
