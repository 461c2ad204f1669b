/*
 * Turns the worker's start settings into command-line arguments and back. The worker argument is
 * written first and required first, so parse returns none for an ordinary program start.
 */
#include "tessamir_core/proc/bg_worker_args.h"

namespace tzm {

namespace {
// A value is everything after its prefix, so a path may itself contain "=" or spaces.
const QString kDataDir = QStringLiteral("--dataDir=");
const QString kReCreate = QStringLiteral("--recreate");
const QString kTestKeyFolder = QStringLiteral("--test-key-folder=");
}  // namespace

QStringList BgWorkerArgs::toArguments() const {
  QStringList args{QString::fromLatin1(kWorkerArgument), kDataDir + dataDir};
  if (isReCreate) args.append(kReCreate);
  if (!testKeyFolder.isEmpty()) args.append(kTestKeyFolder + testKeyFolder);
  return args;
}

std::optional<BgWorkerArgs> BgWorkerArgs::parse(const QStringList& arguments) {
  if (arguments.isEmpty() || arguments.first() != QLatin1String(kWorkerArgument)) {
    return std::nullopt;
  }
  BgWorkerArgs args;
  // Unknown arguments are skipped, order does not matter, and a repeated one overwrites the
  // earlier value.
  for (const QString& arg : arguments.mid(1)) {
    if (arg.startsWith(kDataDir)) {
      args.dataDir = arg.mid(kDataDir.size());
    } else if (arg == kReCreate) {
      args.isReCreate = true;
    } else if (arg.startsWith(kTestKeyFolder)) {
      args.testKeyFolder = arg.mid(kTestKeyFolder.size());
    }
  }
  return args;
}

}  // namespace tzm
