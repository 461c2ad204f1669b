/*
 * Carries a message over a QVariantMap and answers what a row needs to draw it. toMap and fromMap
 * mirror each other, so a key changed in one must change in the other; fields they leave out come
 * back at their defaults. Author text is worked out from sender on each call, while the day key is
 * kept in the object and backed by a per-thread cache shared by its messages.
 */
#include "tessamir_core/view_models/msg_data_ui.h"

#include <QDateTime>

#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/record_value.h"
#include "tessamir_core/view_models/view_model_maps.h"

namespace tzm {

QVariantMap MsgDataUI::toMap() const {
  QVariantMap map{{QStringLiteral("me"), me}, {QStringLiteral("msgData"), msgData.toIpcMap()}};
  if (!reactions.isEmpty()) {
    QVariantMap r;
    for (const auto& [emoji, uuids] : reactions) r.insert(emoji, uuids);
    map.insert(QStringLiteral("reactions"), r);
  }
  if (sendFailed) map.insert(QStringLiteral("sendFailed"), true);
  return map;
}

MsgDataUI MsgDataUI::fromMap(const QVariantMap& map) {
  MsgDataUI out(MsgData::fromMap(mapread::requiredMap(map, QStringLiteral("msgData"))));
  out.me = mapread::strictBool(map, QStringLiteral("me"), false);
  out.sendFailed = mapread::strictBool(map, QStringLiteral("sendFailed"), false);
  if (const auto r = mapread::optionalMap(map, QStringLiteral("reactions"))) {
    for (auto it = r->cbegin(); it != r->cend(); ++it) {
      // Both list types pass because toMap stores a QStringList, while a generic map may hold a
      // QVariantList; toList reads either.
      if (it->metaType().id() != QMetaType::QVariantList &&
          it->metaType().id() != QMetaType::QStringList) {
        throw RecordTypeError("reactions: a value is not a list");
      }
      QStringList uuids;
      for (const QVariant& u : it->toList()) uuids.append(u.toString());
      out.reactions.insert(it.key(), uuids);
    }
  }
  return out;
}

// Presence decides, not content: an alias2 that is set but empty still wins over alias.
QString MsgDataUI::alias() const {
  if (!sender) return msgData.userUuid;
  if (sender->alias2) return *sender->alias2;
  if (sender->alias) return *sender->alias;
  return sender->uuid;
}

bool MsgDataUI::showHeader() const {
  switch (msgData.type) {
    case MsgType::alias_response:
    case MsgType::system:
    case MsgType::decrypt_error:
    case MsgType::alias:
    case MsgType::reaction:
      return false;
    default:
      return true;
  }
}

qint64 MsgDataUI::timestampMs() const {
  return msgData.timestampMs;
}

QString MsgDataUI::toString() const {
  return (me ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", ") +
         msgData.toString() + QStringLiteral(", ") + peerTextForLog(alias());
}

int MsgDataUI::dayKey() const {
  // Zero means not worked out yet. Once set, the key no longer follows msgData.timestampMs.
  if (_dayKey != 0) return _dayKey;
  // A chat's messages come many to a day: the local day last worked out is kept per thread with
  // its bounds, and a time inside them needs no time-zone conversion.
  struct Day {
    qint64 from = 0;
    qint64 to = 0;  // exclusive; from == to: none yet
    int key = 0;
  };
  thread_local Day last;
  const qint64 ms = msgData.timestampMs;
  if (ms < last.from || ms >= last.to) {
    const QDate d = msgData.timestamp().date();
    const qint64 from = QDateTime(d, QTime(0, 0)).toMSecsSinceEpoch();
    // The end is the next local midnight, not from plus 24 hours, because a day with a clock
    // change is shorter or longer.
    const qint64 to = QDateTime(d.addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
    // Bounds that do not hold the time (a zone whose midnight is skipped) are not kept.
    last = from <= ms && ms < to ? Day{from, to, 0} : Day{};
    // Decimal packing keeps keys in date order: 5 March 2024 gives 20240000 + 300 + 5 = 20240305.
    _dayKey = d.year() * 10000 + d.month() * 100 + d.day();
    last.key = last.from < last.to ? _dayKey : 0;
    return _dayKey;
  }
  _dayKey = last.key;
  return _dayKey;
}

}  // namespace tzm
