// One running instance per data directory. A start whose data directory already has one hands it
// the command line's app link (or nothing) and ends without starting a worker; otherwise it
// serves the directory and gives the app its link source.
#pragma once

#include <QStringList>
#include <memory>

#include "platform/ui/app_link_source.h"

namespace tzm {

struct AppInstance {
  // The link source to give appMain; none when this start ends at once.
  std::unique_ptr<AppLinkSource> links;
  int exitCode = 0;
};

// `arguments` is the command line without the program path. Needs a QCoreApplication.
AppInstance claimAppInstance(const QStringList& arguments);

// The data directory the arguments and preferences choose, as start-up will open it.
QString dataDirFor(const QStringList& arguments);

}  // namespace tzm
