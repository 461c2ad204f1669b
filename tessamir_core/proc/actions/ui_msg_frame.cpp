/*
 * Writes the push frame for one shown message directly into the output buffer, entry by entry.
 * appendUISendMsgFrame lays down the outer maps and calls writeIpcMap for the nested message data.
 * A map's entry count goes out before its entries, so each count must be worked out up front with
 * the same conditions that later decide which entries are written.
 */
#include "tessamir_core/proc/actions/ui_msg_frame.h"

#include <QMap>

#include "tessamir_core/iso_records/iso_push_records.h"
#include "tessamir_core/proc/port/iso_frame.h"

namespace tzm {
namespace {

void textOrNull(IsoFrameWriter& w, const std::optional<QString>& v) {
  if (v) {
    w.text(*v);
  } else {
    w.null();
  }
}

void integerOrNull(IsoFrameWriter& w, const std::optional<qint64>& v) {
  if (v) {
    w.integer(*v);
  } else {
    w.null();
  }
}

// An entry only a set value has.
void integerIfSet(IsoFrameWriter& w, const QString& key, const std::optional<qint64>& v) {
  if (!v) return;
  w.key(key);
  w.integer(*v);
}

// MsgData::toIpcMap's entries, in the key order its map keeps.
void writeIpcMap(IsoFrameWriter& w, const MsgData& d) {
  // These five are the values passed to integerIfSet below. A new optional entry must be added in
  // both places, or the count no longer matches what follows.
  const std::optional<qint64> flagged[] = {d.ingestOrderLocal, d.logicalClock, d.relayDbid,
                                           d.relaySequence, d.senderCounter};
  // Eight entries are written whatever their value, as null if need be. With only lc and sc set,
  // the count is 10.
  quint32 entries = 8;
  for (const auto& v : flagged) entries += v ? 1 : 0;
  w.map(entries);
  w.key(QStringLiteral("attachmentData"));
  textOrNull(w, d.attachmentData ? std::optional(QString::fromLatin1(d.attachmentData->toBase64()))
                                 : std::nullopt);
  w.key(QStringLiteral("content"));
  w.text(d.content);
  w.key(QStringLiteral("content2"));
  textOrNull(w, d.content2);
  integerIfSet(w, QStringLiteral("ingestOrderLocal"), d.ingestOrderLocal);
  integerIfSet(w, QStringLiteral("lc"), d.logicalClock);
  w.key(QStringLiteral("piggybackUuid"));
  textOrNull(w, d.piggybackUuid);
  w.key(QStringLiteral("reactionKey"));
  integerOrNull(w, d.reactionKey);
  integerIfSet(w, QStringLiteral("relayDbid"), d.relayDbid);
  integerIfSet(w, QStringLiteral("relaySequence"), d.relaySequence);
  integerIfSet(w, QStringLiteral("sc"), d.senderCounter);
  w.key(QStringLiteral("timestamp"));
  w.integer(d.timestampMs);
  w.key(QStringLiteral("type"));
  w.text(msgTypeName(d.type));
  w.key(QStringLiteral("userUuid"));
  w.text(d.userUuid);
}

}  // namespace

void appendUISendMsgFrame(QByteArray& out, qint64 channelDbid, const MsgDataUI& msg) {
  static const QString type = QString::fromLatin1(UISendMsgCmd::kTypeName);
  IsoFrameWriter w(out, type, 0, 1);
  w.key(QStringLiteral("data"));
  w.map(2);
  w.key(QStringLiteral("channelDbid"));
  w.integer(channelDbid);
  w.key(QStringLiteral("msgMap"));
  // Repeats the two conditions tested below: a failed message without reactions gives 2 + 0 + 1 =
  // 3.
  w.map(2 + (msg.reactions.isEmpty() ? 0 : 1) + (msg.sendFailed ? 1 : 0));
  w.key(QStringLiteral("me"));
  w.boolean(msg.me);
  w.key(QStringLiteral("msgData"));
  writeIpcMap(w, msg.msgData);
  if (!msg.reactions.isEmpty()) {
    QMap<QString, QStringList> sorted;  // a map's key order
    for (const auto& [emoji, uuids] : msg.reactions) sorted.insert(emoji, uuids);
    w.key(QStringLiteral("reactions"));
    // Counted from the sorted map, because that is what the loop writes.
    w.map(static_cast<quint32>(sorted.size()));
    for (auto it = sorted.cbegin(); it != sorted.cend(); ++it) {
      w.key(it.key());
      w.texts(it.value());
    }
  }
  if (msg.sendFailed) {
    // Present only as true; a message that did not fail has no such entry.
    w.key(QStringLiteral("sendFailed"));
    w.boolean(true);
  }
  w.finish();
}

}  // namespace tzm
