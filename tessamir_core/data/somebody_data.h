// One person as seen in a channel: the local user's own identity there, or another member.
#pragma once

#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "tessamir_core/data/record_schema.h"
#include "tessamir_core/data/record_type_ids.h"
#include "tessamir_core/data/stored_record.h"

namespace tzm {

class SomebodyData final : public StowbinObject {
 public:
  static constexpr int kTypeId = record_type_id::kSomebodyData;
  // The uuid a member map without one reads with.
  static constexpr const char* kMissingUuid = "ERR: check user_data:20 UserData.fromMap()";

  qint64 dbid = -1;  // key in the user box; -1 for members kept only inline, and for oneself
  QString uuid;      // names the person as author of their messages
  std::optional<QString> alias;
  std::optional<QString> alias2;      // given locally
  std::optional<QString> aliasPhoto;  // carried, set by nothing

  // A fresh member: dbid -1 and a new random uuid.
  static SomebodyData blank();

  SomebodyData copyWith(std::optional<qint64> dbid = std::nullopt,
                        std::optional<QString> alias2 = std::nullopt) const;

  QVariantMap toMap() const { return schema().toMap(*this); }
  // Never fails on "uuid" (a missing one is logged and replaced by kMissingUuid); the other keys
  // must be of their kind.
  static SomebodyData fromMap(const QVariantMap& map);

  // One of the suggested member names, drawn uniformly.
  static QString getRandoAlias();

  // "|alias  uuid  dbid|"
  QString toString() const;

  static const RecordSchema<SomebodyData>& schema();
  static std::shared_ptr<SomebodyData> forRead() { return std::make_shared<SomebodyData>(); }
};

using SomebodyDataAdapter = RecordAdapter<SomebodyData>;

}  // namespace tzm
