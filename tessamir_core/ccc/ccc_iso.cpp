#include "tessamir_core/ccc/ccc_iso.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantHash>

#include <sodium/utils.h>

#include <array>
#include <chrono>
#include <limits>
#include <thread>

#include "tessamir_core/ccc/ccc_errors.h"
#include "tessamir_core/ccc/ccc_fixed_tags.h"
#include "tessamir_core/ccc/ccc_iso_result.h"
#include "tessamir_core/ccc/ccc_primitives.h"
#include "tessamir_core/ccc/cipher_constants.h"

namespace tzm::ccc_iso {
namespace prim = ccc_primitives;
namespace {

constexpr qsizetype lengthFieldBytes = 4;
constexpr qsizetype macBytes = 64;

prim::Bytes bytes(const QByteArray& b) {
  return {reinterpret_cast<const std::uint8_t*>(b.constData()), static_cast<std::size_t>(b.size())};
}

prim::Bytes bytes(QByteArrayView b) {
  return {reinterpret_cast<const std::uint8_t*>(b.data()), static_cast<std::size_t>(b.size())};
}

prim::MutableBytes mutableBytes(QByteArray& b, qsizetype from, qsizetype length) {
  return {reinterpret_cast<std::uint8_t*>(b.data()) + from, static_cast<std::size_t>(length)};
}

// Key bytes that are wiped when they go out of scope.
class SecretBytes {
 public:
  explicit SecretBytes(QByteArray b) : bytes_(std::move(b)) {}
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes() {
    if (!bytes_.isEmpty() && !bytes_.isDetached()) return;  // shared: another owner keeps it
    if (!bytes_.isEmpty()) sodium_memzero(bytes_.data(), static_cast<std::size_t>(bytes_.size()));
  }
  const QByteArray& get() const { return bytes_; }
  QByteArray& get() { return bytes_; }

