// Opening a URL with the platform's handler (browser, mail program). Only http, https and mailto
// URLs ever reach the platform: anything else (a file, a custom scheme, a relative URL) is refused
// here, whoever asks. Tests install a recording fake.
#pragma once

#include <QUrl>

namespace tzm {

class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;

  // The installed launcher (the platform's unless a test installed one).
  static UrlLauncher& instance();
  // Not owned; null restores the platform's.
  static void install(UrlLauncher* launcher);

  // Whether `url` is one we hand to the platform: absolute, http or https with a host, or mailto.
  static bool isAllowed(const QUrl& url);
  // Whether the platform can open `url` (an allowed one).
  bool canLaunch(const QUrl& url) { return isAllowed(url) && _canLaunch(url); }
  // Opens an allowed `url`; false when refused or the platform failed.
  bool launch(const QUrl& url) { return isAllowed(url) && _launch(url); }

 protected:
  virtual bool _canLaunch(const QUrl& url) = 0;
  virtual bool _launch(const QUrl& url) = 0;
};

}  // namespace tzm
