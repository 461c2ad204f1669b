/*
 * Saves to the keyring and falls back to the key file, while loading and removing visit both
 * places. The keyring calls are awaited, so a task can suspend: its arguments are held by value,
 * but this object must outlive it.
 */
#include "platform/user_data_protection.h"

#include <QStandardPaths>

namespace tzm {

// The stores read their settings from _options, not from the moved-from parameter, which relies on
// _options being declared before them.
UserDataProtection::UserDataProtection(Options options)
    : _options(std::move(options)),
      _keyring(_options.service, _options.keyringTimeout),
      _keyFile(_options.keyFileFolder) {}

QString UserDataProtection::defaultKeyFileFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/tessamir/keys");
}

QCoro::Task<UserDataProtection::Found> UserDataProtection::load(QString entry) const {
  Found found;
  if (_options.useKeyring) {
    const KeyringAnswer a = co_await _keyring.read(entry);
    // Any status but unavailable counts as an answer, even when no secret comes with it.
    found.keyringAnswered = a.status != KeyringAnswer::Status::unavailable;
    if (a.status == KeyringAnswer::Status::done) found.keyring = a.secret;
    found.keyringError = a.error;
  } else {
    found.keyringError = QStringLiteral("the keyring is not used");
  }
  found.keyFile = _keyFile.read(entry);
  co_return found;
}

QCoro::Task<UserDataProtection::Saved> UserDataProtection::save(QString entry,
                                                                QByteArray secret) const {
  Saved saved;
  if (_options.useKeyring) {
    const KeyringAnswer a = co_await _keyring.write(entry, secret);
    // A key file left by an earlier save is not touched on this way out.
    if (a.status == KeyringAnswer::Status::done) co_return saved;
    saved.keyringError = a.error;
  } else {
    saved.keyringError = QStringLiteral("the keyring is not used");
  }
  // Reached on any status but done; a failure here throws, as no further place is left to try.
  _keyFile.write(entry, secret);
  saved.home = SecretHome::keyFile;
  co_return saved;
}

QCoro::Task<UserDataProtection::Removed> UserDataProtection::remove(QString entry) const {
  Removed removed;
  if (_options.useKeyring) {
    const KeyringAnswer a = co_await _keyring.remove(entry);
    removed.keyring = a.status != KeyringAnswer::Status::unavailable;
  } else {
    removed.keyring = true;
  }
  removed.keyFile = _keyFile.remove(entry);
  co_return removed;
}

}  // namespace tzm
