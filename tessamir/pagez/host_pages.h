// The top-level pages whose screens are still to be built, as placeholders that carry the alert
// mixin. Those the multi-column chat page embeds in its last column take a close action there
// ("Close").
#pragma once

#include <functional>

#include "tessamir/pagez/placeholder_page.h"
#include "tessamir/profilez/chat_profiles_page.h"
#include "tessamir/settingz/log_viewer_pages.h"
#include "tessamir/settingz/settings_page.h"

namespace tzm {

class TestPage final : public PlaceholderPage {
  Q_OBJECT

 public:
  explicit TestPage(std::function<void()> onClose = {}, QWidget* parent = nullptr)
      : PlaceholderPage(QStringLiteral("Admin"), std::move(onClose), parent) {}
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

class IntroWizardDialog final : public EmbeddedPlaceholder {
  Q_OBJECT

 public:
  IntroWizardDialog(bool embedded, std::function<void()> onClose, QWidget* parent = nullptr)
      : EmbeddedPlaceholder(QStringLiteral("Tutorial"), std::move(onClose), parent),
        embedded(embedded) {}
  const bool embedded;
};

}  // namespace tzm
