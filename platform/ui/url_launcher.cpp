/*
 * Filters URLs by scheme, then hands accepted ones to the installed launcher or, without one, to
 * the desktop services.
 */
#include "platform/ui/url_launcher.h"

#include <QDesktopServices>

namespace tzm {

namespace {

class PlatformUrlLauncher final : public UrlLauncher {
 protected:
  // The URL has already passed isAllowed in canLaunch, and no further question is put to the
  // platform.
  bool _canLaunch(const QUrl&) override { return true; }
  bool _launch(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

UrlLauncher* installed = nullptr;

}  // namespace

UrlLauncher& UrlLauncher::instance() {
  static PlatformUrlLauncher platform;
  return installed ? *installed : platform;
}

void UrlLauncher::install(UrlLauncher* launcher) {
  installed = launcher;
}

bool UrlLauncher::isAllowed(const QUrl& url) {
  if (!url.isValid() || url.isRelative()) return false;
  const QString scheme = url.scheme().toLower();
  // A mailto URL has no host, so its path is checked instead: "mailto:?subject=x" is refused.
  if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
  return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

}  // namespace tzm
