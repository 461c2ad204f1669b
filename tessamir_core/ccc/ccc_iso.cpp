#include "tessamir_core/ccc/ccc_iso.h"

#include <sodium/utils.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tessamir_core/ccc/ccc_bounds.h"
#include "tessamir_core/ccc/ccc_errors.h"
#include "tessamir_core/ccc/ccc_fixed_tags.h"
#include "tessamir_core/ccc/ccc_iso_result.h"
#include "tessamir_core/ccc/ccc_primitives.h"
#include "tessamir_core/ccc/cipher_constants.h"
#include "tessamir_core/utilz/json_text.h"
#include "tessamir_core/utilz/ordered_map.h"

namespace tzm::ccc_iso {
namespace prim = ccc_primitives;
namespace {

constexpr qsizetype lengthFieldBytes = 4;
constexpr qsizetype macBytes = 64;

// The longest route (five ciphers) repeated as often as a channel may, each layer with the
// largest nonce and tag, plus the most padding a channel may ask for.
static_assert(inPlaceRoomBytes >= 5 * ccc_bounds::maxIterations * (24 + macBytes) +
                                      ccc_bounds::maxMinPaddingBytes + ccc_bounds::maxBlockSize +
                                      lengthFieldBytes);

prim::Bytes bytes(QByteArrayView b) {
  return {reinterpret_cast<const std::uint8_t*>(b.data()), static_cast<std::size_t>(b.size())};
}

prim::MutableBytes mutableBytes(QByteArray& b, qsizetype from, qsizetype length) {
  return {reinterpret_cast<std::uint8_t*>(b.data()) + from, static_cast<std::size_t>(length)};
}

void wipe(QByteArray& b) {
  if (!b.isEmpty() && b.isDetached()) {
    sodium_memzero(b.data(), static_cast<std::size_t>(b.size()));
  }
}

// Key bytes that are wiped when they go out of scope.
template <std::size_t N>
struct WipedArray {
  std::array<std::uint8_t, N> bytes{};
  ~WipedArray() { sodium_memzero(bytes.data(), bytes.size()); }
};

// One of chainParamKeys as a text made once: a search of the params with a Latin-1 key would
// make a new text at every search, several per message.
const QString& paramKey(const char* key) {
  static const auto texts = [] {
    std::array<QString, std::size(chainParamKeys)> made;
    for (std::size_t i = 0; i < made.size(); ++i) made[i] = QString::fromLatin1(chainParamKeys[i]);
    return made;
  }();
  // Callers name the constants themselves: found by address, else by their letters.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (chainParamKeys[i] == key) return texts[i];
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (std::strcmp(chainParamKeys[i], key) == 0) return texts[i];
  }
  throw std::logic_error("not a key the chain reads");
}

// An integer setting; `fallback` when the key is absent, null or not a number.
qint64 intParam(const QVariantMap& params, const char* key, qint64 fallback) {
  const auto it = params.constFind(paramKey(key));
  if (it == params.constEnd() || !it->isValid() || it->isNull()) return fallback;
  bool ok = false;
  const qint64 value = it->toLongLong(&ok);
  return ok ? value : fallback;
}

// The bytes of the current layer: [begin, end) of one buffer that has room before and after,
// so that each layer adds its nonce, tag or digest in place. A whole run then allocates once
// for encryption (the final size is known up front) and once for decryption (a private copy
// of the input), which keeps large payloads close to the raw cost of their primitives.
class Window {
 public:
  static Window around(QByteArrayView data, qsizetype front, qsizetype back) {
    Window w;
    w.buf_ = QByteArray(front + data.size() + back, Qt::Uninitialized);
    if (!data.isEmpty())
      std::memcpy(w.buf_.data() + front, data.data(), static_cast<std::size_t>(data.size()));
    w.begin_ = front;
    w.end_ = front + data.size();
    return w;
  }

  qsizetype size() const { return end_ - begin_; }
  QByteArrayView view() const { return QByteArrayView(buf_).sliced(begin_, size()); }
  prim::MutableBytes span(qsizetype from, qsizetype length) {
    return mutableBytes(buf_, begin_ + from, length);
  }

  // Moves the bytes into a larger buffer when the room around them is short.
  void ensureRoom(qsizetype front, qsizetype back) {
    if (begin_ >= front && buf_.size() - end_ >= back) return;
    Window larger = around(view(), front, back);
    wipe(buf_);
    *this = std::move(larger);
  }

  // Grows the window into its room (encryption) or shrinks it (decryption).
  void extendFront(qsizetype n) { begin_ -= n; }
  void extendBack(qsizetype n) { end_ += n; }
  void dropFront(qsizetype n) { begin_ += n; }
  void dropBack(qsizetype n) { end_ -= n; }

