// The local user: the member record whose uuid is this installation's own identifier.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "tessamir_core/data/record_schema.h"
#include "tessamir_core/data/record_type_ids.h"
#include "tessamir_core/data/somebody_data.h"
#include "tessamir_core/data/stored_record.h"

namespace tzm {

class MyselfData final : public StowbinObject {
 public:
  static constexpr int kTypeId = record_type_id::kMyselfData;

  std::shared_ptr<SomebodyData> user;  // dbid -1
  QList<qint64> channelDbIdList;       // carried, filled by nothing
  QList<qint64> relayDbIdList;         // carried, filled by nothing
  std::optional<QString> fcmToken;     // the device's push token: never in a text form

  // A fresh member as user, empty lists, no token.
  static MyselfData blank();

  QVariantMap toMap() const { return schema().toMap(*this); }
  // "user" must be a member map (RecordTypeError otherwise); the other keys fall back to their
  // defaults with the logged getValOrDef line, a null token included.
  static MyselfData fromMap(const QVariantMap& map);

  QString toString() const;

  static const RecordSchema<MyselfData>& schema();
  static std::shared_ptr<MyselfData> forRead() { return std::make_shared<MyselfData>(); }
};

using MyselfDataAdapter = RecordAdapter<MyselfData>;

}  // namespace tzm
