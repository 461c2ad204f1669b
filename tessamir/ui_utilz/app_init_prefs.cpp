/*
 * Keeps the settings in an INI file through one QSettings object, which init opens and store hands
 * to the other methods. Getters go through the typed read helpers, which give nothing for a
 * missing or unusable value, and then choose their default; some of them also write that default
 * back, so a getter can throw when the file cannot be written. Setters go through write, which
 * syncs at once and turns a failed sync into a PreferencesError.
 */
#include "tessamir/ui_utilz/app_init_prefs.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "tessamir/ui_utilz/ui_clock.h"
#include "tessamir/ui_utilz/ui_runtime.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

const QString kAppTheme = QStringLiteral("appTheme");
const QString kDarkTheme = QStringLiteral("darkTheme");
const QString kUseThemeFont = QStringLiteral("useThemeFont");
const QString kAccentColor = QStringLiteral("accentColor");
const QString kWindowWidth = QStringLiteral("windowWidth");
const QString kWindowHeight = QStringLiteral("windowHeight");
const QString kColumnChannels = QStringLiteral("columnChannels");
const QString kColumnChatSpacesList = QStringLiteral("columnChatSpacesList");
const QString kLastChangelogVersion = QStringLiteral("lastChangelogVersion");
const QString kLastSplashVideoTS = QStringLiteral("lastSplashVideoTS");
const QString kNotificationPermission = QStringLiteral("notificationPermission");
const QString kFcmTokenLastRefreshed = QStringLiteral("fcmTokenLastRefreshed");
const QString kTotalUnreadCount = QStringLiteral("totalUnreadCount");
const QString kDirPathSuffix = QStringLiteral("yourmom");

constexpr double kDefaultWindowSide = 800;

void logInfo(const QString& line) {
  Zlog::log()->info(QStringLiteral("[AIP] ") + line);
}

QString listText(const QStringList& items) {
  return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Tests the stored type itself, not whether it could convert: a number would convert to text as
// well.
bool isText(const QVariant& v) {
  return v.metaType().id() == QMetaType::QString;
}

}  // namespace

// Made but not yet loaded: init must run on it before the first read or write.
AppInitPrefs& AppInitPrefs::instance() {
  static AppInitPrefs prefs;
  return prefs;
}

void AppInitPrefs::init(std::optional<QString> file) {
  if (file) _file = *file;
  if (_file.isEmpty()) throw PreferencesError("no preferences file");
  _settings.reset();  // a fresh store reads the file again
  _settings = std::make_unique<QSettings>(_file, QSettings::IniFormat);
}

// The one way to the settings object for reads, writes and reset, so each of them fails in the
// same way before init.
QSettings& AppInitPrefs::store() {
  if (!_settings) throw PreferencesError("preferences used before AppInitPrefs::init");
  return *_settings;
}

void AppInitPrefs::write(const QString& key, const QVariant& value) {
  QSettings& s = store();
  if (value.isValid()) {
    s.setValue(key, value);
  } else {
    s.remove(key);
  }
  // setValue and remove change the values in memory; sync is what writes the file, so the status
  // is looked at after it.
  s.sync();
  if (s.status() != QSettings::NoError) {
    throw PreferencesError("preferences file not written: " + _file.toStdString());
  }
}

// A value set during this run still has its integer type, while one loaded from the file is text,
// so both are accepted. Text must convert as a whole: " 42 " gives 42 and "12x" gives nothing.
std::optional<qint64> AppInitPrefs::readInt(const QString& key) {
  const QVariant v = store().value(key);
  if (!v.isValid()) return std::nullopt;
  bool ok = false;
  qint64 n = 0;
  switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      return v.toLongLong();
    case QMetaType::QString:
      n = v.toString().trimmed().toLongLong(&ok);
      return ok ? std::optional<qint64>(n) : std::nullopt;
    default:
      return std::nullopt;
  }
}

// Works like readInt but also takes floating-point types; an integer is a valid real, so 700 reads
// as 700.0.
std::optional<double> AppInitPrefs::readReal(const QString& key) {
  const QVariant v = store().value(key);
  if (!v.isValid()) return std::nullopt;
  bool ok = false;
  double d = 0;
  switch (v.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      return v.toDouble();
    case QMetaType::QString:
      d = v.toString().trimmed().toDouble(&ok);
      return ok ? std::optional<double>(d) : std::nullopt;
    default:
      return std::nullopt;
  }
}