  void replaceWith(QByteArray bytes) {
    wipe(buf_);
    buf_ = std::move(bytes);
    begin_ = 0;
    end_ = buf_.size();
  }

  // The window's bytes as an array of exactly that size, without a new allocation.
  QByteArray take() && {
    if (begin_ > 0 && size() > 0) {
      std::memmove(buf_.data(), buf_.constData() + begin_, static_cast<std::size_t>(size()));
    }
    buf_.truncate(size());
    return std::move(buf_);
  }

  void wipeAll() { wipe(buf_); }
  QByteArray& buffer() { return buf_; }

 private:
  QByteArray buf_;
  qsizetype begin_ = 0;
  qsizetype end_ = 0;
};

// The root key of one run, decoded on first use and wiped at the end of the run.
class RootKey {
 public:
  explicit RootKey(const QVariantMap& params) : params_(params) {}
  RootKey(const RootKey&) = delete;
  RootKey& operator=(const RootKey&) = delete;
  ~RootKey() { wipe(decoded_); }

  prim::Bytes get() {
    if (!ready_) {
      const QString text = params_.value(paramKey(rootKeyParam)).toString();
      if (text.isEmpty()) throw CryptoArgumentError("Missing phase1_root_key_b64");
      decoded_ = _decodeBase64UrlNoPad(text);
      ready_ = true;
    }
    return bytes(decoded_);
  }

