#include "tessamir_core/proc/worker/send_msg_result_frame.h"

#include "tessamir_core/proc/port/iso_frame.h"

namespace tzm {

void appendSendMsgResultFrame(QByteArray& out, const SendMsgResult& result) {
  static const QString type = QString::fromLatin1(SendMsgResult::kTypeName);
  // The record's map keys, in the order the map sorts them.
  IsoFrameWriter w(out, type, result.id, 3);
  w.key(QStringLiteral("localSerial"));
  if (result.localSerial) {
    w.integer(*result.localSerial);
  } else {
    w.null();
  }
  w.key(QStringLiteral("queued"));
  w.boolean(result.queued);
  w.key(QStringLiteral("success"));
  w.boolean(result.success);
  w.finish();
}

}  // namespace tzm
