// The single-column home page: the sort marks and choice, the start action (a given chat space,
// else a pending link, the changelog check either way), the wizard's result and the title's
// double click.
#include "tessamir/channelz/channel_list_page.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "tessamir/channelz/app_links_state.h"
#include "tessamir/channelz/channel_creation_wizard_dialog.h"
#include "tessamir/channelz/channel_list_sort_menu_w.h"
#include "tessamir/dialogs/change_log_dialog.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/widgetz/kit_icons.h"
#include "testing/ui/channel_views_test_support.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// Replaces the window's route factory and the chat page hook with recorders, so a test can read
// what the page tried to open from `named` and `opened` without building the real pages.
class ChannelListPageTest : public testui::UiStoreTest {
 protected:
  ChannelListPageTest() {
    KitIcons::loadMaterialFont(QStringLiteral(TZM_APP_ASSETS));
    GlobalUIAlert::resetForTesting();
    // A push by name reaches this factory, which notes the name and answers with an empty widget.
    win = std::make_unique<testui::KitWindow>(
        QSize(500, 800), [this](const QString& name, const QVariant&) {
          named << name;
          return std::make_unique<PageRoute>(
              name, QVariant(), [] { return new QWidget(); }, PageTransition::none);
        });
    // The hook sits in a shared instance and captures `this`, so it must not outlive the fixture;
    // the destructor clears it.
    LayoutSwitchPages::instance().chatPage = [this](std::shared_ptr<DynamicMessagesNotify>,
                                                    std::shared_ptr<ChannelStateUI> c) {
      opened << c->name();
      return new QWidget();
    };
  }
  // Both instances outlive the test. A pending link left behind would be taken up by the next page
  // that starts, and the chat page hook would call into a destroyed fixture.
  ~ChannelListPageTest() override {
    AppLinksState::instance().pendingLink.reset();
    LayoutSwitchPages::instance() = {};
  }

  // Pushes the page without a transition, then advances the time so that its start action has run
  // before the caller checks anything. The result comes from page(), since that action may already
  // have put other routes on top.
  ChannelListPage* open(std::shared_ptr<ChannelStateUI> given = nullptr) {
    win->navigator->push(std::make_unique<PageRoute>(
        QStringLiteral("/ChannelListPage"), QVariant(),
        [given] { return new ChannelListPage(given, false); }, PageTransition::none));
    advance(0ms);
    advance(400ms);
    return page();
  }
  // Searches all routes rather than the current one, because the chat page or the changelog may
  // lie over the list. With several list pages it returns the first in routes() order, and null if
  // there is none.
  ChannelListPage* page() const {
    for (Route* r : win->navigator->routes()) {
      if (auto* p = qobject_cast<ChannelListPage*>(r->widget())) return p;
    }
    return nullptr;
  }
  bool logged(const QString& text) const { return Zlog::logList().join('\n').contains(text); }
  // Counts visible dialogs only, so one that is hidden but not yet destroyed does not pass for
  // shown.
  bool changeLogShown() const {
    for (auto* d : win->window->findChildren<ChangeLogDialog*>()) {
      if (d->isVisible()) return true;
    }
    return false;
  }
  // The label of the one entry with a mark.
  static QStringList marked(ChannelListSortMenuW* menu) {
    QStringList labels;
    for (QAction* a : menu->sortMenu()->actions()) {
      // The check is found by its pixels: the blank icons are fully transparent, so one pixel with
      // alpha above 0 is enough. The heading has no icon, which gives an empty image and skips the
      // loops. Two marks, or none, make the returned list differ from the expected single label.
      const QImage icon = a->icon().pixmap(18).toImage();
      bool drawn = false;
      for (int y = 0; y < icon.height() && !drawn; ++y) {
        for (int x = 0; x < icon.width() && !drawn; ++x) drawn = qAlpha(icon.pixel(x, y)) > 0;
      }
      if (drawn) labels << a->text();
    }
    return labels;
  }

  QStringList named;
  QStringList opened;
};

// Orders outside the options still have to mark an entry: there are ten options, 0 to 9, so 15
// lies past the end and gives the same mark as 9, while -2 gives "Smart".
TEST_F(ChannelListPageTest, SortMenuMarksThePageRecordAndChoosingResorts) {
  const struct {
    qint64 order;
    const char* marked;
  } cases[] = {{9, "Oldest"}, {15, "Oldest"}, {-2, "Smart"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order);
    state().settingsState.userSettings.defaultSortOrder = c.order;
    open();
    // The cast also checks that the list is on top: any other page there gives null and ends the
    // test.
    ChannelListPage* p = qobject_cast<ChannelListPage*>(win->navigator->currentRoute()->widget());
    ASSERT_TRUE(p);
    const QList<QAction*> entries = p->sortMenu()->sortMenu()->actions();
    // One heading and ten sort options.
    ASSERT_EQ(entries.size(), 11);
    EXPECT_EQ(entries[0]->text(), QStringLiteral("Sort By"));
    EXPECT_FALSE(entries[0]->isEnabled());
    EXPECT_TRUE(entries[0]->font().bold());
    EXPECT_EQ(marked(p->sortMenu()), QStringList{QString::fromLatin1(c.marked)});
    // Marked and blank entries line up: every icon has the same size.
    EXPECT_EQ(entries[1]->icon().availableSizes(), entries[2]->icon().availableSizes());
    // The page goes away so that the next order is read by a newly built one.
    win->navigator->pop();
    advance(400ms);
  }

  open();
  ChannelListPage* p = qobject_cast<ChannelListPage*>(win->navigator->currentRoute()->widget());
  ASSERT_TRUE(p);
  // Counting starts after the page has opened, so the one notification expected below comes from
  // the choice alone.
  int notified = 0;
  QObject::connect(state().appStateNotify.get(), &ChangeNotifier::changed, p,
                   [&notified] { ++notified; });
  QAction* alphabetical = nullptr;
  for (QAction* a : p->sortMenu()->sortMenu()->actions()) {
    if (a->text() == QLatin1String("A - Z")) alphabetical = a;
  }
  ASSERT_TRUE(alphabetical);
  alphabetical->trigger();
  EXPECT_EQ(state().sortOption, SortOption::alphabetical);
  EXPECT_EQ(p->sortRecord(), SortOption::alphabetical);
  EXPECT_EQ(marked(p->sortMenu()), QStringList{"A - Z"});
  EXPECT_EQ(notified, 1);
  // Nothing is stored.
  EXPECT_TRUE(fake->requestsNamed(QStringLiteral("updateUserSettings")).isEmpty());
}