 private:
  const QVariantMap& params_;
  QByteArray decoded_;
  bool ready_ = false;
};

// SHA-512(root || layerKeyTag || index || cipherTag || id), first out.size() bytes. Every layer
// of every message derives its key: the label is built on the stack and hashed without the
// allocations of a generic digest context.
void deriveLayerKeyInto(prim::Bytes root, int layerIndex, int cipherId, prim::MutableBytes out) {
  constexpr std::size_t numberBytes = 12;  // an int in decimal with its sign
  std::array<char, ccc_fixed_tags::layerKeyTag.size() + ccc_fixed_tags::cipherTag.size() +
                       2 * numberBytes>
      label{};
  char* at = std::copy(ccc_fixed_tags::layerKeyTag.begin(), ccc_fixed_tags::layerKeyTag.end(),
                       label.data());
  at = std::to_chars(at, at + numberBytes, layerIndex).ptr;
  at = std::copy(ccc_fixed_tags::cipherTag.begin(), ccc_fixed_tags::cipherTag.end(), at);
  at = std::to_chars(at, at + numberBytes, cipherId).ptr;
  WipedArray<prim::sha512Bytes> digest;
  prim::sha512(root,
               prim::Bytes(reinterpret_cast<const std::uint8_t*>(label.data()),
                           static_cast<std::size_t>(at - label.data())),
               digest.bytes);
  std::memcpy(out.data(), digest.bytes.data(), out.size());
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
constexpr AeadLayer xchachaLayer{prim::Aead::xchacha20Poly1305, CipherConstants::xchacha20Poly1305,
                                 "Invalid XChaCha20-Poly1305 derived-key data length"};

const AeadLayer* aeadLayerOf(int cipherId) {
  switch (cipherId) {
    case CipherConstants::aes256Gcm:
      return &aesGcmLayer;
    case CipherConstants::chacha20Poly1305:
      return &chachaLayer;
    case CipherConstants::xchacha20Poly1305:
      return &xchachaLayer;
    default:
      return nullptr;
  }
}

constexpr qsizetype aeadTagBytes = static_cast<qsizetype>(prim::aeadTagBytes);

// Room a layer adds in front of and behind its input when encrypting.
qsizetype frontRoom(int cipherId) {
  const AeadLayer* aead = aeadLayerOf(cipherId);
  return aead != nullptr ? static_cast<qsizetype>(prim::nonceBytes(aead->aead)) : 0;
}

qsizetype backRoom(int cipherId) {
  if (aeadLayerOf(cipherId) != nullptr) return aeadTagBytes;
  if (cipherId == CipherConstants::hmacSha512 || cipherId == CipherConstants::blake2b) {
    return macBytes;
  }
  return 0;
}

// nonce + ciphertext + tag, in place.
void runAead(const AeadLayer& layer, Window& w, RootKey& root, bool encrypt, prim::Bytes aad,
             int layerIndex, const RandomSource& random) {
  const auto nonceLen = static_cast<qsizetype>(prim::nonceBytes(layer.aead));
  WipedArray<prim::aeadKeyBytes> key;
  if (encrypt) {
    deriveLayerKeyInto(root.get(), layerIndex, layer.cipherId, key.bytes);
    const qsizetype length = w.size();
    w.ensureRoom(nonceLen, aeadTagBytes);
    w.extendFront(nonceLen);
    w.extendBack(aeadTagBytes);
    random(w.span(0, nonceLen));
    const prim::MutableBytes body = w.span(nonceLen, length);
    prim::aeadSeal(layer.aead, key.bytes, w.span(0, nonceLen), aad, body, body,
                   w.span(nonceLen + length, aeadTagBytes));
    return;
  }
  if (w.size() < nonceLen + aeadTagBytes) throw CryptoArgumentError(layer.shortInputMessage);
  deriveLayerKeyInto(root.get(), layerIndex, layer.cipherId, key.bytes);
  const qsizetype length = w.size() - nonceLen - aeadTagBytes;
  const prim::MutableBytes body = w.span(nonceLen, length);
  if (!prim::aeadOpen(layer.aead, key.bytes, w.span(0, nonceLen), aad, body,
                      w.span(nonceLen + length, aeadTagBytes), body)) {
    throw CryptoAuthenticationError(
        (CipherConstants::getCipherName(layer.cipherId) + " authentication failed").toStdString());
  }
  w.dropFront(nonceLen);
  w.dropBack(aeadTagBytes);
}

// input + 64-byte tag, in place; `tagOf` computes the tag of the bytes it is given.
template <typename TagOf>
void runTagLayer(Window& w, bool encrypt, const char* shortInputMessage, TagOf tagOf) {
  WipedArray<macBytes> tag;
  if (encrypt) {
    const qsizetype length = w.size();
    w.ensureRoom(0, macBytes);
    tagOf(bytes(w.view()), prim::MutableBytes(tag.bytes));
    w.extendBack(macBytes);
    std::memcpy(w.span(length, macBytes).data(), tag.bytes.data(), macBytes);
    return;
  }
  if (w.size() < macBytes) throw CryptoArgumentError(shortInputMessage);
  const qsizetype length = w.size() - macBytes;
  tagOf(bytes(w.view().first(length)), prim::MutableBytes(tag.bytes));
  _verifyMacBytes(w.view().last(macBytes),
                  QByteArrayView(reinterpret_cast<const char*>(tag.bytes.data()), macBytes));
  w.dropBack(macBytes);
}

void runHmac(Window& w, RootKey& root, bool encrypt, int layerIndex) {
  WipedArray<macBytes> key;
  runTagLayer(w, encrypt, "Invalid HMAC-SHA512 derived-key data length",
              [&](prim::Bytes in, prim::MutableBytes out) {
                deriveLayerKeyInto(root.get(), layerIndex, CipherConstants::hmacSha512, key.bytes);
                prim::hmacSha512(key.bytes, in, out);
              });
}

void runBlake2b(Window& w, bool encrypt) {
  runTagLayer(w, encrypt, "Invalid BLAKE2b data length",
              [](prim::Bytes in, prim::MutableBytes out) { prim::blake2b512(in, out); });
}

// The dispatch of one layer on the window.
void runLayer(int cipherId, Window& w, RootKey& root, const QVariantMap& params, bool encrypt,
              prim::Bytes aad, int layerIndex, const RandomSource& random) {
  if (const AeadLayer* aead = aeadLayerOf(cipherId)) {
    runAead(*aead, w, root, encrypt, aad, layerIndex, random);
    return;
  }
  switch (cipherId) {
    case CipherConstants::argon2id:
      w.replaceWith(_executeArgon2id(w.view().toByteArray(), params));
      return;
    case CipherConstants::hmacSha512:
      runHmac(w, root, encrypt, layerIndex);
      return;
    case CipherConstants::blake2b:
      runBlake2b(w, encrypt);
      return;
    default:
      throw CryptoUnsupportedError(
          ("Cipher not implemented: " + CipherConstants::getCipherName(cipherId)).toStdString());
  }
}

// One layer on its own buffer: what the named layer functions do.
QByteArray runSingleLayer(int cipherId, const QByteArray& data, const QVariantMap& params,
                          bool encrypt, const std::optional<QByteArray>& associatedData,
                          int layerIndex, const RandomSource& random) {
  Window w = encrypt ? Window::around(data, frontRoom(cipherId), backRoom(cipherId))
                     : Window::around(data, 0, 0);
  RootKey root(params);
  try {
    runLayer(cipherId, w, root, params, encrypt, bytes(associatedData.value_or(QByteArray())),
             layerIndex, random);
  } catch (...) {
    w.wipeAll();
    throw;
  }
  return std::move(w).take();
}

// Appends a text QJsonDocument writes as it stands (printable ASCII without quote or backslash)
// and says so; any other text is for the document.
bool appendPlainJsonText(std::string& out, const QString& text) {
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(text.size()));
  char* to = out.data() + at;
  const auto* from = reinterpret_cast<const char16_t*>(text.constData());
  for (const char16_t u : std::span(from, static_cast<std::size_t>(text.size()))) {
    if (u < 0x20 || u > 0x7e || u == u'"' || u == u'\\') return false;
    *to++ = static_cast<char>(u);
  }
  return true;
}

// One `"key":value` of a plain map; false for a value the document must write.
bool appendPlainEntry(std::string& out, const QString& key, const QVariant& element) {
  out.push_back('"');
  if (!appendPlainJsonText(out, key)) return false;
  out.append("\":");
  switch (element.typeId()) {
    case QMetaType::QString:
      out.push_back('"');
      if (!appendPlainJsonText(out, *static_cast<const QString*>(element.constData()))) {
        return false;
      }
      out.push_back('"');
      return true;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong: {
      std::array<char, 24> digits{};
      const char* end =
          std::to_chars(digits.data(), digits.data() + digits.size(), element.toLongLong()).ptr;
      out.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
      return true;
    }
    case QMetaType::Bool:
      out.append(element.toBool() ? "true" : "false");
      return true;
    default:
      return false;
  }
}

bool isUnboundKey(const QString& key) {
  return key == QLatin1String("direction") || key == QLatin1String("message_sequence");
}

// The bound bytes of an associated-data map whose keys and texts are plain, whose values are
// texts, integers or booleans: the compact JSON QJsonDocument writes for it (keys in ascending
// order, without "direction" and "message_sequence"), written directly into one buffer. Every
// message of a channel binds such a map twice (sealing and opening) and the document costs more
// than an AEAD layer on a short message. None for any other value, which takes the document's
// way.
std::optional<QByteArray> plainAssociatedJson(const QVariant& value) {
  std::string out;
  out.reserve(256);
  out.push_back('{');
  bool first = true;
  const auto add = [&](const QString& key, const QVariant& element) {
    if (isUnboundKey(key)) return true;
    if (!first) out.push_back(',');
    first = false;
    return appendPlainEntry(out, key, element);
  };
  if (value.metaType() == QMetaType::fromType<OrderedVariantMap>()) {
    const auto& entries = static_cast<const OrderedVariantMap*>(value.constData())->entries();
    std::array<const OrderedVariantMap::Entry*, 32> sorted{};
    if (entries.size() > static_cast<qsizetype>(sorted.size())) return std::nullopt;
    const auto sortedEnd = std::transform(entries.begin(), entries.end(), sorted.begin(),
                                          [](const auto& entry) { return &entry; });
    std::sort(sorted.begin(), sortedEnd,
              [](const auto* x, const auto* y) { return x->first < y->first; });
    for (auto it = sorted.begin(); it != sortedEnd; ++it) {
      if (!add((*it)->first, (*it)->second)) return std::nullopt;
    }
  } else if (value.typeId() == QMetaType::QVariantMap) {
    const auto& map = *static_cast<const QVariantMap*>(value.constData());
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
      if (!add(it.key(), *it)) return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  out.push_back('}');
  return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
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

// Random bytes drawn once and handed out in order; draws beyond them go to the source.
class PreDrawn {
 public:
  PreDrawn(const RandomSource& source, std::size_t count) : source_(source), bytes_(count) {
    if (count > 0) source(bytes_);
  }
  PreDrawn(const PreDrawn&) = delete;
  PreDrawn& operator=(const PreDrawn&) = delete;
  ~PreDrawn() {
    if (!bytes_.empty()) sodium_memzero(bytes_.data(), bytes_.size());
  }

  void take(std::span<std::uint8_t> out) {
    if (used_ + out.size() > bytes_.size()) {
      source_(out);
      return;
    }
    std::memcpy(out.data(), bytes_.data() + used_, out.size());
    used_ += out.size();
  }

 private:
  const RandomSource& source_;
  std::vector<std::uint8_t> bytes_;
  std::size_t used_ = 0;
};

// Padding settings: minimum padding (negative counts as 0) and block size (at least 1).
struct PaddingPlan {
  qsizetype total;
  qsizetype padLength;
};

PaddingPlan planPadding(qsizetype length, const QVariantMap& params) {
  const qint64 minPad = std::max<qint64>(0, intParam(params, minPaddingParam, defaultMinPadding));
  const qint64 block = std::max<qint64>(1, intParam(params, blockSizeParam, defaultBlockSize));
  constexpr qint64 u32Max = std::numeric_limits<std::uint32_t>::max();
  // Whatever a stored channel says: a message never grows by more than the bounds allow.
  if (minPad > ccc_bounds::maxMinPaddingBytes || block > ccc_bounds::maxBlockSize) {
    throw CryptoArgumentError("Padding settings out of range");
  }
  const qint64 total = block * ((length + minPad + lengthFieldBytes + block - 1) / block);
  const qint64 padLength = total - length;
  if (padLength > u32Max) throw CryptoArgumentError("Padding settings out of range");
  return {static_cast<qsizetype>(total), static_cast<qsizetype>(padLength)};
}

// Writes random bytes and the length field behind the `length` bytes of data at `at` in `out`.
void writePadding(qsizetype length, const PaddingPlan& plan, QByteArray& out, qsizetype at,
                  const RandomSource& random) {
  random(mutableBytes(out, at + length, plan.padLength - lengthFieldBytes));
  const auto field = static_cast<std::uint32_t>(plan.padLength);
  char* end = out.data() + at + plan.total - lengthFieldBytes;
  for (int i = 0; i < lengthFieldBytes; ++i) {
    end[i] = static_cast<char>((field >> (8 * i)) & 0xFF);
  }
}

// Writes data, random bytes and the length field into `out` at `at`.
void writePadded(QByteArrayView data, const PaddingPlan& plan, QByteArray& out, qsizetype at,
                 const RandomSource& random) {
  if (!data.isEmpty()) {
    std::memcpy(out.data() + at, data.data(), static_cast<std::size_t>(data.size()));
  }
  writePadding(data.size(), plan, out, at, random);
}

// The buffer a run works in: `owned`'s own when it is the only holder of its bytes and has the
// room reserved behind them (the payload then moves `front` bytes up in place), else a new one
// with `data` copied in. Large payloads thus need no second buffer of their size.
QByteArray runBuffer(const QByteArray& data, QByteArray* owned, qsizetype front, qsizetype size) {
  if (owned != nullptr && owned->isDetached() && owned->capacity() >= size) {
    QByteArray buffer = std::move(*owned);
    const qsizetype length = buffer.size();
    buffer.resize(size);
    if (front > 0 && length > 0) {
      std::memmove(buffer.data() + front, buffer.constData(), static_cast<std::size_t>(length));
    }
    return buffer;
  }
  QByteArray buffer(size, Qt::Uninitialized);
  if (!data.isEmpty()) {
    std::memcpy(buffer.data() + front, data.constData(), static_cast<std::size_t>(data.size()));
  }
  return buffer;
}

// Length of the valid padded plaintext inside `padded`, or its whole size when the length
// field does not fit.
qsizetype strippedLength(QByteArrayView padded) {
  const qsizetype length = padded.size();
  if (length < lengthFieldBytes) return length;
  std::uint32_t padLength = 0;
  for (int i = 0; i < lengthFieldBytes; ++i) {
    padLength |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(padded[length - 4 + i]))
                 << (8 * i);
  }
  if (padLength >= lengthFieldBytes && padLength <= static_cast<std::uint64_t>(length)) {
    return length - static_cast<qsizetype>(padLength);
  }
  return length;
}

}  // namespace

namespace {

// Random bytes drawn a few KiB at a time, per thread: each draw from the system is a system
// call, which cost more than the rest of a short message's run (its padding and nonces come to
// a few hundred bytes), and the system's generator is slower per byte than the stream under a
// key it hands out. What is handed out is wiped from the reservoir; a request larger than a
// quarter of it is drawn on its own.
class RandomReservoir {
 public:
  static constexpr std::size_t kBytes = 4096;

