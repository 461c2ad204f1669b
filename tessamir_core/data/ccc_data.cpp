/*
 * Describes a channel's cipher settings to the record layer and gives the cipher combinations
 * their display texts. The schema drives the stored body and the map that toMap builds, while
 * fromMap reads a map by hand with its own fallback values. A new field therefore has to be added
 * to the schema, to fromMap, to equals and to the header.
 */
#include "tessamir_core/data/ccc_data.h"

#include "tessamir_core/utilz/map_reader.h"

namespace tzm {

const RecordSchema<CCCData>& CCCData::schema() {
  static const RecordSchema<CCCData> s = [] {
    // A blank record supplies the defaults, so the header's initialisers decide what a field left
    // out of a stored body reads as.
    const CCCData d;
    RecordSchema<CCCData> r;
    // The numbers are written into stored bodies, so renumbering a field would make existing
    // records read wrongly. A body without combo or iterrations is rejected with RecordTypeError;
    // a missing withDefault field, say blockSize, reads as 256.
    r.required(0, "combo", &CCCData::combo)
        .required(1, "iterrations", &CCCData::iterrations)
        .withDefault(2, "executionMode", &CCCData::executionMode, d.executionMode)
        .withDefault(3, "kdfFunction", &CCCData::kdfFunction, d.kdfFunction)
        .withDefault(4, "ratchetFrequency", &CCCData::ratchetFrequency, d.ratchetFrequency)
        .withDefault(5, "symmetricRatchetEveryMessage", &CCCData::symmetricRatchetEveryMessage,
                     d.symmetricRatchetEveryMessage)
        .withDefault(6, "rekeyInterval", &CCCData::rekeyInterval, d.rekeyInterval)
        .withDefault(7, "checkpointInterval", &CCCData::checkpointInterval, d.checkpointInterval)
        .withDefault(8, "rekeyMode", &CCCData::rekeyMode, d.rekeyMode)
        .withDefault(9, "minPaddingBytes", &CCCData::minPaddingBytes, d.minPaddingBytes)
        .withDefault(10, "blockSize", &CCCData::blockSize, d.blockSize)
        .keep(11, "groupId", &CCCData::groupId)
        .withDefault(12, "createdAt", &CCCData::createdAt, d.createdAt)
        .keep(13, "creatorDeviceId", &CCCData::creatorDeviceId);
    return r;
  }();
  return s;
}

// createdAt counts too, so the same cipher settings with different creation times are unequal. The
// optional lists compare presence as well: an absent groupId differs from an empty one.
bool CCCData::equals(const CCCData& o) const {
  return combo == o.combo && iterrations == o.iterrations && executionMode == o.executionMode &&
         kdfFunction == o.kdfFunction && ratchetFrequency == o.ratchetFrequency &&
         symmetricRatchetEveryMessage == o.symmetricRatchetEveryMessage &&
         rekeyInterval == o.rekeyInterval && checkpointInterval == o.checkpointInterval &&
         rekeyMode == o.rekeyMode && minPaddingBytes == o.minPaddingBytes &&
         blockSize == o.blockSize && createdAt == o.createdAt && groupId == o.groupId &&
         creatorDeviceId == o.creatorDeviceId;
}

CCCData CCCData::fromMap(const QVariantMap& map) {
  using namespace mapread;
  CCCData d;
  // Absent combo and iteration count read as 0, not as a blank record's values.
  d.combo = strictInt(map, QStringLiteral("combo"), 0);
  // The strict reader throws on a value of another kind, so neither the text "5" nor the double
  // 5.0 passes as an integer.
  d.iterrations = strictInt(map, QStringLiteral("iterrations"), 0);
  d.executionMode = text(map, QStringLiteral("executionMode"), QStringLiteral("auto"));
  // The lenient readers fall back instead of throwing: "3" gives 3, while "three" and 5.0 give the
  // default 1. The fallbacks repeat the header's initialisers and must change together with them.
  d.kdfFunction = lenientInt(map, QStringLiteral("kdfFunction"), 1);
  d.ratchetFrequency = lenientInt(map, QStringLiteral("ratchetFrequency"), 50);
  // Text is matched without regard to case, so "FaLsE" turns this off; "no" and the number 0 are
  // not understood and leave it true.
  d.symmetricRatchetEveryMessage =
      lenientBool(map, QStringLiteral("symmetricRatchetEveryMessage"), true);
  d.rekeyInterval = lenientInt(map, QStringLiteral("rekeyInterval"), 0);
  d.checkpointInterval = lenientInt(map, QStringLiteral("checkpointInterval"), 500);
  d.rekeyMode = text(map, QStringLiteral("rekeyMode"), QStringLiteral("manual"));
  d.minPaddingBytes = lenientInt(map, QStringLiteral("minPaddingBytes"), 32);
  d.blockSize = lenientInt(map, QStringLiteral("blockSize"), 256);
  // A value that is no list, such as the text "1,2", reads as absent, but a list holding a wrong
  // element throws.
  d.groupId = optionalIntList(map, QStringLiteral("groupId"));
  d.createdAt = lenientInt(map, QStringLiteral("createdAt"), 0);
  d.creatorDeviceId = optionalIntList(map, QStringLiteral("creatorDeviceId"));
  return d;
}

QString CCCData::comboLabel(qint64 combo) {
  switch (combo) {
    case 0:
      return QStringLiteral("Plaintext (no encryption)");
    case 1:
      return QStringLiteral("AES-256-GCM + ChaCha20 + HMAC-SHA512 + Blake2b");
    case 2:
      return QStringLiteral("ChaCha20 + XChaCha20 + AES-256-GCM");
    case 3:
      return QStringLiteral("AES-256-GCM + ChaCha20 + Blake2b");
    case 4:
      return QStringLiteral("XChaCha20 + HMAC-SHA512 + Blake2b");
    case 5:
      return QStringLiteral("AES-256-GCM");
    case 6:
      return QStringLiteral("ChaCha20-Poly1305");
    case 7:
      return QStringLiteral("XChaCha20-Poly1305");
    case 8:
      return QStringLiteral("AES-256-GCM + ChaCha20-Poly1305");
    case 9:
      return QStringLiteral("Triple AEAD (AES + ChaCha20 + XChaCha20)");
    default:
      return QStringLiteral("Combo ") + QString::number(combo);
  }
}

QString CCCData::comboLabelShort(qint64 combo) {
  switch (combo) {
    case 0:
      return QStringLiteral("Plaintext");
    case 1:
      return QStringLiteral("Quad AEAD");
    case 2:
      return QStringLiteral("Triple mix");
    case 3:
      return QStringLiteral("AES+ChaCha");
    case 4:
      return QStringLiteral("XChaCha mix");
    case 5:
      return QStringLiteral("AES-256-GCM");
    case 6:
      return QStringLiteral("ChaCha20");
    case 7:
      return QStringLiteral("XChaCha20");
    case 8:
      return QStringLiteral("Dual AEAD");
    case 9:
      return QStringLiteral("Triple AEAD");
    default:
      return QStringLiteral("Combo ") + QString::number(combo);
  }
}

// Only 5 to 9 have a text of their own here. For the rest comboLabel decides, so 2 shows the full
// cipher list and an unknown 10 shows "Combo 10".
QString CCCData::comboDropdownLabel(qint64 combo) {
  switch (combo) {
    case 5:
      return QStringLiteral("AES-256-GCM (fast)");
    case 6:
      return QStringLiteral("ChaCha20-Poly1305 (mobile)");
    case 7:
      return QStringLiteral("XChaCha20-Poly1305 (modern)");
    case 8:
      return QStringLiteral("Dual AEAD (AES + ChaCha)");
    case 9:
      return QStringLiteral("Triple AEAD (max strength)");
    default:
      return comboLabel(combo);
  }
}

}  // namespace tzm
