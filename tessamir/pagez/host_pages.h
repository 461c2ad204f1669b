// The pages the routes and the multi-column page's last column host: the admin page is still a
// placeholder carrying the alert mixin; the others are whole and come in through their own
// headers.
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

}  // namespace tzm
