/*
 * Gives log text a fingerprint in place of the string itself, or null without one.
 */
#include "tessamir_core/proc/records/iso_text.h"

#include "tessamir_core/utilz/zlog.h"

namespace tzm::isotext {

QString secret(const QString& v) {
  return Zlog::fingerprint(v);
}

QString secret(const std::optional<QString>& v) {
  return v ? secret(*v) : QStringLiteral("null");
}

}  // namespace tzm::isotext
