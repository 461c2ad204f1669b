/*
 * Turns the worker's settings into program arguments and back; both directions use the same
 * prefixes, so a changed spelling stays in step.
 */
#include "tessamir_core/proc/port/bg_worker_args.h"

namespace tzm {

namespace {
const QString kDataDir = QStringLiteral("--dataDir=");
const QString kReCreate = QStringLiteral("--recreate");
const QString kTestKeyFolder = QStringLiteral("--test-key-folder=");
const QString kTestShareRelay = QStringLiteral("--test-share-relay=");
}  // namespace

QStringList BgWorkerArgs::toArguments() const {
  QStringList args{QString::fromLatin1(kWorkerArgument), kDataDir + dataDir};
  // Values at their defaults are left out; parse() starts from the same defaults, so they come
  // back unchanged.
  if (isReCreate) args.append(kReCreate);
  if (!testKeyFolder.isEmpty()) args.append(kTestKeyFolder + testKeyFolder);
  if (testShareRelayPort > 0) args.append(kTestShareRelay + QString::number(testShareRelayPort));
  return args;
}

std::optional<BgWorkerArgs> BgWorkerArgs::parse(const QStringList& arguments) {
  if (arguments.isEmpty() || arguments.first() != QLatin1String(kWorkerArgument)) {
    return std::nullopt;
  }
  BgWorkerArgs args;
  // Order does not matter after the first argument, and an unknown one is skipped without an
  // error.
  for (const QString& arg : arguments.mid(1)) {
    if (arg.startsWith(kDataDir)) {
      args.dataDir = arg.mid(kDataDir.size());
    } else if (arg == kReCreate) {
      args.isReCreate = true;
    } else if (arg.startsWith(kTestKeyFolder)) {
      args.testKeyFolder = arg.mid(kTestKeyFolder.size());
    } else if (arg.startsWith(kTestShareRelay)) {
      bool ok = false;
      const int port = arg.mid(kTestShareRelay.size()).toInt(&ok);
      // A port that is no number or out of range, such as "abc" or 70000, leaves the field as it
      // was.
      if (ok && port > 0 && port <= 65535) args.testShareRelayPort = port;
    }
  }
  return args;
}

}  // namespace tzm
