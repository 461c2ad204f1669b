/*
 * Turns peer text and secrets into forms fit for a log line.
 */
#include "tessamir_core/iso_records/iso_text.h"

#include "tessamir_core/utilz/zlog.h"

namespace tzm::isotext {

QString peer(const QString& v) {
  QString out;
  out.reserve(v.size());
  for (const QChar c : v) {
    const char16_t u = c.unicode();
    if (u == u'\n') {
      out += QStringLiteral("\\n");
    } else if (u == u'\r') {
      out += QStringLiteral("\\r");
    } else if (u == u'\t') {
      out += QStringLiteral("\\t");
    } else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029) {
      out += QStringLiteral("\\u%1").arg(static_cast<int>(u), 4, 16, QLatin1Char('0'));
    } else {
      out += c;
    }
  }
  return out;
}

QString secret(const QString& v) {
  return Zlog::fingerprint(v);
}

QString secret(const std::optional<QString>& v) {
  return v ? secret(*v) : QStringLiteral("null");
}

}  // namespace tzm::isotext