// Accepts a real bool, or the texts true, false, 1 and 0 in any letter case. A missing key gives
// an invalid variant, which is not text either and so ends as nothing.
std::optional<bool> AppInitPrefs::readFlag(const QString& key) {
  const QVariant v = store().value(key);
  if (v.metaType().id() == QMetaType::Bool) return v.toBool();
  if (!isText(v)) return std::nullopt;
  const QString t = v.toString().trimmed().toLower();
  if (t == QLatin1String("true") || t == QLatin1String("1")) return true;
  if (t == QLatin1String("false") || t == QLatin1String("0")) return false;
  return std::nullopt;
}

std::optional<QString> AppInitPrefs::readText(const QString& key) {
  const QVariant v = store().value(key);
  if (!isText(v)) return std::nullopt;
  return v.toString();
}

// Several comma-separated items in the file come back as a string list. A missing key falls to the
// default branch, which lets the callers tell it from a list with one empty text.
std::optional<QStringList> AppInitPrefs::readList(const QString& key) {
  const QVariant v = store().value(key);
  switch (v.metaType().id()) {
    case QMetaType::QStringList:
      return v.toStringList();
    case QMetaType::QVariantList: {
      QStringList items;
      for (const QVariant& item : v.toList()) {
        // One item that cannot become text makes the whole list unusable, since dropping it would
        // shift the positions of the others.
        if (!item.canConvert<QString>()) return std::nullopt;
        items << item.toString();
      }
      return items;
    }
    case QMetaType::QString:  // what a one-item list reads back as
      return QStringList{v.toString()};
    default:
      return std::nullopt;
  }
}

// The range check comes before the cast, so a stored 7 never becomes an enum value without a
// theme; it is replaced by 0 in the file.
ThemeOptions AppInitPrefs::getTheme() {
  const std::optional<qint64> index = readInt(kAppTheme);
  ThemeOptions option = ThemeOptions::tessamir;
  if (!index || *index < 0 || *index >= static_cast<qint64>(kAllThemeOptions.size())) {
    write(kAppTheme, 0);
  } else {
    option = static_cast<ThemeOptions>(*index);
  }
  logInfo(QStringLiteral("getTheme: ") + toString(option));
  return option;
}

void AppInitPrefs::setTheme(ThemeOptions option) {
  write(kAppTheme, static_cast<int>(option));
  logInfo(QStringLiteral("setTheme: ") + toString(option));
}

// Storing the default makes the choice explicit in the file, so the next call finds a flag and
// writes nothing.
bool AppInitPrefs::isDarkTheme() {
  std::optional<bool> dark = readFlag(kDarkTheme);
  if (!dark) {
    write(kDarkTheme, true);
    dark = true;
  }
  logInfo(QStringLiteral("isDarkTheme: ") + (*dark ? "true" : "false"));
  return *dark;
}

void AppInitPrefs::setDarkTheme(bool dark) {
  write(kDarkTheme, dark);
}

bool AppInitPrefs::getUseThemeFont() {
  std::optional<bool> use = readFlag(kUseThemeFont);
  if (!use) {
    write(kUseThemeFont, false);
    use = false;
  }
  logInfo(QStringLiteral("getUseThemeFont: ") + (*use ? "true" : "false"));
  return *use;
}

void AppInitPrefs::setUseThemeFont(bool use) {
  write(kUseThemeFont, use);
  logInfo(QStringLiteral("setUseThemeFont: ") + (use ? "true" : "false"));
}

// Goes through QColor's own parser, so a colour name such as "red" is understood as well as
// "#ff0000". The result is opaque, because rgb() sets full alpha.
std::optional<QRgb> AppInitPrefs::getAccentColor() {
  const std::optional<QString> text = readText(kAccentColor);
  if (!text) return std::nullopt;
  const QColor color = QColor::fromString(*text);
  if (!color.isValid()) return std::nullopt;
  return color.rgb();
}

void AppInitPrefs::setAccentColor(std::optional<QRgb> color) {
  // The invalid variant makes write remove the key. A colour is stored without its alpha:
  // 0xffff8800 becomes "#ff8800".
  write(kAccentColor, color ? QVariant(QColor(*color).name()) : QVariant());
  logInfo(QStringLiteral("setAccentColor: ") +
          (color ? QColor(*color).name() : QStringLiteral("none")));
}

double AppInitPrefs::getWindowWidth() {
  return readReal(kWindowWidth).value_or(kDefaultWindowSide);
}

double AppInitPrefs::getWindowHeight() {
  return readReal(kWindowHeight).value_or(kDefaultWindowSide);
}

QSizeF AppInitPrefs::getWindowSize() {
  return QSizeF(getWindowWidth(), getWindowHeight());
}

