/*
 * Checks the preferences wrapper against real INI files in a temporary folder. A test sets values
 * or writes a file by hand, then reads back either through the same object, through a fresh one on
 * a copy of the file, or as raw text. The copies matter because a reload turns typed values into
 * text, which is where the converting getters are put to work. The last tests cover failures and
 * what the log may show.
 */
#include "tessamir/ui_utilz/app_init_prefs.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "tessamir_core/utilz/zlog.h"
#include "testing/ui/virtual_time.h"
#include "testing/ui/virtual_ui_runtime.h"

namespace tzm {
namespace {

using testui::VirtualTime;
using testui::VirtualUiRuntime;

class AppInitPrefsTest : public ::testing::Test {
 protected:
  QString path(const QString& name) const { return dir.filePath(name); }

  // Qt keeps keys that belong to no group under [General], so the text passed in holds bare key
  // lines. The assertion returns from this helper alone; the calling test runs on, marked as
  // failed.
  void writeIni(const QString& name, const QByteArray& text) {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[General]\n" + text);
  }

  // What a new run reads: Qt caches the values this process wrote under the file's path (with
  // their types), so the file is read through a copy under a path never used before.
  std::unique_ptr<AppInitPrefs> reloaded() {
    // The counter gives each copy its own name, which also matters because QFile::copy does not
    // overwrite an existing file.
    const QString copy = path(QStringLiteral("reload%1.ini").arg(++_reloads));
    EXPECT_TRUE(QFile::copy(prefs.fileName(), copy));
    auto fresh = std::make_unique<AppInitPrefs>();
    fresh->init(copy);
    return fresh;
  }
  // The raw text values of the file, as a new run sees them.
  std::unique_ptr<QSettings> rawReloaded() {
    const QString copy = path(QStringLiteral("raw%1.ini").arg(++_reloads));
    EXPECT_TRUE(QFile::copy(prefs.fileName(), copy));
    return std::make_unique<QSettings>(copy, QSettings::IniFormat);
  }

