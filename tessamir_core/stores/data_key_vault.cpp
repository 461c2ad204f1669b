/*
 * Gives each data directory the sealer for its stored secrets. Opening asks the user's protection
 * for both places a key can sit, drops a value of the wrong size and builds the sealer from what
 * is left: the keyring's key first, then the key file's, and a new key when there is neither.
 * Loading, saving and removing share one entry name derived from the directory's path, so they
 * must be given the same directory.
 */
#include "tessamir_core/stores/data_key_vault.h"

#include <QDir>
#include <QFileInfo>
#include <optional>

#include "tessamir_core/utilz/secret_wipe.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

// Nothing stored passes through silently; a value of another length, say 31 bytes, is logged and
// then counts as absent, so the caller goes on to the next source.
std::optional<QByteArray> validKey(const std::optional<QByteArray>& stored, const char* where) {
  if (!stored) return std::nullopt;
  if (stored->size() == SecretSealer::kKeyBytes) return stored;
  Zlog::log()->error(QStringLiteral("[SEAL] ERR: the %1 holds %2 bytes where a data key of %3 "
                                    "was expected; it is not used")
                         .arg(QLatin1String(where))
                         .arg(stored->size())
                         .arg(SecretSealer::kKeyBytes));
  return std::nullopt;
}

}  // namespace

QString DataKeyVault::entryName(const QString& dataDir) {
  // The directory must exist first: canonicalFilePath() is empty for a missing path, and the
  // cleaned absolute path used instead could differ from the canonical one where links are
  // involved.
  QDir().mkpath(dataDir);
  const QFileInfo info(dataDir);
  QString path = info.canonicalFilePath();
  if (path.isEmpty()) path = QDir::cleanPath(info.absoluteFilePath());
  return QStringLiteral("data-key-") + Zlog::fingerprint(path);
}

void DataKeyVault::warnKeyFileOnce(const QString& entry, const QString& why) {
  if (_keyFileWarned) return;
  _keyFileWarned = true;
  Zlog::log()->warning(
      QStringLiteral("[SEAL] No keyring holds the data key (%1); it is kept in the key file %2, "
                     "readable only by this user")
          .arg(why, UserKeyFile(_protection.options().keyFileFolder).path(entry)));
}

QCoro::Task<std::shared_ptr<SecretSealer>> DataKeyVault::open(QString dataDir) {
  const QString entry = entryName(dataDir);
  UserDataProtection::Found found = co_await _protection.load(entry);
  auto keyringKey = validKey(found.keyring, "keyring entry");
  auto fileKey = validKey(found.keyFile, "key file");
  // The sealer keeps its own guarded copies: every other copy is zeroed once it is made.
  found.keyring.reset();
  found.keyFile.reset();

  std::shared_ptr<SecretSealer> sealer;
  if (keyringKey) {
    QList<QByteArray> former;
    // Two equal keys need no former entry. When they differ, the key file's key is handed over as
    // a former one, so what it sealed still opens.
    if (fileKey && *fileKey != *keyringKey) former.append(*fileKey);
    sealer = std::make_shared<SecretSealer>(*keyringKey, former);
    Zlog::log()->debug(
        QStringLiteral("[SEAL] data key %1 from the keyring").arg(sealer->keyIdHex()));
  } else if (fileKey) {
    sealer = std::make_shared<SecretSealer>(*fileKey);
    warnKeyFileOnce(entry, found.keyringAnswered ? QStringLiteral("the keyring has no entry")
                                                 : found.keyringError);
  } else {
    QByteArray key = SecretSealer::newDataKey();
    // Saved before a sealer exists: if the save throws, nothing can be sealed with a key that the
    // next start would not find.
    const UserDataProtection::Saved saved = co_await _protection.save(entry, key);
    sealer = std::make_shared<SecretSealer>(key);
    wipeIfSole(key);
    Zlog::log()->info(QStringLiteral("[SEAL] new data key %1").arg(sealer->keyIdHex()));
    if (saved.home == SecretHome::keyFile) warnKeyFileOnce(entry, saved.keyringError);
  }
  // QByteArray copies share one buffer. The references in `found` were reset and `former` has left
  // its scope, so these can be the last holders when they are wiped.
  if (keyringKey) wipeIfSole(*keyringKey);
  if (fileKey) wipeIfSole(*fileKey);
  co_return sealer;
}

QCoro::Task<bool> DataKeyVault::remove(QString dataDir) {
  // Goes through mkpath again, so a data directory that was already deleted is created empty to
  // arrive at the same name.
  const QString entry = entryName(dataDir);
  const UserDataProtection::Removed removed = co_await _protection.remove(entry);
  if (!removed.keyring || !removed.keyFile) {
    Zlog::log()->error(
        QStringLiteral("[SEAL] ERR: the data key could not be removed from the %1")
            .arg(removed.keyring ? QStringLiteral("key file") : QStringLiteral("keyring")));
  }
  co_return removed.keyring&& removed.keyFile;
}

}  // namespace tzm
