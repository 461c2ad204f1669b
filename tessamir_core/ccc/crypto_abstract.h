#pragma once
// The cipher provider the message pipeline holds: a message's payload map to bytes and back,
// under the CryptoContext of that one message.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include "tessamir_core/utilz/ordered_map.h"

namespace tzm {

// What the pipeline hands the provider for one message. cipherParams carry key material and
// the associated data with the channel uuid: never log them; toString() shows neither.
struct CryptoContext {
  QString channelUuid;         // must not be empty for CryptoCcc
  qint64 messageSequence = 0;  // the sender's ratchet counter; 0 under the static schedule
  bool isUrgent = false;       // the person's own outgoing messages: most urgent priority
  QList<int> cipherSequence;
  OrderedVariantMap cipherParams;  // the profile's params plus this message's key material
  // What the cipher chain reads of cipherParams (at least ccc_iso::chainParamKeys), in its map
  // form, when built beside them (empty: all of cipherParams converted on use). It holds the
  // same key text.
  QVariantMap plainCipherParams;

  // Zeroes the key text in cipherParams when this context holds the last copy of it.
  ~CryptoContext() { releaseKey(); }
  // Lets go of the map form, then zeroes the key text when no other copy holds it; true when
  // it was zeroed.
  bool releaseKey();

  // The channel by fingerprint, sequence, urgency and layers; never keys or the uuid.
  QString toString() const;
};

enum class CryptoProviderMode { plaintext = 0, ccc = 1 };

QString cryptoProviderModeName(CryptoProviderMode mode);
// Trims and lowers the case: "plaintext" or "ccc"; anything else throws CryptoArgumentError
// "Unsupported crypto provider mode: " and the text as given.
CryptoProviderMode cryptoProviderModeFromString(const QString& text);

class CryptoAbstract {
 public:
  virtual ~CryptoAbstract() = default;

  // The payload map in its own key order, which reaches the bytes.
  virtual QCoro::Task<QByteArray> encrypt(OrderedVariantMap payload, CryptoContext context) = 0;
  virtual QCoro::Task<QVariantMap> decrypt(QByteArray data, CryptoContext context) = 0;
  virtual QString providerName() const = 0;
};

}  // namespace tzm