 private:
  QByteArray bytes_;
};

// An integer setting; `fallback` when the key is absent, null or not a number.
qint64 intParam(const QVariantMap& params, const char* key, qint64 fallback) {
  const auto it = params.constFind(QLatin1String(key));
  if (it == params.constEnd() || !it->isValid() || it->isNull()) return fallback;
  bool ok = false;
  const qint64 value = it->toLongLong(&ok);
  return ok ? value : fallback;
}

// The aead family differs only in primitive, id, nonce length and short-input message.
struct AeadLayer {
  prim::Aead aead;
  int cipherId;
  const char* shortInputMessage;
};

constexpr AeadLayer aesGcmLayer{prim::Aead::aes256Gcm, CipherConstants::aes256Gcm,
                                "Invalid AES-GCM derived-key data length"};
constexpr AeadLayer chachaLayer{prim::Aead::chacha20Poly1305, CipherConstants::chacha20Poly1305,
                                "Invalid ChaCha20-Poly1305 derived-key data length"};
constexpr AeadLayer xchachaLayer{prim::Aead::xchacha20Poly1305,
                                 CipherConstants::xchacha20Poly1305,
                                 "Invalid XChaCha20-Poly1305 derived-key data length"};

QByteArray runAead(const AeadLayer& layer, QByteArray data, const QVariantMap& params,
                   bool encrypt, const std::optional<QByteArray>& associatedData, int layerIndex,
                   const RandomSource& random) {
  const auto nonceLen = static_cast<qsizetype>(prim::nonceBytes(layer.aead));
  const auto tagLen = static_cast<qsizetype>(prim::aeadTagBytes);
  const QByteArray aad = associatedData.value_or(QByteArray());

  if (encrypt) {
    const SecretBytes key(_deriveLayerKey(params, layerIndex, layer.cipherId, 32));
    QByteArray out(nonceLen + data.size() + tagLen, Qt::Uninitialized);
    random(mutableBytes(out, 0, nonceLen));
    prim::aeadSeal(layer.aead, bytes(key.get()), bytes(QByteArrayView(out).first(nonceLen)),
                   bytes(aad), bytes(data), mutableBytes(out, nonceLen, data.size()),
                   mutableBytes(out, nonceLen + data.size(), tagLen));
    return out;
  }

  if (data.size() < nonceLen + tagLen) throw CryptoArgumentError(layer.shortInputMessage);
  const SecretBytes key(_deriveLayerKey(params, layerIndex, layer.cipherId, 32));
  const QByteArrayView view(data);
  const qsizetype bodyLen = data.size() - nonceLen - tagLen;
  QByteArray plain(bodyLen, Qt::Uninitialized);
  const bool ok = prim::aeadOpen(layer.aead, bytes(key.get()), bytes(view.first(nonceLen)),
                                 bytes(aad), bytes(view.sliced(nonceLen, bodyLen)),
                                 bytes(view.last(tagLen)), mutableBytes(plain, 0, bodyLen));
  if (!ok) {
    throw CryptoAuthenticationError(
        (CipherConstants::getCipherName(layer.cipherId) + " authentication failed").toStdString());
  }
  return plain;
}

QJsonDocument canonicalJson(const QVariant& canonical) {
  if (canonical.typeId() == QMetaType::QVariantMap) {
    return QJsonDocument(QJsonObject::fromVariantMap(canonical.toMap()));
  }
  return QJsonDocument(QJsonArray::fromVariantList(canonical.toList()));
}

QString layerStep(int position, qsizetype count, int cipherId, bool encrypt) {
  return QStringLiteral("_executeCipherChain: layer %1 of %2 (%3, %4)")
      .arg(position)
      .arg(count)
      .arg(CipherConstants::getCipherName(cipherId),
           encrypt ? QStringLiteral("encrypt") : QStringLiteral("decrypt"));
}

}  // namespace

const RandomSource& secureRandomSource() {
  static const RandomSource source = [](std::span<std::uint8_t> out) { prim::secureRandom(out); };
  return source;
}

QByteArray _executeCipherChain(const QByteArray& data, const QList<int>& cipherSequence,
                               const QVariantMap& params, OperationType direction,
                               const RandomSource& random, QString* where) {
  auto mark = [where](QString step) {
    if (where != nullptr) *where = std::move(step);
  };
  mark(QStringLiteral("_buildAssociatedDataBytes"));
  // Computed once: every AEAD layer of this run binds the same bytes.
  const std::optional<QByteArray> associatedData = _buildAssociatedDataBytes(params);
  const qsizetype count = cipherSequence.size();

  if (direction == OperationType::encrypt) {
    mark(QStringLiteral("_applyPadding"));
    QByteArray out = _applyPadding(data, params, random);
    for (qsizetype i = 0; i < count; ++i) {
      mark(layerStep(static_cast<int>(i), count, cipherSequence[i], true));
      out = _executeCipher(std::move(out), cipherSequence[i], params, true, associatedData,
                           static_cast<int>(i), random);
    }
    return out;
  }

  QByteArray out = data;
  for (qsizetype i = count - 1; i >= 0; --i) {
    mark(layerStep(static_cast<int>(i), count, cipherSequence[i], false));
    out = _executeCipher(std::move(out), cipherSequence[i], params, false, associatedData,
                         static_cast<int>(i), random);
  }
  mark(QStringLiteral("_stripPadding"));
  return _stripPadding(std::move(out));
}

QByteArray _applyPadding(const QByteArray& data, const QVariantMap& params,
                         const RandomSource& random) {
  // A negative minimum would ask for fewer than zero random bytes: it counts as 0.
  const qint64 minPad = std::max<qint64>(0, intParam(params, minPaddingParam, defaultMinPadding));
  const qint64 block = std::max<qint64>(1, intParam(params, blockSizeParam, defaultBlockSize));
  constexpr qint64 u32Max = std::numeric_limits<std::uint32_t>::max();
  if (minPad > u32Max || block > u32Max) throw CryptoArgumentError("Padding settings out of range");

  const qint64 length = data.size();
  const qint64 total = block * ((length + minPad + lengthFieldBytes + block - 1) / block);
  const qint64 padLength = total - length;
  if (padLength > u32Max) throw CryptoArgumentError("Padding settings out of range");

  QByteArray out;
  out.reserve(total);
  out.append(data);
  out.resize(total);
  random(mutableBytes(out, length, padLength - lengthFieldBytes));
  const auto field = static_cast<std::uint32_t>(padLength);
  for (int i = 0; i < lengthFieldBytes; ++i) {
    out[total - lengthFieldBytes + i] = static_cast<char>((field >> (8 * i)) & 0xFF);
  }
  return out;
}

QByteArray _stripPadding(QByteArray data) {
  const qsizetype length = data.size();
  if (length < lengthFieldBytes) return data;
  std::uint32_t padLength = 0;
  for (int i = 0; i < lengthFieldBytes; ++i) {
    padLength |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(data[length - 4 + i]))
                 << (8 * i);
  }
  if (padLength >= lengthFieldBytes && padLength <= static_cast<std::uint64_t>(length)) {
    data.truncate(length - static_cast<qsizetype>(padLength));
  }
  return data;
}

