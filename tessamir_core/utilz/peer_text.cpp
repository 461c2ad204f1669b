#include "tessamir_core/utilz/peer_text.h"

#include <algorithm>

namespace tzm {

QString peerTextForLog(const QString& text, qsizetype maxLength) {
  // Most texts (ids, hosts, plain names) are printable ASCII within the length: they stand as
  // they are, without a copy.
  if (!text.isEmpty() && text.size() <= maxLength &&
      std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7f && c != QLatin1Char('\\');
      })) {
    return text;
  }
  QString out;
  const qsizetype kept = std::min(text.size(), maxLength);
  out.reserve(kept + 8);
  for (qsizetype i = 0; i < kept; ++i) {
    const QChar c = text[i];
    const auto category = c.category();
    if (c == QLatin1Char('\\')) {
      out += QStringLiteral("\\\\");
    } else if (category == QChar::Other_Control || category == QChar::Other_Format ||
               category == QChar::Separator_Line || category == QChar::Separator_Paragraph) {
      out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    } else {
      out += c;
    }
  }
  if (kept < text.size()) out += QChar(0x2026);
  return out;
}

}  // namespace tzm
