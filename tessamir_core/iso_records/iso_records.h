// Every record that crosses between the UI context and the background worker, and the lists of
// them by kind (for dispatch tables and for tests that go over all of them).
#pragma once

#include "tessamir_core/iso_records/bg_log_message.h"
#include "tessamir_core/iso_records/create_iso_params_cmd.h"
#include "tessamir_core/iso_records/iso_attachment_records.h"
#include "tessamir_core/iso_records/iso_channel_records.h"
#include "tessamir_core/iso_records/iso_envelope.h"
#include "tessamir_core/iso_records/iso_message_records.h"
#include "tessamir_core/iso_records/iso_push_records.h"
#include "tessamir_core/iso_records/iso_relay_records.h"
#include "tessamir_core/iso_records/iso_settings_records.h"
#include "tessamir_core/iso_records/iso_share_records.h"
#include "tessamir_core/iso_records/iso_startup_records.h"

namespace tzm {

// The list carries types and no values. forEach expands the pack in a comma fold, left to right,
// and hands the type over as an explicit template argument, so f needs a templated operator()
// without parameters, such as []<class R>() { use(R::kTypeName); }; an ordinary lambda does not
// compile. The same f serves the whole pack, and a lambda that captures by reference can gather
// results over several lists, as the test of the type names does. With an empty pack nothing is
// called.
template <class... R>
struct IsoTypeList {
  // Counted at compile time; a type listed twice counts twice. The tests hold the command list to
  // 46, so adding or removing a command means changing that number too, while the reply and push
  // lists have no such check. A record in none of the lists is skipped by the tests that go over
  // them. A type must also stand in one list alone: the uniqueness test joins the three lists,
  // which is why IsoSharePkgResult is found among the pushes and not repeated among the replies.
  static constexpr std::size_t size = sizeof...(R);
  // f.template operator()<R>() for each type, in order.
  template <class F>
  static void forEach(F&& f) {
    (f.template operator()<R>(), ...);
  }
};

// The 46 commands the worker's loop knows.
using IsoCommandTypes =
    IsoTypeList<UpdateChannelLifecycleCmd, ReloadChannelMessagesCmd, ClearChannelMessagesCmd,
                DeleteChatProfileCmd, GetChatProfilesCmd, SaveChatProfileCmd,
                CleanupTempAttachmentsCmd, ExportAttachmentToTempCmd, LoadAttachmentsMetaCmd,
                LoadAttachmentFileCmd, LoadAttachmentThumbnailCmd, DeleteAttachmentMessageCmd,
                RetryAttachmentTransferCmd, CancelAttachmentTransferCmd, DisposePreparedPackageCmd,
                RemovePreparedAttachmentCmd, PrepareAttachmentsCmd, SendAttachmentsCmd,
                SendReactionCmd, SetSharedChannelConfirmationCmd, GetSharedChannelCmd,
                GetChannelDetailsCmd, ShareChannelCmd, DebugCmd, KnockKnockCmd, SetRelayActiveCmd,
                DisconnectRelayCmd, ConnectRelayCmd, SetActiveViewingChannelsCmd, ViewChannelCmd,
                GetPrevMessagesCmd, GetRecentMessagesCmd, SetDisplayAliasCmd, AddRelayOnlyCmd,
                AddRelayAddPoolsCmd, ResetAppCmd, CloseCmd, SetDeveloperModeCmd,
                StoreUserSettingsCmd, StoreSettingsCmd, RemoveChannelCmd, AddRelayPoolCmd,
                UpdateRelayPoolCmd, UpdateChannelCmd, AddChannelCmd, SendMsgCmd>;

// Replies (IsoSharePkgResult is a push as well).
using IsoReplyTypes = IsoTypeList<
    KnockKnockResult, IsoInitResult, MiscError, CloseResult, ResetAppResult, AddChannelResult,
    UpdateChannelResult, RemoveChannelResult, ClearChannelMessagesResult,
    ReloadChannelMessagesResult, UpdateChannelLifecycleResult, ViewChannelResult,
    SetActiveViewingChannelsResult, GetChannelDetailsResult, SetDisplayAliasResult, SendMsgResult,
    SendReactionResult, GetPrevMessagesResult, GetRecentMessagesResult, AddRelayOnlyResult,
    AddRelayAddPoolsResult, AddRelayPoolResult, UpdateRelayPoolResult, SetRelayActiveResult,
    ConnectRelayResult, DisconnectRelayResult, ShareChannelResult, GetSharedChannelResult,
    StoreSettingsResult, StoreUserSettingsResult, SetDeveloperModeResult, SaveChatProfileResult,
    GetChatProfilesResult, DeleteChatProfileResult, PrepareAttachmentsResult,
    RemovePreparedAttachmentResult, DisposePreparedPackageResult, SendAttachmentsResult,
    CancelAttachmentTransferResult, RetryAttachmentTransferResult, DeleteAttachmentMessageResult,
    LoadAttachmentsMetaResult, LoadAttachmentFileResult, LoadAttachmentThumbnailResult,
    ExportAttachmentToTempResult, DebugResult>;

// Pushes, the worker's ready record first.
using IsoPushTypes =
    IsoTypeList<IsoPortReady, UISendMsgCmd, UINewMsgCountCmd, UISentStatusCmd, UITotalMsgCountCmd,
                UIRelaySyncStartCmd, UIRelaySyncDoneCmd, UIForceRefreshFCMTokenCmd,
                UISomebodyAliasUpdateCmd, UIChannelReactionCmd, UIAttachmentProgressCmd,
                UIAttachmentReceivedCmd, UIClearChannelMessagesCmd, UIChannelReadOnlyCmd,
                RelayConnectionStateResult, IsoRelayState, IsoSharePkgResult, BgLogMessage>;

}  // namespace tzm
