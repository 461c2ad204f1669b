/*
 * Gives each processing result a text name and, for now, answers send_ui for every message without
 * looking at it.
 */
#include "tessamir_core/proc/proc_bg_msg_xtra.h"

namespace tzm {

QString msgXtraProcessResultText(MsgXtraProcessResult result) {
  switch (result) {
    case MsgXtraProcessResult::send_ui:
      return QStringLiteral("MsgXtraProcessResult.send_ui");
    case MsgXtraProcessResult::remove_message:
      return QStringLiteral("MsgXtraProcessResult.remove_message");
    case MsgXtraProcessResult::remove_message_send_ui:
      return QStringLiteral("MsgXtraProcessResult.remove_message_send_ui");
  }
  // Reached by a value that no case names; it is then reported as send_ui.
  return QStringLiteral("MsgXtraProcessResult.send_ui");
}

QCoro::Task<MsgXtraProcessResult> ProcBgMsgXtra::processExtraMessageTypes(InMsgData, MsgData) {
  co_return MsgXtraProcessResult::send_ui;
}

}  // namespace tzm