  RandomReservoir() = default;
  RandomReservoir(const RandomReservoir&) = delete;
  RandomReservoir& operator=(const RandomReservoir&) = delete;
  ~RandomReservoir() { sodium_memzero(bytes_.data(), bytes_.size()); }

  void take(std::span<std::uint8_t> out) {
    if (out.size() > kBytes / 4) {
      prim::secureRandomBulk(out);
      return;
    }
    if (out.size() > kBytes - used_) {
      prim::secureRandomBulk(bytes_);
      used_ = 0;
    }
    std::memcpy(out.data(), bytes_.data() + used_, out.size());
    sodium_memzero(bytes_.data() + used_, out.size());
    used_ += out.size();
  }

 private:
  std::array<std::uint8_t, kBytes> bytes_{};
  std::size_t used_ = kBytes;
};

}  // namespace

const RandomSource& secureRandomSource() {
  static const RandomSource source = [](std::span<std::uint8_t> out) {
    thread_local RandomReservoir reservoir;
    reservoir.take(out);
  };
  return source;
}

namespace {

// `owned`, when given, is `data` itself and may be taken over as the run's buffer.
QByteArray runChain(const QByteArray& data, QByteArray* owned, const QList<int>& cipherSequence,
                    const QVariantMap& params, OperationType direction, const RandomSource& random,
                    QString* where) {
  const bool encrypt = direction == OperationType::encrypt;
  const qsizetype count = cipherSequence.size();
  // The running step; its text is made only when a failure leaves.
  enum class Step { associatedData, padding, layer, stripping } step = Step::associatedData;
  qsizetype layer = 0;
  Window w;

  try {
    // Computed once: every AEAD layer of this run binds the same bytes; a route without one
    // binds nothing.
    const bool binds = std::any_of(cipherSequence.begin(), cipherSequence.end(),
                                   [](int id) { return aeadLayerOf(id) != nullptr; });
    const QByteArray associatedData =
        binds ? _buildAssociatedDataBytes(params).value_or(QByteArray()) : QByteArray();
    const prim::Bytes aad = bytes(associatedData);
    RootKey root(params);

    if (encrypt) {
      step = Step::padding;
      qsizetype front = 0;
      qsizetype back = 0;
      for (int id : cipherSequence) {
        front += frontRoom(id);
        back += backRoom(id);
      }
      const qsizetype length = data.size();
      const PaddingPlan plan = planPadding(length, params);
      // One draw for the padding and every nonce of the run, handed out in that order: each
      // draw from the system source is a system call.
      PreDrawn drawn(random, static_cast<std::size_t>(plan.padLength - lengthFieldBytes + front));
      const RandomSource fromDrawn = [&drawn](std::span<std::uint8_t> out) { drawn.take(out); };
      w.replaceWith(runBuffer(data, owned, front, front + plan.total + back));
      writePadding(length, plan, w.buffer(), front, fromDrawn);
      w.dropFront(front);
      w.dropBack(back);
      step = Step::layer;
      for (layer = 0; layer < count; ++layer) {
        runLayer(cipherSequence[layer], w, root, params, true, aad, static_cast<int>(layer),
                 fromDrawn);
      }
      return std::move(w).take();
    }

    w.replaceWith(runBuffer(data, owned, 0, data.size()));
    step = Step::layer;
    for (layer = count - 1; layer >= 0; --layer) {
      runLayer(cipherSequence[layer], w, root, params, false, aad, static_cast<int>(layer), random);
    }
    step = Step::stripping;
    w.dropBack(w.size() - strippedLength(w.view()));
    return std::move(w).take();
  } catch (...) {
    // Nothing partial leaves a failed run, not even in freed memory.
    w.wipeAll();
    if (where != nullptr) {
      switch (step) {
        case Step::associatedData:
          *where = QStringLiteral("_buildAssociatedDataBytes");
          break;
        case Step::padding:
          *where = QStringLiteral("_applyPadding");
          break;
        case Step::stripping:
          *where = QStringLiteral("_stripPadding");
          break;
        case Step::layer:
          *where = layerStep(static_cast<int>(layer), count, cipherSequence[layer], encrypt);
          break;
      }
    }
    throw;
  }
}

}  // namespace

QByteArray _executeCipherChain(const QByteArray& data, const QList<int>& cipherSequence,
                               const QVariantMap& params, OperationType direction,
                               const RandomSource& random, QString* where) {
  return runChain(data, nullptr, cipherSequence, params, direction, random, where);
}

QByteArray _executeCipherChain(QByteArray&& data, const QList<int>& cipherSequence,
                               const QVariantMap& params, OperationType direction,
                               const RandomSource& random, QString* where) {
  return runChain(data, &data, cipherSequence, params, direction, random, where);
}

QByteArray _applyPadding(const QByteArray& data, const QVariantMap& params,
                         const RandomSource& random) {
  const PaddingPlan plan = planPadding(data.size(), params);
  QByteArray out(plan.total, Qt::Uninitialized);
  writePadded(data, plan, out, 0, random);
  return out;
}

QByteArray _stripPadding(QByteArray data) {
  data.truncate(strippedLength(data));
  return data;
}

std::optional<QByteArray> _buildAssociatedDataBytes(const QVariantMap& params) {
  const auto bound = params.constFind(paramKey(boundAssociatedDataParam));
  if (bound != params.constEnd()) return bound->toByteArray();
  const auto it = params.constFind(paramKey(associatedDataParam));
  if (it == params.constEnd() || !it->isValid() || it->isNull()) return std::nullopt;
  if (std::optional<QByteArray> plain = plainAssociatedJson(*it)) return plain;

  QVariant canonical = jsontext::canonicalForm(*it, jsontext::CanonicalBytes::kept);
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

QByteArray _executeCipher(QByteArray data, int cipherId, const QVariantMap& params, bool encrypt,
                          const std::optional<QByteArray>& associatedData, int layerIndex,
                          const RandomSource& random) {
  return runSingleLayer(cipherId, data, params, encrypt, associatedData, layerIndex, random);
}

QByteArray _executeAesGcm256(QByteArray data, const QVariantMap& params, bool encrypt,
                             const std::optional<QByteArray>& associatedData, int layerIndex,
                             const RandomSource& random) {
  return runSingleLayer(CipherConstants::aes256Gcm, data, params, encrypt, associatedData,
                        layerIndex, random);
}

QByteArray _executeChacha20Poly1305(QByteArray data, const QVariantMap& params, bool encrypt,
                                    const std::optional<QByteArray>& associatedData, int layerIndex,
                                    const RandomSource& random) {
  return runSingleLayer(CipherConstants::chacha20Poly1305, data, params, encrypt, associatedData,
                        layerIndex, random);
}

QByteArray _executeXChacha20Poly1305(QByteArray data, const QVariantMap& params, bool encrypt,
                                     const std::optional<QByteArray>& associatedData,
                                     int layerIndex, const RandomSource& random) {
  return runSingleLayer(CipherConstants::xchacha20Poly1305, data, params, encrypt, associatedData,
                        layerIndex, random);
}

QByteArray _executeHmacSha512(QByteArray data, const QVariantMap& params, bool encrypt,
                              int layerIndex) {
  return runSingleLayer(CipherConstants::hmacSha512, data, params, encrypt, std::nullopt,
                        layerIndex, secureRandomSource());
}

QByteArray _executeBlake2b(QByteArray data, bool encrypt) {
  return runSingleLayer(CipherConstants::blake2b, data, {}, encrypt, std::nullopt, 0,
                        secureRandomSource());
}

QByteArray _executeArgon2id(const QByteArray& data, const QVariantMap& params) {
  const qint64 memory = intParam(params, argon2MemoryParam, defaultArgon2Memory);
  const qint64 parallelism = intParam(params, argon2ParallelismParam, defaultArgon2Parallelism);
  const qint64 iterations = intParam(params, argon2IterationsParam, defaultArgon2Iterations);
  const qint64 hashLength = intParam(params, argon2HashLengthParam, defaultArgon2HashLength);
  const std::pair<qint64, qint64> settings[] = {{memory, ccc_bounds::maxArgon2MemoryKiB},
                                                {parallelism, ccc_bounds::maxArgon2Parallelism},
                                                {iterations, ccc_bounds::maxArgon2Iterations},
                                                {hashLength, ccc_bounds::maxArgon2HashLength}};
  for (const auto& [value, bound] : settings) {
    if (value < 1 || value > bound) throw CryptoArgumentError("Invalid Argon2id settings");
  }

  const prim::Bytes salt = data.size() >= 16 ? bytes(QByteArrayView(data).first(16))
                                             : prim::Bytes(ccc_fixed_tags::argon2ShortInputSalt);
  // Each byte is one character (code 0..255) and the text goes in as UTF-8, so bytes of 128
  // and more become two bytes.
  QByteArray password = QString::fromLatin1(data).toUtf8();
  QByteArray out(static_cast<qsizetype>(hashLength), Qt::Uninitialized);
  try {
    prim::argon2id(bytes(password), salt, static_cast<std::uint32_t>(iterations),
                   static_cast<std::uint32_t>(memory), static_cast<std::uint32_t>(parallelism),
                   mutableBytes(out, 0, out.size()));
  } catch (...) {
    wipe(password);
    throw;
  }
  wipe(password);
  return out;
}

QByteArray _deriveLayerKey(const QVariantMap& params, int layerIndex, int cipherId, int length) {
  if (length < 1 || length > static_cast<int>(prim::sha512Bytes)) {
    throw CryptoArgumentError("Invalid layer key length");
  }
  RootKey root(params);
  QByteArray key(length, Qt::Uninitialized);
  deriveLayerKeyInto(root.get(), layerIndex, cipherId, mutableBytes(key, 0, length));
  return key;
}

namespace {

// The value of each base64url letter; -1 for every other character below 128.
constexpr std::array<std::int8_t, 128> base64UrlValues = [] {
  std::array<std::int8_t, 128> values{};
  values.fill(-1);
  for (int i = 0; i < 26; ++i) {
    values[static_cast<std::size_t>('A' + i)] = static_cast<std::int8_t>(i);
    values[static_cast<std::size_t>('a' + i)] = static_cast<std::int8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) values[static_cast<std::size_t>('0' + i)] = static_cast<std::int8_t>(52 + i);
  values['-'] = 62;
  values['_'] = 63;
  return values;
}();

int base64UrlValue(char16_t u) { return u < 128 ? base64UrlValues[u] : -1; }

// Text of base64url letters alone whose length leaves no lone letter, as every key text we write
// is, decoded straight into its bytes; none for any other text, which the general decoder judges.
// Every layer key of every message starts from such a text.
std::optional<QByteArray> decodePlainBase64Url(const QString& text) {
  const auto* from = reinterpret_cast<const char16_t*>(text.constData());
  const auto n = static_cast<std::size_t>(text.size());
  const std::size_t tail = n % 4;
  if (tail == 1) return std::nullopt;
  QByteArray out(static_cast<qsizetype>(n * 3 / 4), Qt::Uninitialized);
  auto* to = reinterpret_cast<std::uint8_t*>(out.data());
  // Four letters at a time; a letter outside the alphabet makes `bad` negative, checked once.
  int bad = 0;
  const auto take = [&bad](char16_t u) {
    const int value = base64UrlValue(u);
    bad |= value;
    return static_cast<std::uint32_t>(value) & 63;
  };
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const std::uint32_t v = take(from[i]) << 18 | take(from[i + 1]) << 12 |
                            take(from[i + 2]) << 6 | take(from[i + 3]);
    *to++ = static_cast<std::uint8_t>(v >> 16);
    *to++ = static_cast<std::uint8_t>(v >> 8);
    *to++ = static_cast<std::uint8_t>(v);
  }
  // Two or three letters left: one or two bytes; the bits beyond them are dropped.
  if (tail > 0) {
    std::uint32_t v = take(from[i]) << 18 | take(from[i + 1]) << 12;
    if (tail == 3) v |= take(from[i + 2]) << 6;
    *to++ = static_cast<std::uint8_t>(v >> 16);
    if (tail == 3) *to++ = static_cast<std::uint8_t>(v >> 8);
  }
  if (bad < 0) {
    wipe(out);
    return std::nullopt;
  }
  return out;
}

}  // namespace

QByteArray _decodeBase64UrlNoPad(const QString& text) {
  if (std::optional<QByteArray> plain = decodePlainBase64Url(text)) return std::move(*plain);
  QByteArray padded = text.toLatin1();
  while (padded.size() % 4 != 0) padded.append('=');
  auto decoded = QByteArray::fromBase64Encoding(
      padded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  wipe(padded);
  if (!decoded) throw CryptoFormatError("Invalid base64url text");
  return std::move(decoded.decoded);
}

void _verifyMacBytes(QByteArrayView received, QByteArrayView computed) {
  if (!prim::equalConstantTime(bytes(received), bytes(computed))) {
    throw CryptoArgumentError("MAC verification failed");
  }
}

QString currentWorkerId() {
  // Made once per thread: every operation's result carries it.
  thread_local const QString id =
      QStringLiteral("ccc_worker_") +
      QString::number(std::hash<std::thread::id>{}(std::this_thread::get_id()) % 10000);
  return id;
}

QVariantMap cryptoWorkerFunction(const QVariantMap& operationMap) {
  return cryptoWorkerFunction(QVariantMap(operationMap));
}

namespace {

std::chrono::microseconds since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

CryptoResult runOperation(CryptoOperation& op, std::chrono::steady_clock::time_point start,
                          QString& where) {
  try {
    // The operation holds the bytes; when it is the only holder the chain runs in place.
    QByteArray out = _executeCipherChain(std::move(op.data), op.cipherSequence, op.params, op.type,
                                         secureRandomSource(), &where);
    return CryptoResult::makeSuccess(std::move(out), op.id, since(start), currentWorkerId());
  } catch (const std::exception& e) {
    return CryptoResult::makeError(QString::fromUtf8(e.what()), op.id, since(start), where,
                                   currentWorkerId());
  } catch (...) {
    return CryptoResult::makeError(QStringLiteral("Unknown failure"), op.id, since(start), where,
                                   currentWorkerId());
  }
}

}  // namespace

CryptoResult runCryptoOperation(CryptoOperation operation) {
  QString where = QStringLiteral("runCryptoOperation");
  return runOperation(operation, std::chrono::steady_clock::now(), where);
}

QVariantMap cryptoWorkerFunction(QVariantMap&& operationMap) {
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [start] { return since(start); };
  QString where = QStringLiteral("cryptoWorkerFunction: reading the operation");
  try {
    CryptoOperation op = CryptoOperation::fromMap(operationMap);
    operationMap.remove(QStringLiteral("data"));
    return runOperation(op, start, where).toMap();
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
