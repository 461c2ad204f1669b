// The type id of every stored record: the number its adapter reports to the engine, which
// writes it plus 32 as the type byte in front of the record's body. Box files hold these ids:
// never renumber one, never give a retired one to another record.
#pragma once

namespace tzm::record_type_id {

inline constexpr int kAppSettingsData = 0;
inline constexpr int kMyselfData = 1;
inline constexpr int kSomebodyData = 2;
inline constexpr int kChannelData = 3;
inline constexpr int kRelayData = 4;
inline constexpr int kRelayPoolData = 5;
inline constexpr int kRelayMode = 6;  // enumeration
inline constexpr int kCCCData = 7;
inline constexpr int kMsgDataEnc = 8;
inline constexpr int kMsgBoxManagerData = 9;
inline constexpr int kMsgDataOutCache = 10;
inline constexpr int kUserSettingsData = 11;
inline constexpr int kPendingMsgData = 12;
inline constexpr int kRelayPoolModeData = 13;
inline constexpr int kMsgDataReactions = 14;
inline constexpr int kMsgDataAttachments = 15;
inline constexpr int kAttachmentMeta = 16;
inline constexpr int kMediaSettingsData = 17;
inline constexpr int kRatchetState = 18;
inline constexpr int kChatProfileData = 19;
// 20 to 23 are not used.
inline constexpr int kChannelShareInviteData = 24;
inline constexpr int kShareType = 25;  // enumeration

}  // namespace tzm::record_type_id