TEST_F(ChannelListPageTest, StartOpensTheGivenChatSpaceElseThePendingLink) {
  const QString pendingLink = QStringLiteral("[CLP] Checking for pending deep link...");
  // Given a chat space: opened over the list, no link check; the changelog check still runs.
  {
    // A new settings file holds no record of a changelog already shown, so the check has a reason
    // to open it.
    AppInitPrefs::instance().init(temp.filePath(QStringLiteral("fresh.ini")));
    std::shared_ptr<ChannelStateUI> c = channel(1);
    // The line break must reach the log escaped, as the expected text below shows. Written raw,
    // the rest of the name would look like a log line of its own.
    c->alias = QStringLiteral("x\n[CLP] y");
    // With a link waiting, the missing log line below shows that the link was passed over, and it
    // must still be pending afterwards.
    AppLinksState::instance().pendingLink = DeepLinkArgsData();
    open(c);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(win->navigator->routes().size(), 3);  // list, chat page, changelog
    EXPECT_TRUE(
        logged(QStringLiteral("[CLP] Auto-opening channel: x\\u000a[CLP] y (instant: false)")));
    EXPECT_FALSE(logged(pendingLink));
    EXPECT_TRUE(changeLogShown());
    EXPECT_TRUE(AppLinksState::instance().hasPendingLink());
  }
  // Stops at one route, so the first list page stays and the next open() pushes a second one over
  // it.
  while (win->navigator->routes().size() > 1) {
    win->navigator->pop();
    advance(400ms);
  }
  // The log is shared, so the lines of the first half would otherwise count in the checks below.
  Zlog::clearLogList();
  opened.clear();
  // Not given one: the pending link is taken up; the changelog, seen now, stays away.
  AppInitPrefs::instance().setLastShownChangeLogVersion();
  open();
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_TRUE(logged(pendingLink));
  EXPECT_TRUE(logged(QStringLiteral("[CLP] Found pending deep link, handling it...")));
  EXPECT_FALSE(changeLogShown());
}

TEST_F(ChannelListPageTest, WizardAndTitle) {
  open();
  ChannelListPage* p = page();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->titleLabel()->text(), QStringLiteral("Chat Spaces   "));
  EXPECT_EQ(p->addButton()->toolTip(), QStringLiteral("Add New Chat Space"));

  // Closed without creating anything: the page stays as it was.
  testui::KitWindow::tap(p->addButton());
  advance(400ms);
  auto* wizard = win->window->findChild<ChannelCreationWizardDialog*>();
  ASSERT_TRUE(wizard);
  testui::KitWindow::tap(wizard->closeButton());
  advance(400ms);
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_EQ(win->navigator->currentRoute()->widget(), p);

  // One click on the title: nothing; a double click: the admin page.
  QTest::mouseClick(p->titleLabel(), Qt::LeftButton);
  // The wait gives a delayed reaction to the single click time to show up.
  advance(400ms);
  EXPECT_TRUE(named.isEmpty());
  QTest::mouseDClick(p->titleLabel(), Qt::LeftButton);
  advance(400ms);
  // Comparing the whole list also shows that the page was asked for only once.
  EXPECT_EQ(named, QStringList{"/TestPage"});
}

// Pictures for people (TZM_GRABS=1): the page with a few chat spaces and its open sort menu,
// light and dark.
TEST_F(ChannelListPageTest, GrabsWithTheSortMenuInBothThemes) {
  const QStringList names = {"lobby", "bug reports", "feedback and support", "Book club"};
  for (int i = 0; i < names.size(); ++i) {
    auto c = channel(i + 1);
    c->alias = names[i];
    c->newMsgCount = i;
  }
  TzmThemeApplier applier;
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    ThemeChoice choice;
    choice.mode = mode;
    applier.apply(choice);
    advance(0ms);
    const QString theme =
        mode == ThemeMode::light ? QStringLiteral("light_") : QStringLiteral("dark_");
    // No pass pops its page, so the second theme's page lies over the first. It is taken from the
    // current route because page() could return the earlier one.
    open();
    auto* p = qobject_cast<ChannelListPage*>(win->navigator->currentRoute()->widget());
    ASSERT_TRUE(p);
    testui::saveGrab(win->window, theme + QStringLiteral("list"));
    QMenu* menu = p->sortMenu()->sortMenu();
    // Unlike exec(), popup() returns at once, which lets the test advance the time and take the
    // picture.
    menu->popup(p->mapToGlobal(QPoint(300, 60)));
    advance(300ms);
    testui::saveGrab(menu, theme + QStringLiteral("sort_menu"));
    menu->close();
    advance(16ms);
  }
  // The theme is shared by the whole process, so the default one is put back for later tests.
  CurrentTheme::instance().set(ThemeChoice{}, TzmThemeApplier::themeFor(ThemeChoice{}));
}

}  // namespace
}  // namespace tzm