// These are two separate writes, each with its own sync: if the second throws, the new width is
// already stored.
void AppInitPrefs::setWindowSize(double width, double height) {
  write(kWindowWidth, width);
  write(kWindowHeight, height);
  logInfo(QStringLiteral("setWindowSize: ") + QString::number(width) + QLatin1Char('x') +
          QString::number(height));
}

QStringList AppInitPrefs::getColumnChannelUuids() {
  return readList(kColumnChannels).value_or(QStringList());
}

void AppInitPrefs::setColumnChannelUuids(const QStringList& uuids) {
  write(kColumnChannels, uuids);
  // A channel uuid is the only secret input of its keys: the line names fingerprints.
  QStringList prints;
  for (const QString& uuid : uuids) prints << Zlog::fingerprint(uuid);
  logInfo(QStringLiteral("setColumnChannelUuids: ") + listText(prints));
}

// Filters item by item instead of rejecting the list: "1, x, -3, 4" gives 1 and 4. The order in
// the file is kept.
QList<int> AppInitPrefs::getColumnChatSpacesListIndices() {
  QList<int> indices;
  for (const QString& text : readList(kColumnChatSpacesList).value_or(QStringList())) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (ok && n >= 0) indices << n;
  }
  return indices;
}

void AppInitPrefs::setColumnChatSpacesListIndices(const QList<int>& indices) {
  QList<int> sorted = indices;
  std::sort(sorted.begin(), sorted.end());
  // std::unique drops equal neighbours only, so the sort has to come first: {2, 0, 2, 1} becomes
  // {0, 1, 2, 2} and then {0, 1, 2}.
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  QStringList texts;
  for (int n : sorted) texts << QString::number(n);
  write(kColumnChatSpacesList, texts);
  logInfo(QStringLiteral("setColumnChatSpacesListIndices: ") + listText(texts));
}

std::optional<QString> AppInitPrefs::getLastShownChangeLogVersion() {
  return readText(kLastChangelogVersion);
}

void AppInitPrefs::setLastShownChangeLogVersion() {
  write(kLastChangelogVersion, QString::fromLatin1(kChangeLogVersion));
  logInfo(QStringLiteral("setLastShownChangeLogVersion: ") + kChangeLogVersion);
}

qint64 AppInitPrefs::getLastSplashVideoTS() {
  return readInt(kLastSplashVideoTS).value_or(0);
}

void AppInitPrefs::setLastSplashVideoTS(qint64 ms) {
  write(kLastSplashVideoTS, ms);
}

std::optional<bool> AppInitPrefs::getNotificationPermission() {
  return readFlag(kNotificationPermission);
}

void AppInitPrefs::setNotificationPermission(bool granted) {
  write(kNotificationPermission, granted);
}

qint64 AppInitPrefs::getFcmTokenLastRefreshed() {
  return readInt(kFcmTokenLastRefreshed).value_or(0);
}

bool AppInitPrefs::canForceRefreshFcmToken() {
  const qint64 last = getFcmTokenLastRefreshed();
  if (last == 0) return true;
  // Integer division counts whole minutes: 3,599,999 ms gives 59 and is still too early, 3,600,000
  // ms gives 60 and is enough.
  const qint64 minutes = (UiRuntime::clock().nowMs() - last) / 60000;
  return minutes >= kFcmRefreshCooldownMinutes;
}

// Unlike the theme getters, this one survives a default that cannot be stored and returns 0 after
// a warning. The read stands outside the try block, so a call before init still throws.
qint64 AppInitPrefs::getTotalUnreadCount() {
  std::optional<qint64> count = readInt(kTotalUnreadCount);
  if (!count) {
    count = 0;
    try {
      write(kTotalUnreadCount, 0);
    } catch (const PreferencesError& e) {  // the count is read all the same
      Zlog::log()->warning(QStringLiteral("[AIP] getTotalUnreadCount: default not stored"), e);
    }
  }
  logInfo(QStringLiteral("getTotalUnreadCount: ") + QString::number(*count));
  return *count;
}

void AppInitPrefs::setTotalUnreadCount(qint64 count) {
  write(kTotalUnreadCount, count);
  logInfo(QStringLiteral("setTotalUnreadCount: ") + QString::number(count));
}

QString AppInitPrefs::getDirPathSuffix() {
  return readText(kDirPathSuffix).value_or(QString::fromLatin1(kDefaultDirSuffix));
}

// Leaves the store open and usable; later getters give their defaults again, and those that store
// a default write it anew.
void AppInitPrefs::reset() {
  QSettings& s = store();
  s.clear();
  s.sync();
  if (s.status() != QSettings::NoError) {
    throw PreferencesError("preferences file not written: " + _file.toStdString());
  }
}

}  // namespace tzm
