// Links in a message text: web addresses and e-mail addresses found by our own pattern, and the
// one URL each may open. A link opens only as a URL we build: "https://" before an address
// without a scheme, "mailto:" before an e-mail address; UrlLauncher refuses every other kind.
#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <optional>

namespace tzm {

class ChatLinks {
 public:
  struct Match {
    qsizetype start = 0;
    qsizetype length = 0;
    QString text;
  };

  // Every link of `text`, in order, not overlapping. An address glued to a scheme we do not open
  // ("ftp://a.bc", "file:///x.txt") or to a path is not a link.
  static QList<Match> find(QStringView text);
  // Whether the link is (or holds) a whole e-mail address.
  static bool isEmail(const QString& link);
  // The URL the link opens: mailto for an e-mail address, else the web address with "https://"
  // put before it when it has no scheme; none when that is not an http(s) URL with a host.
  static std::optional<QUrl> urlFor(const QString& link);
  // What a log line may show of a link: its scheme and host, never its path, query or user.
  static QString forLog(const QString& link);
};

}  // namespace tzm
