// The installation's data key: one random 32-byte key per data directory, kept by the user's
// per-user protection (the keyring, or a key file only the user can read where no keyring
// answers), never inside the data directory. Opened before the boxes, removed by a reset.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <memory>

#include "platform/user_data_protection.h"
#include "tessamir_core/data/secret_sealer.h"

namespace tzm {

class DataKeyVault {
 public:
  // `protection` must outlive the vault.
  explicit DataKeyVault(const UserDataProtection& protection) : _protection(protection) {}

  // "data-key-" and the fingerprint of the data directory's canonical path, so two data
  // directories of one user keep separate keys. Creates the directory, so that the path it
  // names is the one every later start sees.
  static QString entryName(const QString& dataDir);

  // The sealer of the data directory's data key, made and saved on first use. A key file and a
  // keyring entry that differ both open what they sealed; the keyring's key seals. Throws
  // UserKeyFileError when the key file cannot be read or written.
  QCoro::Task<std::shared_ptr<SecretSealer>> open(QString dataDir);

  // Removes the data key from the keyring and the key file; true when neither holds it now.
  QCoro::Task<bool> remove(QString dataDir);

 private:
  void warnKeyFileOnce(const QString& entry, const QString& why);

  const UserDataProtection& _protection;
  bool _keyFileWarned = false;
};

}  // namespace tzm
