#include "tessamir/notify/app_notifier.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/ui_utilz/app_init_prefs.h"

namespace tzm {
namespace {

class AppNotifierTest : public ::testing::Test {
 protected:
  AppNotifierTest() { AppInitPrefs::instance().init(dir.filePath(QStringLiteral("p.ini"))); }

  QTemporaryDir dir;
  AppNotifier notifier;
  QSignalSpy notified{&notifier, &ChangeNotifier::changed};
};

TEST_F(AppNotifierTest, InitReadsThePreferencesAndNotifies) {
  AppInitPrefs::instance().setTheme(ThemeOptions::cyberpunk);
  AppInitPrefs::instance().setDarkTheme(false);
  notifier.init();
  EXPECT_EQ(notifier.choice(), (ThemeChoice{ThemeOptions::cyberpunk, ThemeMode::light, false}));
  EXPECT_EQ(notified.count(), 1);
}

// Choosing another theme turns its font on; choosing the one in use (or none) changes nothing.
TEST_F(AppNotifierTest, UpdateTheme) {
  notifier.init();
  notified.clear();
  notifier.updateTheme(ThemeOptions::tessamir);
  notifier.updateTheme(std::nullopt);
  EXPECT_EQ(notified.count(), 0);
  EXPECT_FALSE(notifier.useThemeFont);
  EXPECT_FALSE(AppInitPrefs::instance().getUseThemeFont());

  // Every own member gets a new avatar colour (a random hue: twenty channels cannot all repeat).
  QList<std::shared_ptr<ChannelStateUI>> channels;
  QList<quint32> before;
  for (int i = 0; i < 20; ++i) {
    channels.append(std::make_shared<ChannelStateUI>(
        i, SomebodyStateUI("me"), "c", QHash<QString, std::shared_ptr<SomebodyStateUI>>{}, 1, "u"));
    before.append(channels.last()->me->avatarColorValue);
  }
  ConnectionStateUI::instance().setChannelStates(channels);
  notifier.updateTheme(ThemeOptions::hacker);
  QList<quint32> after;
  for (const auto& c : channels) after.append(c->me->avatarColorValue);
  ConnectionStateUI::instance().resetForTesting();
  EXPECT_NE(after, before);
  EXPECT_EQ(notified.count(), 1);
  EXPECT_EQ(notifier.themeOption, ThemeOptions::hacker);
  EXPECT_TRUE(notifier.useThemeFont);
  EXPECT_EQ(AppInitPrefs::instance().getTheme(), ThemeOptions::hacker);
  EXPECT_TRUE(AppInitPrefs::instance().getUseThemeFont());
}

TEST_F(AppNotifierTest, ModeAndFontAreStored) {
  notifier.updateThemeMode(ThemeMode::light);
  notifier.updateUseThemeFont(true);
  EXPECT_EQ(notified.count(), 2);
  EXPECT_FALSE(AppInitPrefs::instance().isDarkTheme());
  EXPECT_TRUE(AppInitPrefs::instance().getUseThemeFont());
}

// The theme write is not waited for: a file that cannot be written leaves this run's choice.
TEST_F(AppNotifierTest, UnwritablePreferencesKeepTheChoiceInMemory) {
  QFile(dir.filePath(QStringLiteral("file"))).open(QIODevice::WriteOnly);
  AppInitPrefs::instance().init(dir.filePath(QStringLiteral("file/p.ini")));
  notifier.init();  // its stored defaults fail: logged, the fields stay
  notifier.updateTheme(ThemeOptions::retro);
  EXPECT_EQ(notifier.themeOption, ThemeOptions::retro);
  EXPECT_TRUE(notifier.useThemeFont);
}

}  // namespace
}  // namespace tzm
