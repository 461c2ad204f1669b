// The UI's small settings outside the box database: theme, window size, chat-column layout,
// changelog and splash state, notification answer, data-directory suffix. The one wrapper every
// part of the UI reads and writes them through.
//
// The store is an INI file. What an INI file gives back after a reload is text: numbers and flags
// come back as text, a one-item list as a plain text and an empty list as nothing. Typed reads
// convert: text that converts is the value, a plain text under a list key is a one-item list,
// and only text that does not convert reads as missing (the getter's default).
//
// Setters write through at once (sync) and throw PreferencesError when the file cannot be
// written. Every call before init() throws PreferencesError too.
#pragma once

#include <QRgb>
#include <QSettings>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <stdexcept>

#include "tessamir/theme/theme_options.h"

namespace tzm {

class PreferencesError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AppInitPrefs {
 public:
  // The version the changelog dialog records as shown.
  static constexpr const char* kChangeLogVersion = "2025.11.30";
  static constexpr const char* kDefaultDirSuffix = "tzm0";
  static constexpr qint64 kFcmRefreshCooldownMinutes = 60;

  // The process-wide wrapper, made on first use.
  static AppInitPrefs& instance();

  AppInitPrefs() = default;

  // Loads the store afresh from `file`; without a file, from the one the last init used. The
  // folders of the file are made when the first value is written.
  void init(std::optional<QString> file = std::nullopt);
  bool isInitialized() const { return _settings != nullptr; }
  QString fileName() const { return _file; }

  // Missing, below 0 or above 4: stores 0 and gives the first theme.
  ThemeOptions getTheme();
  void setTheme(ThemeOptions option);
  // Missing: stores true.
  bool isDarkTheme();
  void setDarkTheme(bool dark);
  // Missing: stores false.
  bool getUseThemeFont();
  void setUseThemeFont(bool use);
  // The accent colour picked in the settings, as "#rrggbb"; none (also for an unreadable text)
  // keeps the theme's own. Setting none removes it.
  std::optional<QRgb> getAccentColor();
  void setAccentColor(std::optional<QRgb> color);

  double getWindowWidth();   // 800 when missing
  double getWindowHeight();  // 800 when missing
  QSizeF getWindowSize();
  // Stores the width, then the height.
  void setWindowSize(double width, double height);

  // The chat-space uuids of the multi-column page's columns, in column order.
  QStringList getColumnChannelUuids();
  void setColumnChannelUuids(const QStringList& uuids);
  // Texts that are not integers, and negative values, are dropped.
  QList<int> getColumnChatSpacesListIndices();
  // De-duplicated, sorted ascending, written as decimal texts.
  void setColumnChatSpacesListIndices(const QList<int>& indices);

  std::optional<QString> getLastShownChangeLogVersion();
  // Always stores kChangeLogVersion.
  void setLastShownChangeLogVersion();

  qint64 getLastSplashVideoTS();  // 0 when missing
  void setLastSplashVideoTS(qint64 ms);

  // None: never asked.
  std::optional<bool> getNotificationPermission();
  void setNotificationPermission(bool granted);

  qint64 getFcmTokenLastRefreshed();  // 0 when missing
  // True when no refresh is recorded or at least 60 whole minutes have passed since it.
  bool canForceRefreshFcmToken();

  // Missing: stores 0.
  qint64 getTotalUnreadCount();
  void setTotalUnreadCount(qint64 count);

  // The data directory's name inside the documents folder; "tzm0" when missing.
  QString getDirPathSuffix();

  // Removes every preference.
  void reset();

 private:
  QSettings& store();
  std::optional<qint64> readInt(const QString& key);
  std::optional<double> readReal(const QString& key);
  std::optional<bool> readFlag(const QString& key);
  std::optional<QString> readText(const QString& key);
  std::optional<QStringList> readList(const QString& key);
  // An invalid value removes the key.
  void write(const QString& key, const QVariant& value);

  QString _file;
  std::unique_ptr<QSettings> _settings;
};

}  // namespace tzm