std::optional<QByteArray> _buildAssociatedDataBytes(const QVariantMap& params) {
  const auto it = params.constFind(QLatin1String(associatedDataParam));
  if (it == params.constEnd() || !it->isValid() || it->isNull()) return std::nullopt;

  QVariant canonical = _canonicalizeJsonSafe(*it);
  if (canonical.typeId() == QMetaType::QVariantMap) {
    // Sender and receiver of one message must bind the same bytes.
    QVariantMap map = canonical.toMap();
    map.remove(QStringLiteral("direction"));
    map.remove(QStringLiteral("message_sequence"));
    canonical = map;
  }
  if (canonical.typeId() == QMetaType::QVariantMap ||
      canonical.typeId() == QMetaType::QVariantList) {
    return canonicalJson(canonical).toJson(QJsonDocument::Compact);
  }
  return canonical.toString().toUtf8();
}

QVariant _canonicalizeJsonSafe(const QVariant& value) {
  // QVariantMap keeps its keys in ascending code-unit order, which is the canonical order.
  switch (value.typeId()) {
    case QMetaType::QVariantMap: {
      const QVariantMap in = value.toMap();
      QVariantMap out;
      for (auto it = in.cbegin(); it != in.cend(); ++it) {
        out.insert(it.key(), _canonicalizeJsonSafe(it.value()));
      }
      return out;
    }
    case QMetaType::QVariantHash: {
      const QVariantHash in = value.toHash();
      QVariantMap out;
      for (auto it = in.cbegin(); it != in.cend(); ++it) {
        out.insert(it.key(), _canonicalizeJsonSafe(it.value()));
      }
      return out;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
      QVariantList out;
      for (const QVariant& element : value.toList()) out.append(_canonicalizeJsonSafe(element));
      return out;
    }
    default:
      return value;
  }
}

QByteArray _executeCipher(QByteArray data, int cipherId, const QVariantMap& params, bool encrypt,
                          const std::optional<QByteArray>& associatedData, int layerIndex,
                          const RandomSource& random) {
  switch (cipherId) {
    case CipherConstants::argon2id:
      return _executeArgon2id(data, params);
    case CipherConstants::aes256Gcm:
      return _executeAesGcm256(std::move(data), params, encrypt, associatedData, layerIndex,
                               random);
    case CipherConstants::chacha20Poly1305:
      return _executeChacha20Poly1305(std::move(data), params, encrypt, associatedData,
                                      layerIndex, random);
    case CipherConstants::xchacha20Poly1305:
      return _executeXChacha20Poly1305(std::move(data), params, encrypt, associatedData,
                                       layerIndex, random);
    case CipherConstants::hmacSha512:
      return _executeHmacSha512(std::move(data), params, encrypt, layerIndex);
    case CipherConstants::blake2b:
      return _executeBlake2b(std::move(data), encrypt);
    default:
      throw CryptoUnsupportedError(
          ("Cipher not implemented: " + CipherConstants::getCipherName(cipherId)).toStdString());
  }
}