  // Declared before prefs, so it is destroyed after it: the settings object is gone before the
  // folder is removed.
  QTemporaryDir dir;
  AppInitPrefs prefs;
  int _reloads = 0;
};

TEST_F(AppInitPrefsTest, FreshInstallGivesTheDefaultsAndStoresThree) {
  // Neither folder exists yet, so this also covers their creation on the first write.
  prefs.init(path(QStringLiteral("config/tessamir/preferences.ini")));
  EXPECT_EQ(prefs.getTheme(), ThemeOptions::tessamir);
  EXPECT_TRUE(prefs.isDarkTheme());
  EXPECT_FALSE(prefs.getUseThemeFont());
  EXPECT_EQ(prefs.getWindowSize(), QSizeF(800, 800));
  EXPECT_TRUE(prefs.getColumnChannelUuids().isEmpty());
  EXPECT_TRUE(prefs.getColumnChatSpacesListIndices().isEmpty());
  EXPECT_FALSE(prefs.getLastShownChangeLogVersion());
  EXPECT_EQ(prefs.getLastSplashVideoTS(), 0);
  EXPECT_FALSE(prefs.getNotificationPermission());
  EXPECT_EQ(prefs.getFcmTokenLastRefreshed(), 0);
  EXPECT_EQ(prefs.getDirPathSuffix(), QStringLiteral("tzm0"));

  auto raw = rawReloaded();
  // The getters called so far without a stored default, such as the window size, must leave no key
  // behind.
  EXPECT_EQ(raw->childKeys(), (QStringList{QStringLiteral("appTheme"), QStringLiteral("darkTheme"),
                                           QStringLiteral("useThemeFont")}));
  EXPECT_EQ(raw->value(QStringLiteral("appTheme")), QVariant(QStringLiteral("0")));
  EXPECT_EQ(raw->value(QStringLiteral("darkTheme")), QVariant(QStringLiteral("true")));
  EXPECT_EQ(raw->value(QStringLiteral("useThemeFont")), QVariant(QStringLiteral("false")));

  // Called after the key list was checked, because it would have added a fourth key.
  EXPECT_EQ(prefs.getTotalUnreadCount(), 0);  // stores its default too
  EXPECT_TRUE(rawReloaded()->contains(QStringLiteral("totalUnreadCount")));
}

// Numbers and flags come back from the file as text; the getters convert them.
TEST_F(AppInitPrefsTest, ValuesSurviveANewRun) {
  prefs.init(path(QStringLiteral("p.ini")));
  prefs.setTheme(ThemeOptions::hacker);
  prefs.setDarkTheme(false);
  prefs.setUseThemeFont(true);
  // The half pixel shows that the width is kept as a real number, not rounded.
  prefs.setWindowSize(620.5, 700);
  prefs.setColumnChatSpacesListIndices({2, 0, 2, 1});
  prefs.setLastShownChangeLogVersion();
  // Too large for 32 bits, so a narrowing anywhere on the way would show up.
  prefs.setLastSplashVideoTS(1735689600123);
  prefs.setNotificationPermission(false);
  prefs.setTotalUnreadCount(42);

  auto again = reloaded();
  EXPECT_EQ(again->getTheme(), ThemeOptions::hacker);
  EXPECT_FALSE(again->isDarkTheme());
  EXPECT_TRUE(again->getUseThemeFont());
  EXPECT_EQ(again->getWindowSize(), QSizeF(620.5, 700));
  EXPECT_EQ(again->getColumnChatSpacesListIndices(), (QList<int>{0, 1, 2}));
  EXPECT_EQ(again->getLastShownChangeLogVersion(), QStringLiteral("2025.11.30"));
  EXPECT_EQ(again->getLastSplashVideoTS(), 1735689600123);
  // Compared with a full optional, because a stored false must stay distinct from no answer.
  EXPECT_EQ(again->getNotificationPermission(), std::optional<bool>(false));
  EXPECT_EQ(again->getTotalUnreadCount(), 42);

  auto raw = rawReloaded();
  EXPECT_EQ(raw->value(QStringLiteral("appTheme")), QVariant(QStringLiteral("2")));
  EXPECT_EQ(raw->value(QStringLiteral("columnChatSpacesList")),
            QVariant(QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}));
}

// A one-item list comes back as a plain text and an empty one as nothing.
TEST_F(AppInitPrefsTest, ListsSurviveANewRun) {
  // Covers the shapes that change in the file: no items, one empty item, one plain item, and an
  // item with a comma that must not be split in two.
  const QList<QStringList> cases = {
      {},
      {QString()},
      {QStringLiteral("a")},
      {QStringLiteral("a,b"), QString()},
      {QStringLiteral("0f8c"), QStringLiteral("77aa"), QStringLiteral("d00d")},
  };
  prefs.init(path(QStringLiteral("lists.ini")));
  // The cases share one key, so each one also proves that it replaces the list before it, the
  // empty list included.
  for (const QStringList& uuids : cases) {
    prefs.setColumnChannelUuids(uuids);
    EXPECT_EQ(reloaded()->getColumnChannelUuids(), uuids) << uuids.join('|').toStdString();
  }
  for (const QList<int>& indexes : {QList<int>{}, QList<int>{3}, QList<int>{0, 4}}) {
    prefs.setColumnChatSpacesListIndices(indexes);
    EXPECT_EQ(reloaded()->getColumnChatSpacesListIndices(), indexes);
  }
}

TEST_F(AppInitPrefsTest, HandWrittenTextsConvertOrReadAsMissing) {
  // Mixes good and bad texts in one file, so a bad value is also shown not to disturb its
  // neighbours.
  writeIni(QStringLiteral("hand.ini"),
           "appTheme=7\n"
           "darkTheme=false\n"
           "useThemeFont=maybe\n"
           "windowWidth=abc\n"
           "windowHeight=640.5\n"
           "columnChatSpacesList=1, x, -3, 4\n"
           "columnChannels=only\n"
           "lastSplashVideoTS=12x\n"
           "notificationPermission=true\n"
           "totalUnreadCount=7\n"
           "yourmom=custom\n");
  prefs.init(path(QStringLiteral("hand.ini")));
  EXPECT_EQ(prefs.getTheme(), ThemeOptions::tessamir);  // 7 is no theme: corrected to 0
  EXPECT_FALSE(prefs.isDarkTheme());
  EXPECT_FALSE(prefs.getUseThemeFont());  // does not convert: missing, stores false
  EXPECT_EQ(prefs.getWindowWidth(), 800);
  EXPECT_EQ(prefs.getWindowHeight(), 640.5);
  // The items are trimmed before they convert; x is no integer and -3 is negative, so 1 and 4
  // remain.
  EXPECT_EQ(prefs.getColumnChatSpacesListIndices(), (QList<int>{1, 4}));
  EXPECT_EQ(prefs.getColumnChannelUuids(), QStringList{QStringLiteral("only")});
  EXPECT_EQ(prefs.getLastSplashVideoTS(), 0);
  EXPECT_EQ(prefs.getNotificationPermission(), std::optional<bool>(true));
  EXPECT_EQ(prefs.getTotalUnreadCount(), 7);
  EXPECT_EQ(prefs.getDirPathSuffix(), QStringLiteral("custom"));

  auto raw = rawReloaded();
  // The getters that fell back have also repaired the file: 7 and "maybe" are gone from it.
  EXPECT_EQ(raw->value(QStringLiteral("appTheme")), QVariant(QStringLiteral("0")));
  EXPECT_EQ(raw->value(QStringLiteral("useThemeFont")), QVariant(QStringLiteral("false")));
}

TEST_F(AppInitPrefsTest, PushTokenRefreshWaitsSixtyMinutes) {
  VirtualTime time;
  VirtualUiRuntime runtime(time);
  const qint64 minute = 60 * 1000;
  // The cases sit on both sides of the limit: one millisecond short of 60 minutes counts as 59
  // whole minutes and is refused, exactly 60 is allowed.
  const struct {
    qint64 lastRefreshed;  // 0: never
    bool allowed;
  } cases[] = {
      {0, true},
      {time.nowMs() - 59 * minute, false},
      {time.nowMs() - 60 * minute + 1, false},
      {time.nowMs() - 60 * minute, true},
      {time.nowMs() - 600 * minute, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new file name for each case keeps values that Qt cached for an earlier path out of the
    // result.
    const QString name = QStringLiteral("fcm%1.ini").arg(n++);
    writeIni(name, "fcmTokenLastRefreshed=" + QByteArray::number(c.lastRefreshed) + "\n");
    prefs.init(path(name));
    EXPECT_EQ(prefs.canForceRefreshFcmToken(), c.allowed) << c.lastRefreshed;
  }
  // The same record allows the refresh once enough virtual time has passed.
  writeIni(QStringLiteral("later.ini"),
           "fcmTokenLastRefreshed=" + QByteArray::number(time.nowMs() - 59 * minute) + "\n");
  prefs.init(path(QStringLiteral("later.ini")));
  EXPECT_FALSE(prefs.canForceRefreshFcmToken());
  // The record is 59 minutes old, so one more minute brings it to exactly 60.
  time.advance(std::chrono::minutes(1));
  EXPECT_TRUE(prefs.canForceRefreshFcmToken());
}

TEST_F(AppInitPrefsTest, ResetRemovesEverythingAndDefaultsReturn) {
  prefs.init(path(QStringLiteral("reset.ini")));
  prefs.setTheme(ThemeOptions::retro);
  prefs.setWindowSize(500, 600);
  prefs.setNotificationPermission(true);
  prefs.reset();
  // Checked before any getter runs, since getTheme below stores its default again.
  EXPECT_TRUE(rawReloaded()->childKeys().isEmpty());
  EXPECT_EQ(prefs.getWindowSize(), QSizeF(800, 800));
  EXPECT_FALSE(prefs.getNotificationPermission());
  EXPECT_EQ(prefs.getTheme(), ThemeOptions::tessamir);
  EXPECT_EQ(rawReloaded()->value(QStringLiteral("appTheme")), QVariant(QStringLiteral("0")));
}

TEST_F(AppInitPrefsTest, ANewInitReadsTheFileAgain) {
  writeIni(QStringLiteral("again.ini"), "appTheme=1\n");
  prefs.init(path(QStringLiteral("again.ini")));
  // Index 1 is valid, so this read writes nothing and the file can be replaced by hand next.
  EXPECT_EQ(prefs.getTheme(), ThemeOptions::hippieblue);
  writeIni(QStringLiteral("again.ini"), "appTheme=3\nwindowWidth=1200\n");
  prefs.init();  // the same file, loaded afresh
  EXPECT_EQ(prefs.getTheme(), ThemeOptions::cyberpunk);
  EXPECT_EQ(prefs.getWindowWidth(), 1200);
}

TEST_F(AppInitPrefsTest, UseBeforeInitAndUnwritableFileFail) {
  AppInitPrefs unset;
  EXPECT_THROW(unset.getWindowWidth(), PreferencesError);
  EXPECT_THROW(unset.setTheme(ThemeOptions::hacker), PreferencesError);

  writeIni(QStringLiteral("a-file"), "");
  // Opening the store does not fail here; the error appears with the first write. Plain reads such
  // as the window width therefore still give their defaults.
  prefs.init(path(QStringLiteral("a-file/preferences.ini")));  // its folder is a file
  EXPECT_EQ(prefs.getWindowWidth(), 800);
  EXPECT_THROW(prefs.setWindowSize(1, 2), PreferencesError);
  EXPECT_THROW(prefs.getTheme(), PreferencesError);  // its default cannot be stored
  EXPECT_EQ(prefs.getTotalUnreadCount(), 0);         // its default store is not waited for
}

// Channel uuids are the only secret input of a channel's keys: the log shows fingerprints.
TEST_F(AppInitPrefsTest, LogLinesShowFingerprintsNotUuids) {
  Zlog::clearLogList();
  // Log lines are also kept in a list, which the checks below search.
  Zlog::setLog(Zlog::logFileConsoleUI(path(QStringLiteral("ui.log")), {.addToLogList = true}));
  prefs.init(path(QStringLiteral("log.ini")));
  const QString uuid = QStringLiteral("5f1c0a2e-6b8d-4e3f-9a71-c2d4e6f80a1b");
  prefs.setColumnChannelUuids({uuid});
  prefs.setWindowSize(620.5, 700);
  // The file logger is closed and the normal log put back before the checks, so a failure there
  // leaves no special logger for later tests.
  QCoro::waitFor(Zlog::closeFileLogger());
  Zlog::setLog(Zlog::logNormal());
  const QString all = Zlog::logList().join(QLatin1Char('\n'));
  EXPECT_FALSE(all.contains(uuid));
  // The absence of the uuid alone would also hold if nothing had been logged; this shows that the
  // line was written, with the fingerprint in its place.
  EXPECT_TRUE(all.contains(QStringLiteral("[AIP] setColumnChannelUuids: [") +
                           Zlog::fingerprint(uuid) + QLatin1Char(']')));
  EXPECT_TRUE(all.contains(QStringLiteral("[AIP] setWindowSize: 620.5x700")));
  Zlog::clearLogList();
}

}  // namespace
}  // namespace tzm
