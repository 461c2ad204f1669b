// The command line of the program when it runs as the background worker. The host builds it,
// the program reads it; nothing else passes these arguments.
//
//   tessamir --tzm-background-worker --dataDir=<dir> [--recreate] [--test-key-folder=<dir>]
//            [--test-share-relay=<port>]
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tzm {

struct BgWorkerArgs {
  // The internal argument: first after the program path, so it is seen before anything else.
  static constexpr const char* kWorkerArgument = "--tzm-background-worker";

  QString dataDir;
  bool isReCreate = false;
  // Tests only: the data key lives in a key file in this folder and no keyring is asked. The
  // product never passes it.
  QString testKeyFolder;
  // Tests only: the share relay is the loopback relay on this port (0: the build's setting).
  int testShareRelayPort = 0;

  // The arguments after the program path.
  QStringList toArguments() const;
  // From the arguments after the program path; none unless the first is kWorkerArgument.
  [[nodiscard]] static std::optional<BgWorkerArgs> parse(const QStringList& arguments);
};

}  // namespace tzm
