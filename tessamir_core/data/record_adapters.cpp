/*
 * Ties stored record and enumeration types to the adapters that read and write their bodies, keyed
 * by type id. Plain records and enumerations go through two small templates, while four records
 * are registered directly because their adapters also take the shared sealing object. No record is
 * read or written here: the registry is only filled, and the adapters do their work once it is
 * used.
 */
#include "tessamir_core/data/record_adapters.h"

#include "tessamir_core/data/app_settings_data.h"
#include "tessamir_core/data/attachment_records.h"
#include "tessamir_core/data/ccc_data.h"
#include "tessamir_core/data/channel_data.h"
#include "tessamir_core/data/channel_share_invite_data.h"
#include "tessamir_core/data/chat_profile_data.h"
#include "tessamir_core/data/media_settings_data.h"
#include "tessamir_core/data/msg_box_manager_data.h"
#include "tessamir_core/data/msg_data_reactions.h"
#include "tessamir_core/data/msg_records.h"
#include "tessamir_core/data/myself_data.h"
#include "tessamir_core/data/ratchet_state.h"
#include "tessamir_core/data/record_type_ids.h"
#include "tessamir_core/data/relay_data.h"
#include "tessamir_core/data/relay_mode.h"
#include "tessamir_core/data/relay_pool_data.h"
#include "tessamir_core/data/somebody_data.h"
#include "tessamir_core/data/user_settings_data.h"

namespace tzm {

namespace {

// R must supply kTypeId for this call, and schema() and forRead() for RecordAdapter. That adapter
// runs the schema without a write or read step, so it suits only records whose fields are stored
// as they are.
template <class R>
void registerRecord(stowbin::TypeRegistryImpl& registry) {
  registry.registerAdapter<R>(std::make_shared<RecordAdapter<R>>(R::kTypeId));
}

// An enumeration cannot carry a kTypeId member, so the caller passes the id, and the type
// registered is the EnumValue<E> wrapper rather than E itself.
template <class E>
void registerEnum(stowbin::TypeRegistryImpl& registry, int typeId) {
  registry.registerAdapter<EnumValue<E>>(std::make_shared<EnumAdapter<E>>(typeId));
}

}  // namespace

void registerRecordAdapters(stowbin::TypeRegistryImpl& registry,
                            const std::shared_ptr<RecordSealing>& sealing) {
  registerRecord<MyselfData>(registry);
  registerRecord<AppSettingsData>(registry);
  registerRecord<UserSettingsData>(registry);
  registerRecord<SomebodyData>(registry);
  // Going through registerRecord instead would leave out `sealing`, since RecordAdapter is built
  // from the type id alone.
  registry.registerAdapter<ChannelData>(
      std::make_shared<ChannelDataAdapter>(ChannelData::kTypeId, sealing));
  registerRecord<CCCData>(registry);
  registerRecord<RelayPoolData>(registry);
  registerEnum<RelayMode>(registry, record_type_id::kRelayMode);
  registerRecord<RelayPoolModeData>(registry);
  registry.registerAdapter<RelayData>(
      std::make_shared<RelayDataAdapter>(RelayData::kTypeId, sealing));
  registerRecord<MsgDataEnc>(registry);
  registerRecord<MsgBoxManagerData>(registry);
  registerRecord<MsgDataOutCache>(registry);
  registerRecord<PendingMsgData>(registry);
  registerRecord<MsgDataReactions>(registry);
  registerRecord<MsgDataAttachments>(registry);
  registerRecord<AttachmentMeta>(registry);
  registerRecord<MediaSettingsData>(registry);
  registry.registerAdapter<RatchetState>(
      std::make_shared<RatchetStateAdapter>(RatchetState::kTypeId, sealing));
  registerRecord<ChatProfileData>(registry);
  registry.registerAdapter<ChannelShareInviteData>(
      std::make_shared<ChannelShareInviteDataAdapter>(ChannelShareInviteData::kTypeId, sealing));
  registerEnum<ShareType>(registry, record_type_id::kShareType);
}

}  // namespace tzm
