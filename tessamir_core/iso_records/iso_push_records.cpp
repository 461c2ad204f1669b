/*
 * Writes the text forms of records pushed to the UI and builds the attachment progress push. The
 * message form has to read a nested map and so has a fallback, while the others format their own
 * members directly.
 */
#include "tessamir_core/iso_records/iso_push_records.h"

#include <utility>

#include "tessamir_core/data/msg_data.h"
#include "tessamir_core/iso_records/iso_text.h"

namespace tzm {

using isotext::of;

QString UISendMsgData::toString() const {
  // The message view model's text form: the own flag, the message and its sender (the message's
  // user uuid, as no member is attached on this side).
  QString msg;
  // Assigned last in the try block, so it stays empty if reading or formatting the message throws;
  // the text then ends in ", <unreadable>, }".
  QString sender;
  try {
    const MsgData data = MsgData::fromMap(msgMap.value(QStringLiteral("msgData")).toMap());
    msg = data.toString();
    sender = data.userUuid;
  } catch (const std::exception&) {
    msg = QStringLiteral("<unreadable>");
  }
  return QStringLiteral("UISendMsgData{channelDbid: ") + of(channelDbid) +
         QStringLiteral(", msg: ") + of(msgMap.value(QStringLiteral("me")).toBool()) +
         QStringLiteral(", ") + msg + QStringLiteral(", ") + sender + QLatin1Char('}');
}

QString UIChannelReactionCmd::toString() const {
  return QStringLiteral("UIChannelReactionCmd{channel: ") + of(channel) +
         QStringLiteral(", target: ") + of(target) + QStringLiteral(", emoji: ") +
         isotext::peer(emoji) + QStringLiteral(", user: ") + isotext::peer(user) +
         QStringLiteral(", added: ") + of(added) + QLatin1Char('}');
}

// Neighbouring parameters share a type (bytesDone and channel, file and message, status and
// totalBytes), so swapped arguments compile without an error; check the order at each call.
UIAttachmentProgressCmd::UIAttachmentProgressCmd(qint64 bytesDone, qint64 channel, QString file,
                                                 QString message, qint64 status, qint64 totalBytes,
                                                 QString transferKey, bool isDownload)
    : channel(channel),
      file(std::move(file)),
      bytesDone(bytesDone),
      totalBytes(totalBytes),
      status(status),
      transferKey(std::move(transferKey)),
      message(std::move(message)),
      isDownload(isDownload) {
  // id belongs to the IsoCmd base and cannot stand in the initializer list above; 0 marks a push.
  id = 0;
}

QString UIAttachmentProgressCmd::progressText() const {
  // Dividing as doubles keeps the fraction: 1 of 3 bytes gives "33.3" and 512 of 2048 gives
  // "25.0". A total below 1 gives "0.0" instead of a division by zero. Nothing caps the result, so
  // bytesDone above totalBytes shows more than 100.
  const double percent =
      totalBytes < 1 ? 0.0
                     : static_cast<double>(bytesDone) * 100.0 / static_cast<double>(totalBytes);
  return QString::number(percent, 'f', 1);
}

// Leaves out transferKey, message and the raw byte counts; the percent sign is added here, not by
// progressText().
QString UIAttachmentProgressCmd::toString() const {
  return QStringLiteral("UIAttachmentProgressCmd{channel: ") + of(channel) +
         QStringLiteral(", file: ") + file + QStringLiteral(", progress: ") + progressText() +
         QStringLiteral("%, status: ") + of(status) + QLatin1Char('}');
}

QString UIAttachmentReceivedCmd::toString() const {
  return QStringLiteral("UIAttachmentReceivedCmd{channel: ") + of(channel) +
         QStringLiteral(", key: ") + of(key) + QStringLiteral(", count: ") + of(count) +
         QLatin1Char('}');
}

}  // namespace tzm
