#include "tessamir_core/proc/actions/ui_msg_frame.h"

#include <QMap>

#include "tessamir_core/iso_records/iso_push_records.h"
#include "tessamir_core/proc/port/iso_frame.h"

namespace tzm {
namespace {

void optionalText(IsoFrameWriter& w, const std::optional<QString>& v) {
  if (v) {
    w.text(*v);
  } else {
    w.null();
  }
}

// MsgData::toIpcMap's entries, in the key order its map keeps.
void writeIpcMap(IsoFrameWriter& w, const MsgData& d) {
  const std::optional<qint64> flagged[] = {d.ingestOrderLocal, d.logicalClock, d.relayDbid,
                                           d.relaySequence, d.senderCounter};
  quint32 entries = 8;
  for (const auto& v : flagged) entries += v ? 1 : 0;
  w.map(entries);
  w.key(QStringLiteral("attachmentData"));
  if (d.attachmentData) {
    w.text(QString::fromLatin1(d.attachmentData->toBase64()));
  } else {
    w.null();
  }
  w.key(QStringLiteral("content"));
  w.text(d.content);
  w.key(QStringLiteral("content2"));
  optionalText(w, d.content2);
  if (d.ingestOrderLocal) {
    w.key(QStringLiteral("ingestOrderLocal"));
    w.integer(*d.ingestOrderLocal);
  }
  if (d.logicalClock) {
    w.key(QStringLiteral("lc"));
    w.integer(*d.logicalClock);
  }
  w.key(QStringLiteral("piggybackUuid"));
  optionalText(w, d.piggybackUuid);
  w.key(QStringLiteral("reactionKey"));
  if (d.reactionKey) {
    w.integer(*d.reactionKey);
  } else {
    w.null();
  }
  if (d.relayDbid) {
    w.key(QStringLiteral("relayDbid"));
    w.integer(*d.relayDbid);
  }
  if (d.relaySequence) {
    w.key(QStringLiteral("relaySequence"));
    w.integer(*d.relaySequence);
  }
  if (d.senderCounter) {
    w.key(QStringLiteral("sc"));
    w.integer(*d.senderCounter);
  }
  w.key(QStringLiteral("timestamp"));
  w.integer(d.timestamp.toMSecsSinceEpoch());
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
  w.map(2 + (msg.reactions.isEmpty() ? 0 : 1) + (msg.sendFailed ? 1 : 0));
  w.key(QStringLiteral("me"));
  w.boolean(msg.me);
  w.key(QStringLiteral("msgData"));
  writeIpcMap(w, msg.msgData);
  if (!msg.reactions.isEmpty()) {
    QMap<QString, QStringList> sorted;  // a map's key order
    for (const auto& [emoji, uuids] : msg.reactions) sorted.insert(emoji, uuids);
    w.key(QStringLiteral("reactions"));
    w.map(static_cast<quint32>(sorted.size()));
    for (auto it = sorted.cbegin(); it != sorted.cend(); ++it) {
      w.key(it.key());
      w.texts(it.value());
    }
  }
  if (msg.sendFailed) {
    w.key(QStringLiteral("sendFailed"));
    w.boolean(true);
  }
  w.finish();
}

}  // namespace tzm
