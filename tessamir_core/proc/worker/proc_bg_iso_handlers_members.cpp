// The worker's handlers of channel members: each calls its AppActionsBG operation and replies.
// The routes (proc_bg_iso_handlers.cpp) answer their failures.
#include "tessamir_core/proc/worker/proc_bg_iso.h"

namespace tzm {

// The display alias stays on this device: nothing is sent and nothing is pushed.
QCoro::Task<> ProcBgIso::_setDisplayAliasCmd(SetDisplayAliasCmd cmd) {
  _sendSuccess<SetDisplayAliasResult>(
      cmd.id, co_await appActions().setDisplayAlias(cmd.channelDbid, cmd.uuid, cmd.alias));
}

}  // namespace tzm
