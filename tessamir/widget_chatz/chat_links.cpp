#include "tessamir/widget_chatz/chat_links.h"

#include <QRegularExpression>

namespace tzm {

namespace {

// A local part, an at sign, labels and a final label of letters.
constexpr const char* kEmail =
    R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9\-]+(?:\.[A-Za-z0-9\-]+)*\.[A-Za-z]{2,})";
// An optional http(s) scheme, an optional "www.", labels each followed by ".", a final label of
// two or more letters, an optional port and a path up to the next white space.
constexpr const char* kWeb =
    R"((?:https?://)?(?:www\.)?(?:[A-Za-z0-9\-]+\.)+[A-Za-z]{2,}(?::\d+)?(?:/\S*)?)";

const QRegularExpression& linkPattern() {
  // At a word boundary that does not continue a scheme, path, address or host.
  static const QRegularExpression re(QStringLiteral(R"((?<![\w@/:.\-])\b(?:%1|%2))")
                                         .arg(QLatin1String(kEmail), QLatin1String(kWeb)),
                                     QRegularExpression::UseUnicodePropertiesOption);
  return re;
}

const QRegularExpression& emailPattern() {
  static const QRegularExpression re{QString::fromLatin1(kEmail)};
  return re;
}

}  // namespace

QList<ChatLinks::Match> ChatLinks::find(QStringView text) {
  QList<Match> matches;
  QRegularExpressionMatchIterator it = linkPattern().globalMatch(text.toString());
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    matches.append({m.capturedStart(), m.capturedLength(), m.captured()});
  }
  return matches;
}

bool ChatLinks::isEmail(const QString& link) {
  return emailPattern().match(link).hasMatch();
}

std::optional<QUrl> ChatLinks::urlFor(const QString& link) {
  QUrl url;
  if (isEmail(link)) {
    const QRegularExpressionMatch m = emailPattern().match(link);
    url = QUrl(QStringLiteral("mailto:") + m.captured(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("mailto")) return std::nullopt;
    return url;
  }
  const bool hasScheme = link.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                         link.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
  url = QUrl(hasScheme ? link : QStringLiteral("https://") + link, QUrl::TolerantMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() ||
      (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
    return std::nullopt;
  }
  return url;
}

QString ChatLinks::forLog(const QString& link) {
  if (isEmail(link)) {
    const QString address = emailPattern().match(link).captured();
    return QStringLiteral("mailto:") + address.mid(address.indexOf(QLatin1Char('@')) + 1);
  }
  const std::optional<QUrl> url = urlFor(link);
  if (!url) return QStringLiteral("(not a link)");
  return url->scheme() + QStringLiteral("://") + url->host();
}

}  // namespace tzm
