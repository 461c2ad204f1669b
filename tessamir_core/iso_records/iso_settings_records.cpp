/*
 * Flattens a chat profile into the map that the save command carries.
 */
#include "tessamir_core/iso_records/iso_settings_records.h"

namespace tzm {

SaveChatProfileCmd SaveChatProfileCmd::fromObject(const ChatProfileData& profile, qint64 id) {
  SaveChatProfileCmd cmd;
  cmd.id = id;
  cmd.profileMap = profile.toMap();
  return cmd;
}

}  // namespace tzm
