// A channel's cipher configuration. Fixed when the channel is made: peers decrypt a channel's
// messages only while every member uses the same configuration.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "tessamir_core/data/record_schema.h"
#include "tessamir_core/data/record_type_ids.h"

namespace tzm {

class CCCData final : public stowbin::TypedValue {
 public:
  static constexpr int kTypeId = record_type_id::kCCCData;

  qint64 combo = 5;
  qint64 iterrations = 1;  // sic: the stored and map name
  QString executionMode = QStringLiteral("auto");
  qint64 kdfFunction = 1;
  qint64 ratchetFrequency = 50;
  bool symmetricRatchetEveryMessage = true;
  qint64 rekeyInterval = 0;
  qint64 checkpointInterval = 500;
  QString rekeyMode = QStringLiteral("manual");
  qint64 minPaddingBytes = 32;
  qint64 blockSize = 256;
  std::optional<QList<qint64>> groupId;
  qint64 createdAt = 0;
  std::optional<QList<qint64>> creatorDeviceId;

  static CCCData blank() { return CCCData(); }

  // All 14 fields, the carried-only ones included.
  [[nodiscard]] bool equals(const CCCData& other) const;
  [[nodiscard]] bool equals(const stowbin::TypedValue& other) const override {
    auto* o = dynamic_cast<const CCCData*>(&other);
    return o && equals(*o);
  }
  QVariantMap toMap() const { return schema().toMap(*this); }
  static CCCData fromMap(const QVariantMap& map);

  static QString comboLabel(qint64 combo);
  static QString comboLabelShort(qint64 combo);
  static QString comboDropdownLabel(qint64 combo);

  static const RecordSchema<CCCData>& schema();
  static std::shared_ptr<CCCData> forRead() { return std::make_shared<CCCData>(); }
};

using CCCDataAdapter = RecordAdapter<CCCData>;

}  // namespace tzm
