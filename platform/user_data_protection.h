// The per-user protection of small secrets (the installation's data key): the user's keyring
// first; where no keyring answers (headless machines, CI), a key file only the user can read,
// kept outside the data directory.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

#include "platform/keyring_store.h"
#include "platform/user_key_file.h"

namespace tzm {

enum class SecretHome { keyring, keyFile };

class UserDataProtection {
 public:
  struct Options {
    QString service = QStringLiteral("Tessamir");
    QString keyFileFolder = defaultKeyFileFolder();
    std::chrono::milliseconds keyringTimeout = KeyringStore::kDefaultTimeout;
    bool useKeyring = true;  // false: the key file only
  };

  // What each place holds for an entry. Both may hold one: a key file written while the
  // keyring did not answer stays beside a keyring entry.
  struct Found {
    std::optional<QByteArray> keyring;
    std::optional<QByteArray> keyFile;
    bool keyringAnswered = false;
    QString keyringError;  // why the keyring did not answer
  };

  struct Saved {
    SecretHome home = SecretHome::keyring;
    QString keyringError;  // why the key went to the key file
  };

  struct Removed {
    bool keyring = false;  // the keyring holds no entry any more (false: it did not answer)
    bool keyFile = false;  // no key file is left
  };

  UserDataProtection() : UserDataProtection(Options{}) {}
  explicit UserDataProtection(Options options);

  // The user's configuration folder, "tessamir/keys" inside it.
  static QString defaultKeyFileFolder();

  // Key file failures throw UserKeyFileError; the keyring's are reported in the result.
  QCoro::Task<Found> load(QString entry) const;
  // The keyring when it takes the secret, else the key file.
  QCoro::Task<Saved> save(QString entry, QByteArray secret) const;
  QCoro::Task<Removed> remove(QString entry) const;

  const Options& options() const { return _options; }

 private:
  Options _options;
  KeyringStore _keyring;
  UserKeyFile _keyFile;
};

}  // namespace tzm
