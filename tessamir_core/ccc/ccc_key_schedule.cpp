/*
 * Derives a channel's root key by hashing a text label built from its uuid, combo and iteration
 * count. Both public coroutines go through rootDigest: deriveRootKey cuts the digest to raw bytes,
 * and buildMessageParams writes the whole of it as text into the params beside the associated
 * data. No state is kept between calls, so equal inputs give equal keys. The label and digest
 * buffers are zeroed once their result has been taken.
 */
#include "tessamir_core/ccc/ccc_key_schedule.h"

#include <sodium/utils.h>

#include <cstdint>

#include "tessamir_core/ccc/ccc_fixed_tags.h"

namespace tzm {
namespace {

// The isDetached test matters because data() on a shared array first makes a private copy; the
// zeroes would then land in that copy and the shared bytes would stay as they were.
void wipe(QByteArray& b) {
  if (!b.isEmpty() && b.isDetached()) sodium_memzero(b.data(), static_cast<std::size_t>(b.size()));
}

QByteArray fromView(std::string_view v) {
  return QByteArray(v.data(), static_cast<qsizetype>(v.size()));
}

// The whole digest of the channel's root label; the label itself is wiped.
QByteArray rootDigest(const QString& channelUuid, qint64 combo, qint64 iterations,
                      CccKdfFunction hash) {
  QByteArray label;
  // Room for the label up front keeps the appends from moving it and leaving an unwiped piece in
  // freed memory. A 36-character uuid with one-digit numbers takes 85 bytes.
  label.reserve(96);
  label.append(fromView(ccc_fixed_tags::rootProductTag));
  label.append(ccc_keys::staticVersion);
  label.append(fromView(ccc_fixed_tags::rootTag));
  label.append(channelUuid.toUtf8());
  label.append(fromView(ccc_fixed_tags::rootComboTag));
  label.append(QByteArray::number(combo));
  label.append(fromView(ccc_fixed_tags::rootIterationsTag));
  label.append(QByteArray::number(iterations));
  QByteArray digest = CccKeySchedule::_hashBytes(label, hash);
  wipe(label);
  return digest;
}

}  // namespace

CccKdfFunction CccKeySchedule::kdfFunctionOf(const std::optional<CCCData>& ccc) {
  if (!ccc) return CccKdfFunction::sha256;
  return cccKdfFunctionFromInt(normalizeCccKdfFunctionValue(ccc->kdfFunction));
}

QCoro::Task<QByteArray> CccKeySchedule::deriveRootKey(CCCData ccc, QString channelUuid) {
  QByteArray digest = rootDigest(channelUuid, ccc.combo, ccc.iterrations, kdfFunctionOf(ccc));
  // With sha256 the digest is exactly 32 bytes, so left() returns an array sharing its buffer;
  // wipe then finds it not detached and the key survives. A longer digest is copied from, and its
  // buffer is zeroed.
  QByteArray key = digest.left(rootKeyBytes);
  wipe(digest);
  co_return key;
}

QCoro::Task<CccPhase1KeyMaterial> CccKeySchedule::buildMessageParams(
    OrderedVariantMap profileParams, std::optional<CCCData> ccc, QString channelUuid,
    bool outgoing) {
  const qint64 combo = ccc ? ccc->combo : 0;
  const qint64 iterations = ccc ? ccc->iterrations : 0;
  const CccKdfFunction hash = kdfFunctionOf(ccc);
  const QString hashName = cccKdfFunctionName(hash);
  const int hashValue = cccKdfFunctionValue(hash);

  QByteArray digest = rootDigest(channelUuid, combo, iterations, hash);
  // The text has to be made before the wipe below, since it is the one form in which the digest
  // leaves this method.
  const QString rootKeyText = _toBase64UrlNoPad(digest);
  wipe(digest);

  OrderedVariantMap associated;
  associated.insert(ccc_keys::adVersion, QString::fromLatin1(ccc_keys::staticVersion));
  associated.insert(ccc_keys::adChannelUuid, channelUuid);
  associated.insert(ccc_keys::adCombo, combo);
  associated.insert(ccc_keys::adIterations, iterations);
  associated.insert(ccc_keys::adMessageSequence, qint64{0});
  associated.insert(ccc_keys::adDirection, outgoing ? QStringLiteral("out") : QStringLiteral("in"));
  associated.insert(ccc_keys::adKdfFunction, hashName);
  associated.insert(ccc_keys::adKdfFunctionValue, hashValue);

  CccPhase1KeyMaterial material;
  material.params = std::move(profileParams);
  material.params.insert(ccc_keys::scheduleVersion, QString::fromLatin1(ccc_keys::staticVersion));
  material.params.insert(ccc_keys::kdfFunction, hashName);
  material.params.insert(ccc_keys::kdfFunctionValue, hashValue);
  material.params.insert(ccc_keys::effectiveSequence, qint64{0});
  material.params.insert(ccc_keys::rootKey, rootKeyText);
  material.params.insert(ccc_keys::associatedData, QVariant::fromValue(associated));
  co_return material;
}

QByteArray CccKeySchedule::_hashUtf8(const QString& text, CccKdfFunction hash) {
  QByteArray utf8 = text.toUtf8();
  QByteArray digest = _hashBytes(utf8, hash);
  wipe(utf8);
  return digest;
}

QByteArray CccKeySchedule::_hashBytes(const QByteArray& bytes, CccKdfFunction hash) {
  const ccc_primitives::Digest d = cccKdfDigest(hash);
  // The length must be the digest's own, as the buffer starts uninitialised and is handed over as
  // the whole output range.
  QByteArray out(static_cast<qsizetype>(ccc_primitives::digestBytes(d)), Qt::Uninitialized);
  ccc_primitives::digest(
      d,
      {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
       static_cast<std::size_t>(bytes.size())},
      {reinterpret_cast<std::uint8_t*>(out.data()), static_cast<std::size_t>(out.size())});
  return out;
}

QString CccKeySchedule::_toBase64UrlNoPad(const QByteArray& bytes) {
  // Written straight into the text: every message's key passes here.
  static constexpr char letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const auto* from = reinterpret_cast<const std::uint8_t*>(bytes.constData());
  const qsizetype n = bytes.size();
  const qsizetype tail = n % 3;
  // Each full three bytes give four letters, and a tail of one or two bytes gives two or three: 32
  // bytes make 10 * 4 + 3 = 43 letters. The writes below rely on this size being exact.
  QString out(n / 3 * 4 + (tail == 0 ? 0 : tail + 1), Qt::Uninitialized);
  auto* to = reinterpret_cast<char16_t*>(out.data());
  qsizetype i = 0;
  for (; i + 3 <= n; i += 3) {
    const std::uint32_t v = (std::uint32_t{from[i]} << 16) | (std::uint32_t{from[i + 1]} << 8) |
                            std::uint32_t{from[i + 2]};
    *to++ = static_cast<char16_t>(letters[(v >> 18) & 63]);
    *to++ = static_cast<char16_t>(letters[(v >> 12) & 63]);
    *to++ = static_cast<char16_t>(letters[(v >> 6) & 63]);
    *to++ = static_cast<char16_t>(letters[v & 63]);
  }
  // The tail's missing low bytes count as zero. Bytes fb ff form 0xfbff00, whose top three groups
  // of six bits are 62, 63 and 60, written "-_8".
  if (tail > 0) {
    const std::uint32_t v = (std::uint32_t{from[i]} << 16) |
                            (tail == 2 ? std::uint32_t{from[i + 1]} << 8 : 0);
    *to++ = static_cast<char16_t>(letters[(v >> 18) & 63]);
    *to++ = static_cast<char16_t>(letters[(v >> 12) & 63]);
    if (tail == 2) *to++ = static_cast<char16_t>(letters[(v >> 6) & 63]);
  }
  return out;
}

}  // namespace tzm
