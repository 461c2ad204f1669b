// Small secrets in the user's keyring through QtKeychain: the Windows Credential Store (DPAPI) or
// the Secret Service on Linux. A keyring may not answer at all (no session bus, a locked keyring
// nobody unlocks), so every call carries a time limit.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <chrono>

namespace tzm {

struct KeyringAnswer {
  enum class Status {
    done,         // read: found (secret holds it); write, remove: done
    notFound,     // the keyring answered and holds no such entry
    unavailable,  // no keyring answered, or it refused; error says why
  };
  Status status = Status::unavailable;
  QByteArray secret;
  QString error;
};

class KeyringStore {
 public:
  static constexpr std::chrono::seconds kDefaultTimeout{30};

  // `service` groups the entries of this program in the keyring.
  explicit KeyringStore(QString service, std::chrono::milliseconds timeout = kDefaultTimeout);

  // Need a running Qt event loop; a call that gets no answer in time yields unavailable (the
  // job is left to finish on its own).
  QCoro::Task<KeyringAnswer> read(QString entry) const;
  QCoro::Task<KeyringAnswer> write(QString entry, QByteArray secret) const;
  QCoro::Task<KeyringAnswer> remove(QString entry) const;

 private:
  QString _service;
  std::chrono::milliseconds _timeout;
};

}  // namespace tzm
