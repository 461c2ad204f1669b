// Where app links come from on the desktop. The link that started the program is a command-line
// argument of the app's scheme; later links come from further starts of the program, which hand
// their link to the running instance over a local socket and exit. One instance serves a data
// directory: a second one there would start a second worker on the same stores.
//
// A hand-off message is a 4-byte big-endian length, then that many bytes of UTF-8 (none: a start
// without a link); the server answers one byte (kAck) once it has read the message.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace tzm {

class AppLinkSource final : public QObject {
  Q_OBJECT

 public:
  static inline const QString kScheme = QStringLiteral("com.tessamir");
  static constexpr qint64 kMaxMessageBytes = 4096;
  static constexpr int kReadLimitMs = 2000;
  static constexpr int kClientLimitMs = 3000;
  static constexpr char kAck = 'k';

  enum class Claim {
    serving,     // this process is the instance of the data directory
    handedOver,  // another instance took the link; this one ends
    failed,      // neither: no server could be made, or the running one did not answer
  };

  // `initialLink`: the command line's link, if any (initialLinkOf).
  explicit AppLinkSource(std::optional<QUrl> initialLink = std::nullopt,
                         QObject* parent = nullptr);
  ~AppLinkSource() override;

  // The first argument that parses strictly as a link of the app's scheme.
  static std::optional<QUrl> initialLinkOf(const QStringList& arguments);
  // True for a strictly valid link of the app's scheme.
  static bool isAppLink(const QUrl& link);
  // The socket of a data directory: in the user's private runtime folder where there is one,
  // named after the user and the data directory's canonical path.
  static QString serverNameFor(const QString& dataDir);

  // Hands the initial link (or nothing) to the instance serving `dataDir`; when none answers,
  // serves it, replacing a socket left by an instance that ended without removing it.
  Claim claim(const QString& dataDir);
  // The instance serving `serverName` takes `link` (or nothing): true once it acknowledged.
  static bool handOff(const QString& serverName, const std::optional<QUrl>& link,
                      int limitMs = kClientLimitMs);

  std::optional<QUrl> initialLink() const { return _initialLink; }
  QString serverName() const;

 Q_SIGNALS:
  // A link handed over by a later start.
  void linkReceived(const QUrl& link);
  // A hand-off whose text was not a link of the app's scheme, dropped; only its size is told.
  void messageRejected(qint64 bytes);

 private:
  bool listen(const QString& name);
  void accept();
  void read(QLocalSocket* socket);

  std::optional<QUrl> _initialLink;
  QLocalServer* _server = nullptr;
};

}  // namespace tzm
