// One relay server the device talks to: where it is, how the device presents itself to it, and
// a few per-relay switches. The access token is a credential of the person: it is sealed in the
// relay box and appears in no text form or log line.
#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "tessamir_core/data/record_schema.h"
#include "tessamir_core/data/record_sealing.h"
#include "tessamir_core/data/record_type_ids.h"
#include "tessamir_core/utilz/aliasz.h"

namespace tzm {

class RelayData final : public stowbin::TypedValue {
 public:
  static constexpr int kTypeId = record_type_id::kRelayData;

  qint64 dbid = -1;
  QString name;
  std::optional<QString> alias = Aliasz::generateAlias2();
  QString host;
  qint64 port = 0;
  QString authToken;
  qint64 timeout = 0;  // carried, stored, copied and printed; no connection reads it
  bool isActive = true;
  std::optional<QDateTime> lastConnected;
  QString userCUID;
  bool notifySupported = false;
  bool notifyEnabled = false;
  std::optional<qint64> priorityId;  // position key in a shared pool's order; never stored

  RelayData() = default;
  RelayData(qint64 dbid, QString name, QString host, qint64 port, QString authToken, qint64 timeout,
            QString userCUID);

  // A relay not yet stored: dbid -1, timeout 60, a new userCUID, both notification flags on.
  static RelayData blank(const QString& name, const QString& host, qint64 port,
                         const QString& authToken);
  // Every field copied; an absent alias is generated anew.
  RelayData copyWith(std::optional<qint64> dbid = std::nullopt) const;

  QVariantMap toMap() const;
  static RelayData fromMap(const QVariantMap& map);

  // "|name  dbid  host  port  timeout|"
  QString toString() const;
  // "host:port"
  QString toStringShort() const;
  // "|name  alias  dbid  host  port  timeout  userCUID  notifySupported  notifyEnabled|"
  QString toStringAll() const;

  [[nodiscard]] bool equals(const RelayData& other) const;
  [[nodiscard]] bool equals(const stowbin::TypedValue& other) const override {
    auto* o = dynamic_cast<const RelayData*>(&other);
    return o && equals(*o);
  }

  // Read from a box whose sealed token did not open (another data key, altered bytes): the
  // token is empty, and the adapter refuses to write the record back over the sealed one.
  [[nodiscard]] bool unsealFailed() const { return _unsealFailed; }

  static const RecordSchema<RelayData>& schema();
  static std::shared_ptr<RelayData> forRead() { return std::make_shared<RelayData>(); }

 private:
  friend class RelayDataAdapter;
  bool _unsealFailed = false;
};

// Seals the access token on writing and opens it on reading; a token stored in plain form is
// read as it is and noted with the sealing context.
class RelayDataAdapter final : public stowbin::TypeAdapter<RelayData> {
 public:
  RelayDataAdapter(int typeId, std::shared_ptr<RecordSealing> sealing);
  std::shared_ptr<RelayData> read(stowbin::BinaryReader& reader) override;
  void write(stowbin::BinaryWriter& writer, const RelayData& record) override;

 private:
  std::shared_ptr<RecordSealing> _sealing;
};

}  // namespace tzm
