/*
 * Turns a channel uuid into its relay id by hashing the UTF-8 bytes with a fixed key and mapping
 * one digest byte to each character. The result depends on nothing but the uuid and the constants
 * here.
 */
#include "tessamir_core/relay/relay_channel_id.h"

#include <sodium.h>

#include <QByteArray>
#include <array>
#include <stdexcept>

namespace tzm {

namespace {

constexpr char kKey[] = "tzm-relay-channel-id-v1";
constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
static_assert(sizeof(kKey) - 1 >= crypto_generichash_KEYBYTES_MIN);
// Each id character uses up its own digest byte, so the id cannot be longer than the digest.
static_assert(kRelayChannelIdLength <= crypto_generichash_BYTES);

}  // namespace

QString relayChannelId(const QString& channelUuid) {
  const QByteArray uuid = channelUuid.toUtf8();
  std::array<unsigned char, crypto_generichash_BYTES> d{};
  if (crypto_generichash(d.data(), d.size(), reinterpret_cast<const unsigned char*>(uuid.data()),
                         static_cast<unsigned long long>(uuid.size()),
                         reinterpret_cast<const unsigned char*>(kKey), sizeof(kKey) - 1) != 0) {
    throw std::runtime_error("relay channel id: BLAKE2b failed");
  }
  QString id;
  id.reserve(kRelayChannelIdLength);
  // The first character is always a letter: a byte of 0xa9 is 169, 169 % 26 = 13, giving 'n'.
  id.append(QChar(u'a' + d[0] % 26));
  for (qsizetype i = 1; i < kRelayChannelIdLength; ++i) {
    id.append(QLatin1Char(kAlphabet[d[i] % 36]));
  }
  return id;
}

}  // namespace tzm
