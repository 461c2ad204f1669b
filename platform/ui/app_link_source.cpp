/*
 * Makes one process the server of a user's data directory and lets later starts pass their link to
 * it. claim takes a lock file, tries handOff as a client, and listens only when nobody
 * acknowledged. From then on accept and read are driven by the event loop, and read ends in
 * linkReceived or messageRejected. handOff blocks its own thread instead, so it cannot reach a
 * server living on that same thread.
 */
#include "platform/ui/app_link_source.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

namespace tzm {

namespace {

constexpr int kHeaderBytes = 4;
constexpr int kClaimLockMs = 5000;

// Only -1 is ever stored, once a socket's message is read or refused; an unset property reads as
// 0.
const char* const kPendingProperty = "tzmHandOffLength";

// The path of `dir` with every part that exists resolved (links, "..").
QString canonicalPath(const QString& dir) {
  QFileInfo info(QDir::cleanPath(QDir(dir).absolutePath()));
  QStringList missing;
  // Climbs to the nearest part that exists, since canonicalFilePath gives an empty string for a
  // missing path. With "alias" linking to /d/tzm0, /d/alias/new keeps "new" aside, resolves the
  // rest and yields /d/tzm0/new, the same as after the folder is made.
  while (!info.exists() && !info.isRoot()) {
    missing.prepend(info.fileName());
    const QString parent = info.absolutePath();
    if (parent == info.absoluteFilePath()) break;
    info = QFileInfo(parent);
  }
  QString base = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
  for (const QString& part : missing) base += QLatin1Char('/') + part;
  return base;
}

QString userName() {
  QString name = qEnvironmentVariable("USER");
  if (name.isEmpty()) name = qEnvironmentVariable("USERNAME");
  return name;
}

}  // namespace

AppLinkSource::AppLinkSource(std::optional<QUrl> initialLink, QObject* parent)
    : QObject(parent), _initialLink(std::move(initialLink)) {}

AppLinkSource::~AppLinkSource() = default;

bool AppLinkSource::isAppLink(const QUrl& link) {
  // Strict only if the caller parsed the link with QUrl::StrictMode, as initialLinkOf and read do.
  return link.isValid() && link.scheme() == kScheme;
}

std::optional<QUrl> AppLinkSource::initialLinkOf(const QStringList& arguments) {
  for (const QString& argument : arguments) {
    if (argument.startsWith(QLatin1Char('-'))) continue;
    const QUrl link(argument, QUrl::StrictMode);
    if (isAppLink(link)) return link;
  }
  return std::nullopt;
}

QString AppLinkSource::serverNameFor(const QString& dataDir) {
  // The line break keeps user and path apart, so "ab" with "c" and "a" with "bc" give different
  // keys.
  const QByteArray key = (userName() + QLatin1Char('\n') + canonicalPath(dataDir)).toUtf8();
  // Always 41 characters, 9 of prefix and 32 hex digits, however long the data directory's path
  // is; socket paths have a tight length limit.
  const QString name =
      QStringLiteral("tessamir-") +
      QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32));
#ifdef Q_OS_UNIX
  // The shared temp folder would let another user take the name first and be handed our links.
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (!runtime.isEmpty()) return runtime + QLatin1Char('/') + name;
#endif
  return name;
}

QString AppLinkSource::serverName() const {
  return _server ? _server->fullServerName() : QString();
}

AppLinkSource::Claim AppLinkSource::claim(const QString& dataDir) {
  const QString name = serverNameFor(dataDir);
  // Two starts at once must not both find no server and both serve.
  const QString lockName = name + QStringLiteral(".lock");
  // A name that is already a path puts the lock beside the socket; a bare name goes to the temp
  // folder. The lock is held until claim returns, so it covers listen too.
  QLockFile lock(lockName.contains(QLatin1Char('/')) ? lockName
                                                     : QDir::temp().filePath(lockName));
  const bool locked = lock.tryLock(kClaimLockMs);
  // Tried even without the lock: whoever held it may be serving by now. Only serving needs the
  // lock.
  if (handOff(name, _initialLink)) return Claim::handedOver;
  if (!locked) return Claim::failed;
  return listen(name) ? Claim::serving : Claim::failed;
}

bool AppLinkSource::listen(const QString& name) {
  auto server = std::make_unique<QLocalServer>(this);
  // Must be set before listen, which creates the socket with these permissions.
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(name)) {
    // Nobody answered on it (handOff failed): a socket left by an instance that was killed.
    if (server->serverError() != QAbstractSocket::AddressInUseError) return false;
    QLocalServer::removeServer(name);
    if (!server->listen(name)) return false;
  }
  // The parent given at construction owns the server from here; on the early returns the
  // unique_ptr deletes it.
  _server = server.release();
  connect(_server, &QLocalServer::newConnection, this, &AppLinkSource::accept);
  return true;
}

bool AppLinkSource::handOff(const QString& serverName, const std::optional<QUrl>& link,
                            int limitMs) {
  QLocalSocket socket;
  socket.connectToServer(serverName);
  // The limit applies to each wait separately, so the whole call can take longer than limitMs.
  if (!socket.waitForConnected(limitMs)) return false;
  const QByteArray text = link ? link->toString(QUrl::FullyEncoded).toUtf8() : QByteArray();
  QByteArray message(kHeaderBytes, '\0');
  qToBigEndian<quint32>(static_cast<quint32>(text.size()), message.data());
  message += text;
  socket.write(message);
  if (!socket.waitForBytesWritten(limitMs)) return false;
  while (socket.bytesAvailable() < 1) {
    if (!socket.waitForReadyRead(limitMs)) return false;
  }
  const bool acknowledged = socket.read(1) == QByteArray(1, kAck);
  socket.disconnectFromServer();
  return acknowledged;
}

void AppLinkSource::accept() {
  while (QLocalSocket* socket = _server->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
    // A client that does not finish its message in time is dropped.
    QTimer::singleShot(kReadLimitMs, socket, [socket] { socket->abort(); });
    // Bytes may have arrived before readyRead was connected, and no further signal need come for
    // them.
    read(socket);
  }
}

// Runs again at each readyRead until the message is whole. Peeking at the header consumes nothing,
// so every call starts from the same place.
void AppLinkSource::read(QLocalSocket* socket) {
  if (socket->property(kPendingProperty).toLongLong() < 0) return;  // done with it
  if (socket->bytesAvailable() < kHeaderBytes) return;
  uchar header[kHeaderBytes];
  socket->peek(reinterpret_cast<char*>(header), kHeaderBytes);
  // Held in 64 bits, so the largest length neither turns negative nor overflows when the header
  // size is added.
  const qint64 length = qFromBigEndian<quint32>(header);
  if (length > kMaxMessageBytes) {
    socket->setProperty(kPendingProperty, -1);
    socket->abort();
    return;
  }
  if (socket->bytesAvailable() < kHeaderBytes + length) return;
  socket->read(kHeaderBytes);
  const QByteArray text = socket->read(length);
  socket->setProperty(kPendingProperty, -1);
  // Confirms only that the message was read: a text rejected below is acknowledged too. Answering
  // before the signals spares the client from waiting on their slots.
  socket->write(QByteArray(1, kAck));
  socket->flush();
  socket->disconnectFromServer();
  if (text.isEmpty()) return;  // a start without a link
  const QUrl link(QString::fromUtf8(text), QUrl::StrictMode);
  if (isAppLink(link)) {
    Q_EMIT linkReceived(link);
  } else {
    Q_EMIT messageRejected(text.size());
  }
}

}  // namespace tzm