QByteArray _executeAesGcm256(QByteArray data, const QVariantMap& params, bool encrypt,
                             const std::optional<QByteArray>& associatedData, int layerIndex,
                             const RandomSource& random) {
  return runAead(aesGcmLayer, std::move(data), params, encrypt, associatedData, layerIndex,
                 random);
}

QByteArray _executeChacha20Poly1305(QByteArray data, const QVariantMap& params, bool encrypt,
                                    const std::optional<QByteArray>& associatedData,
                                    int layerIndex, const RandomSource& random) {
  return runAead(chachaLayer, std::move(data), params, encrypt, associatedData, layerIndex,
                 random);
}

QByteArray _executeXChacha20Poly1305(QByteArray data, const QVariantMap& params, bool encrypt,
                                     const std::optional<QByteArray>& associatedData,
                                     int layerIndex, const RandomSource& random) {
  return runAead(xchachaLayer, std::move(data), params, encrypt, associatedData, layerIndex,
                 random);
}

QByteArray _executeHmacSha512(QByteArray data, const QVariantMap& params, bool encrypt,
                              int layerIndex) {
  std::array<std::uint8_t, prim::hmacSha512Bytes> tag{};
  if (encrypt) {
    const SecretBytes key(
        _deriveLayerKey(params, layerIndex, CipherConstants::hmacSha512, macBytes));
    prim::hmacSha512(bytes(key.get()), bytes(data), tag);
    data.append(reinterpret_cast<const char*>(tag.data()), macBytes);
    return data;
  }
  if (data.size() < macBytes) {
    throw CryptoArgumentError("Invalid HMAC-SHA512 derived-key data length");
  }
  const SecretBytes key(_deriveLayerKey(params, layerIndex, CipherConstants::hmacSha512, macBytes));
  const qsizetype bodyLen = data.size() - macBytes;
  prim::hmacSha512(bytes(key.get()), bytes(QByteArrayView(data).first(bodyLen)), tag);
  _verifyMacBytes(QByteArrayView(data).last(macBytes),
                  QByteArrayView(reinterpret_cast<const char*>(tag.data()), macBytes));
  data.truncate(bodyLen);
  return data;
}

QByteArray _executeBlake2b(QByteArray data, bool encrypt) {
  std::array<std::uint8_t, prim::blake2b512Bytes> digest{};
  if (encrypt) {
    prim::blake2b512(bytes(data), digest);
    data.append(reinterpret_cast<const char*>(digest.data()), macBytes);
    return data;
  }
  if (data.size() < macBytes) throw CryptoArgumentError("Invalid BLAKE2b data length");
  const qsizetype bodyLen = data.size() - macBytes;
  prim::blake2b512(bytes(QByteArrayView(data).first(bodyLen)), digest);
  _verifyMacBytes(QByteArrayView(data).last(macBytes),
                  QByteArrayView(reinterpret_cast<const char*>(digest.data()), macBytes));
  data.truncate(bodyLen);
  return data;
}

QByteArray _executeArgon2id(const QByteArray& data, const QVariantMap& params) {
  const qint64 memory = intParam(params, "argon2_memory", defaultArgon2Memory);
  const qint64 parallelism = intParam(params, "argon2_parallelism", defaultArgon2Parallelism);
  const qint64 iterations = intParam(params, "argon2_iterations", defaultArgon2Iterations);
  const qint64 hashLength = intParam(params, "argon2_hash_length", defaultArgon2HashLength);
  constexpr qint64 u32Max = std::numeric_limits<std::uint32_t>::max();
  for (qint64 v : {memory, parallelism, iterations, hashLength}) {
    if (v < 1 || v > u32Max) throw CryptoArgumentError("Invalid Argon2id settings");
  }

  const prim::Bytes salt = data.size() >= 16
                               ? bytes(QByteArrayView(data).first(16))
                               : prim::Bytes(ccc_fixed_tags::argon2ShortInputSalt);
  // Each byte is one character (code 0..255) and the text goes in as UTF-8, so bytes of 128
  // and more become two bytes.
  const SecretBytes password(QString::fromLatin1(data).toUtf8());
  QByteArray out(static_cast<qsizetype>(hashLength), Qt::Uninitialized);
  prim::argon2id(bytes(password.get()), salt, static_cast<std::uint32_t>(iterations),
                 static_cast<std::uint32_t>(memory), static_cast<std::uint32_t>(parallelism),
                 mutableBytes(out, 0, out.size()));
  return out;
}

