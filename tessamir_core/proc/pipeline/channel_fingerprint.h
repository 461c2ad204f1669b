// A channel's fingerprint for log lines, remembered per thread: every incoming message names its
// channel in several lines, and each fingerprint is a hash of the uuid.
#pragma once

#include <QHash>
#include <QString>

#include "tessamir_core/utilz/zlog.h"

namespace tzm {

inline QString channelFingerprint(const QString& channelUuid) {
  constexpr qsizetype kKept = 1024;  // far more channels than one person has open
  thread_local QHash<QString, QString> known;
  if (const auto it = known.constFind(channelUuid); it != known.constEnd()) return *it;
  if (known.size() >= kKept) known.clear();
  const QString fp = Zlog::fingerprint(channelUuid);
  known.insert(channelUuid, fp);
  return fp;
}

}  // namespace tzm
