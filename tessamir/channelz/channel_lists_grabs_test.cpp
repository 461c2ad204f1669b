// Pictures of the chat-space lists in the light and the dark theme, for people (saved with
// TZM_GRABS=1): the home list, the column with each of its overlays, the delete dialog of an
// administrator and of a member, and the selector's panel with and without its chips.
#include <QApplication>

#include "tessamir/bloc/app_state.h"
#include "tessamir/channelz/channel_selector_dropdown_w.h"
#include "tessamir/channelz/channel_spaces_column_w.h"
#include "tessamir/channelz/channel_spaces_list_w.h"
#include "tessamir/channelz/delete_channel_dialog.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"
#include "testing/ui/channel_views_test_support.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

class ChannelListsGrabsTest : public testui::ChannelViewsTest {};

TEST_F(ChannelListsGrabsTest, ListsColumnOverlaysDialogsAndPanelInBothThemes) {
  KitIcons::loadMaterialFont(QStringLiteral(TZM_APP_ASSETS));
  // Applying a theme changes the look of the whole application, so palette, font and style sheet
  // are kept here and put back at the end.
  const QPalette palette = QApplication::palette();
  const QFont font = QApplication::font();
  const QString styleSheet = qApp->styleSheet();
  const QStringList names = {"Weekend plans", "Design review with a rather long name that wraps",
                             "Family",        "Book club",
                             "Release crew",  "Hiking"};
  for (int i = 0; i < names.size(); ++i) {
    auto c = channel(i + 1);
    c->alias = names[i];
    // The second row gets a count beyond what the badge writes out, the others 0 to 5.
    c->newMsgCount = i == 1 ? 1200 : i;
    c->tags = i % 2 ? QStringLiteral("Work") : QStringLiteral("Friends,Starred");
    // Each row was last seen 30 hours before the previous one: the first now, the sixth 150 hours
    // ago.
    c->lastSeenDate = QDateTime::fromMSecsSinceEpoch(time.nowMs() - i * 3'600'000LL * 30);
    // The first three are connected and the rest are not, so the pictures show both avatar tints.
    c->relayPoolUI = std::make_shared<RelayPoolUI>(std::make_shared<RelayPoolData>(), i < 3);
    // The alpha byte is set by the OR and survives a sum that outgrows 24 bits: for i = 5 it is
    // 0x120b110, which gives 0xff20b110, still opaque.
    c->me->avatarColorValue = 0xff000000u | (0x3060c0u + 0x301010u * i);
  }
  auto first = store().channelStates[0];
  fake->answerAlways("updateChannel", true);

  TzmThemeApplier applier;
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    ThemeChoice choice;
    choice.mode = mode;
    applier.apply(choice);
    advance(0ms);
    // The surface colour is read after apply(), so each theme gets a page in its own colour.
    page = win->pushPage({}, KitTheme::color(ColorRole::surface));
    const QString theme =
        mode == ThemeMode::light ? QStringLiteral("light_") : QStringLiteral("dark_");

    auto* list = new ChannelSpacesListW([](const auto&) {}, page);
    list->setGeometry(0, 0, 500, 800);
    list->show();
    advance(16ms);
    testui::saveGrab(win->window, theme + "list");
    // List, column and selector share one page, so each is deleted before the next is built and
    // does not show in its picture.
    delete list;

    auto* column = new ChannelSpacesColumnW([](const auto&) {}, page);
    column->setGeometry(0, 0, 420, 800);
    column->show();
    advance(16ms);
    column->openMenu(first, column->mapToGlobal(QPoint(400, 150)));
    advance(300ms);
    testui::saveGrab(win->window, theme + "column_menu");
    const std::pair<ColumnOverlayType, const char*> overlays[] = {
        {ColumnOverlayType::channelDetails, "column_details"},
        {ColumnOverlayType::editChannel, "column_edit"},
        {ColumnOverlayType::shareChannel, "column_share"},
        {ColumnOverlayType::tagsSelector, "column_tags"},
        {ColumnOverlayType::messages, "column_messages"},
        {ColumnOverlayType::deleteConfirm, "column_delete"},
        {ColumnOverlayType::relayPoolDetails, "column_relay_pool"},
    };
    // The menu is still open when the loop starts. Each overlay is shown over the previous one
    // without a hide, so it has to replace it, and the 400 ms let the change finish before the
    // picture.
    for (const auto& [type, tag] : overlays) {
      column->_showOverlay(type, first);
      advance(400ms);
      testui::saveGrab(win->window, theme + tag);
    }
    column->_hideOverlay();
    advance(400ms);
    delete column;

    // The same chat space serves both dialogs, so the flag is set before each show().
    for (bool admin : {true, false}) {
      first->isAdmin = admin;
      DeleteChannelDialog::show(first, page);
      advance(300ms);
      testui::saveGrab(win->window, theme + (admin ? "delete_admin" : "delete_member"));
      // The first dialog is closed and given time to go before the next opens, because findChild()
      // returns just one match.
      closeModalOf(win->window->findChild<DeleteChannelDialog*>());
      advance(300ms);
    }

    auto* selector = new ChannelSelectorDropdownW(
        first, [](const auto&) {}, std::nullopt, [] {}, page);
    selector->setGeometry(16, 12, 300, 40);
    selector->show();
    advance(16ms);
    selector->_toggleDropdown();
    advance(16ms);
    testui::saveGrab(win->window, theme + "dropdown");
    // The panel is the one already open; toggling adds the chips for the second picture.
    selector->content()->toggleChips();
    advance(300ms);
    testui::saveGrab(win->window, theme + "dropdown_chips");
    delete selector;
    advance(16ms);
  }
  qApp->setStyleSheet(styleSheet);
  QApplication::setPalette(palette);
  QApplication::setFont(font);
}

}  // namespace
}  // namespace tzm
