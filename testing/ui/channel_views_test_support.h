// The fixture of the chat-space views' tests: the UI store over a scripted worker in virtual
// time, a page to show them on, and the alerts and banners they raised.
#pragma once

#include <QApplication>
#include <QClipboard>

#include "tessamir/ui_utilz/tzm_theme_applier.h"
#include "tessamir/widgetz/bottom_banner_alert_w.h"
#include "tessamir/widgetz/styled_sheet_container.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "testing/ui/ui_store_test.h"

namespace tzm::testui {

class ChannelViewsTest : public UiStoreTest {
 protected:
  ChannelViewsTest() { page = win->pushPage(); }

  // Shows `view` in a styled sheet over the page, as a modal route.
  RouteResult sheet(QWidget* view) {
    RouteResult result = StyledSheetContainer::show(page, view);
    advance(std::chrono::milliseconds(400));
    return result;
  }
  QStringList banners() const {
    QStringList texts;
    for (auto* b : win->window->findChildren<BottomBannerAlertW*>()) texts << b->text();
    return texts;
  }
  static QString clipboard() { return QApplication::clipboard()->text(); }
  int asked(const QString& name) const {
    return static_cast<int>(fake->requestsNamed(name).size());
  }
  static void useTheme(ThemeMode mode) {
    ThemeChoice choice;
    choice.mode = mode;
    CurrentTheme::instance().set(choice, TzmThemeApplier::themeFor(choice));
  }

  static constexpr std::chrono::milliseconds kFrame{16};
  QWidget* page;
};

}  // namespace tzm::testui
