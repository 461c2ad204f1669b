/*
 * Carries a log line through a one-key map; a missing key reads back as an empty line.
 */
#include "tessamir_core/proc/bg_log_message.h"

namespace tzm {

QVariantMap BgLogMessage::toMap() const {
  return {{QStringLiteral("line"), line}};
}

BgLogMessage BgLogMessage::fromMap(const QVariantMap& map) {
  BgLogMessage msg;
  msg.line = map.value(QStringLiteral("line")).toString();
  return msg;
}

}  // namespace tzm
