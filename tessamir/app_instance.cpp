/*
 * Decides at start-up whether this process runs the app or ends at once. A link source is built
 * from the command line, the data directory is worked out, and claiming that directory picks the
 * outcome. A caller that receives `links` goes on; one that receives none ends with `exitCode`.
 */
#include "tessamir/app_instance.h"

#include <QDir>
#include <cstdio>

#include "platform/ui/documents_folder.h"
#include "platform/ui/package_info.h"
#include "platform/ui/preferences_path.h"
#include "tessamir/main.h"
#include "tessamir/ui_utilz/app_init_prefs.h"

namespace tzm {

QString dataDirFor(const QStringList& arguments) {
  QMap<QString, QString> args;
  _parseArgs(arguments, args);
  // An explicit directory wins and is returned as given, before the documents folder or the
  // preferences are consulted.
  if (args.contains(QStringLiteral("dataDir"))) return args.value(QStringLiteral("dataDir"));
  const std::optional<QString> documents = DocumentsFolder::path();
  if (!documents) return {};
  try {
    // Must come before the suffix is read from the same preferences.
    AppInitPrefs::instance().init(PreferencesPath::file(PackageInfo::fromPlatform()));
    return *documents + QDir::separator() + AppInitPrefs::instance().getDirPathSuffix();
  } catch (const std::exception&) {
    return {};  // start-up reports the preferences' failure itself
  }
}

AppInstance claimAppInstance(const QStringList& arguments) {
  AppInstance instance;
  auto links = std::make_unique<AppLinkSource>(AppLinkSource::initialLinkOf(arguments));
  const QString dataDir = dataDirFor(arguments);
  // Without a data directory start-up fails on its own page; there is nothing to share.
  if (dataDir.isEmpty()) {
    instance.links = std::move(links);
    return instance;
  }
  switch (links->claim(dataDir)) {
    case AppLinkSource::Claim::serving:
      instance.links = std::move(links);
      break;
    // `links` stays null and `exitCode` 0, so a handed-over start ends as a success.
    case AppLinkSource::Claim::handedOver:
      break;
    case AppLinkSource::Claim::failed:
      std::fputs("tessamir: another instance holds this data directory and does not answer\n",
                 stderr);
      instance.exitCode = 1;
      break;
  }
  return instance;
}

}  // namespace tzm
