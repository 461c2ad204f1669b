// A channel's message-box catalogue: the active box that receives new messages, the archived
// boxes that hold older ones (oldest first), the serial the next message receives and how many
// messages are stored. Kept in the catalogue box under the channel dbid.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

#include "tessamir_core/data/record_schema.h"
#include "tessamir_core/data/record_type_ids.h"

namespace tzm {

class MsgBoxManagerData final : public stowbin::TypedValue {
 public:
  static constexpr int kTypeId = record_type_id::kMsgBoxManagerData;

  qint64 channel = 0;
  QString active;
  QStringList archives;  // oldest first
  qint64 nextIndex = 0;
  qint64 totalMsgs = 0;

  // A fresh random active box, no archives, counters at 0.
  static MsgBoxManagerData blank(qint64 channelDbid);

  // The active box joins the archives and a fresh random name becomes active.
  MsgBoxManagerData& archiveCurrentBox();
  void incrementMessageIndex() {
    ++nextIndex;
    ++totalMsgs;
  }
  void decrementMessageCount() { --totalMsgs; }
  // An independent copy (QStringList copies on write).
  MsgBoxManagerData copyWith() const { return *this; }

  bool operator==(const MsgBoxManagerData& other) const;
  [[nodiscard]] bool equals(const stowbin::TypedValue& other) const override;
  std::size_t hash() const override { return std::hash<qint64>{}(channel); }
  // "MsgBoxManagerData(channel: 3, active: k..., archives: 2, totalMsgs: 10, nextIndex: 12)"
  QString toString() const;

  QVariantMap toMap() const { return schema().toMap(*this); }
  // Every key is required, as in a body.
  static MsgBoxManagerData fromMap(const QVariantMap& map);

  static const RecordSchema<MsgBoxManagerData>& schema();
  static std::shared_ptr<MsgBoxManagerData> forRead() {
    return std::make_shared<MsgBoxManagerData>();
  }
};

using MsgBoxManagerDataAdapter = RecordAdapter<MsgBoxManagerData>;

}  // namespace tzm