QByteArray _deriveLayerKey(const QVariantMap& params, int layerIndex, int cipherId, int length) {
  if (length < 1 || length > static_cast<int>(prim::sha512Bytes)) {
    throw CryptoArgumentError("Invalid layer key length");
  }
  const QString rootText = params.value(QLatin1String(rootKeyParam)).toString();
  if (rootText.isEmpty()) throw CryptoArgumentError("Missing phase1_root_key_b64");

  SecretBytes material(_decodeBase64UrlNoPad(rootText));
  material.get().append(ccc_fixed_tags::layerKeyTag.data(),
                        static_cast<qsizetype>(ccc_fixed_tags::layerKeyTag.size()));
  material.get().append(QByteArray::number(layerIndex));
  material.get().append(ccc_fixed_tags::cipherTag.data(),
                        static_cast<qsizetype>(ccc_fixed_tags::cipherTag.size()));
  material.get().append(QByteArray::number(cipherId));

  SecretBytes digest(QByteArray(static_cast<qsizetype>(prim::sha512Bytes), Qt::Uninitialized));
  prim::sha512(bytes(material.get()), mutableBytes(digest.get(), 0, digest.get().size()));
  return digest.get().first(length);
}

QByteArray _decodeBase64UrlNoPad(const QString& text) {
  QByteArray padded = text.toLatin1();
  while (padded.size() % 4 != 0) padded.append('=');
  auto decoded = QByteArray::fromBase64Encoding(
      padded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  sodium_memzero(padded.data(), static_cast<std::size_t>(padded.size()));
  if (!decoded) throw CryptoFormatError("Invalid base64url text");
  return std::move(decoded.decoded);
}

void _verifyMacBytes(QByteArrayView received, QByteArrayView computed) {
  if (!prim::equalConstantTime(bytes(received), bytes(computed))) {
    throw CryptoArgumentError("MAC verification failed");
  }
}

QString currentWorkerId() {
  const std::size_t hash = std::hash<std::thread::id>{}(std::this_thread::get_id());
  return QStringLiteral("ccc_worker_") + QString::number(hash % 10000);
}

QVariantMap cryptoWorkerFunction(const QVariantMap& operationMap) {
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [start] {
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
  };
  QString where = QStringLiteral("cryptoWorkerFunction: reading the operation");
  try {
    const CryptoOperation op = CryptoOperation::fromMap(operationMap);
    QByteArray out = _executeCipherChain(op.data, op.cipherSequence, op.params, op.type,
                                         secureRandomSource(), &where);
    return CryptoResult::makeSuccess(std::move(out), op.id, elapsed(), currentWorkerId()).toMap();
  } catch (const std::exception& e) {
    const QVariant id = operationMap.value(QStringLiteral("id"));
    const QString operationId =
        id.typeId() == QMetaType::QString ? id.toString() : QStringLiteral("unknown");
    return CryptoResult::makeError(QString::fromUtf8(e.what()), operationId, elapsed(), where,
                                   currentWorkerId())
        .toMap();
  } catch (...) {
    return CryptoResult::makeError(QStringLiteral("Unknown failure"), QStringLiteral("unknown"),
                                   elapsed(), where, currentWorkerId())
        .toMap();
  }
}

}  // namespace tzm::ccc_iso
