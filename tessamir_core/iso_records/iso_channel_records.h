// Channel commands and their replies.
#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "tessamir_core/data/channel_data.h"
#include "tessamir_core/iso_records/iso_cmd.h"

namespace tzm {

// The channel crosses as its own map, so errors inside it surface only when channel() is called.
// The class names itself as IsoRecord's argument because self() casts the base to that type; a
// copied record that kept another class's name there would cast to the wrong one.
class AddChannelCmd final : public IsoRecord<AddChannelCmd> {
 public:
  // IsoEnvelope compares this text exactly to decide how a record is read, so it must differ from
  // the other records' names and be the same on both sides of the port.
  static constexpr const char* kTypeName = "AddChannelCmd";
  QVariantMap channelMap;

  // The id stays out of the map form: IsoEnvelope::of copies it beside the payload and as() puts
  // it back, so a caller that waits for a paired reply passes its own id here.
  static AddChannelCmd fromObject(const ChannelData& channel, qint64 id = 0);
  // RecordTypeError (or the channel's own reading error) for a malformed map.
  ChannelData channel() const { return ChannelData::fromMap(channelMap); }

  // toMap() and fromMap() both walk this tuple, so a member left out of it is lost at the port
  // without an error and arrives at its default.
  static constexpr auto fields() {
    return std::tuple(isoField("channelMap", &AddChannelCmd::channelMap));
  }
};

// dbid -1: not added, timed out or failed.
class AddChannelResult final : public IsoRecord<AddChannelResult> {
 public:
  static constexpr const char* kTypeName = "AddChannelResult";
  // A map without this key, or with null for it, also reads as -1, so an incomplete reply does not
  // look like a new channel.
  qint64 dbid = -1;
  static constexpr auto fields() { return std::tuple(isoField("dbid", &AddChannelResult::dbid)); }
};

class UpdateChannelCmd final : public IsoRecord<UpdateChannelCmd> {
 public:
  static constexpr const char* kTypeName = "UpdateChannelCmd";
  qint64 channelDbid = 0;
  QVariantMap changes;  // applied by ChannelData::updateFromMap
  static constexpr auto fields() {
    return std::tuple(isoField("channelDbid", &UpdateChannelCmd::channelDbid),
                      isoField("changes", &UpdateChannelCmd::changes));
  }
};

// A reply's id starts at 0, the value pushes carry, so whoever fills it in must copy the command's
// id for the two to be paired.
class UpdateChannelResult final : public IsoRecord<UpdateChannelResult> {
 public:
  static constexpr const char* kTypeName = "UpdateChannelResult";
  // Starts false, so blank() is already a failed reply and success has to be set on purpose.
  bool success = false;
  static constexpr auto fields() {
    return std::tuple(isoField("success", &UpdateChannelResult::success));
  }
};

// The two flags are read separately and both default to false, so a map lacking them asks for
// neither a relay deletion nor a leave notice.
class RemoveChannelCmd final : public IsoRecord<RemoveChannelCmd> {
 public:
  static constexpr const char* kTypeName = "RemoveChannelCmd";
  qint64 channelDbid = 0;
  bool deleteForEveryone = false;  // also remove it on the relays after a deleted notice
  bool notifyLeave = false;        // send a leave notice first
  static constexpr auto fields() {
    return std::tuple(isoField("channelDbid", &RemoveChannelCmd::channelDbid),
                      isoField("deleteForEveryone", &RemoveChannelCmd::deleteForEveryone),
                      isoField("notifyLeave", &RemoveChannelCmd::notifyLeave));
  }
};

class RemoveChannelResult final : public IsoRecord<RemoveChannelResult> {
 public:
  static constexpr const char* kTypeName = "RemoveChannelResult";
  bool success = false;
  static constexpr auto fields() {
    return std::tuple(isoField("success", &RemoveChannelResult::success));
  }
};

class ClearChannelMessagesCmd final : public IsoRecord<ClearChannelMessagesCmd> {
 public:
  static constexpr const char* kTypeName = "ClearChannelMessagesCmd";
  qint64 channelDbid = 0;
  bool deleteForAll = false;  // send a clear notice to every member first
  static constexpr auto fields() {
    return std::tuple(isoField("channelDbid", &ClearChannelMessagesCmd::channelDbid),
                      isoField("deleteForAll", &ClearChannelMessagesCmd::deleteForAll));
  }
};

// The blank record is the failed form.
class ClearChannelMessagesResult final : public IsoRecord<ClearChannelMessagesResult> {
 public:
  static constexpr const char* kTypeName = "ClearChannelMessagesResult";
  bool success = false;
  // The counts start at 0, so a blank reply and a clear that found nothing hold the same zeros;
  // only success tells them apart.
  qint64 deletedMessages = 0;
  qint64 deletedReactions = 0;
  qint64 deletedAttachmentMeta = 0;
  qint64 deletedAttachmentFiles = 0;
  qint64 deletedRatchetStates = 0;
  qint64 deletedQueuedOutgoing = 0;
  qint64 deletedPendingIncoming = 0;
  bool resetUnreadCount = false;
  // Each entry ties its key to its member, so the entries may be reordered freely. A key renamed
  // on one side of the port only would read as absent and leave its count at 0 without an error.
  static constexpr auto fields() {
    using R = ClearChannelMessagesResult;
    return std::tuple(isoField("success", &R::success),
                      isoField("deletedMessages", &R::deletedMessages),
                      isoField("deletedReactions", &R::deletedReactions),
                      isoField("deletedAttachmentMeta", &R::deletedAttachmentMeta),
                      isoField("deletedAttachmentFiles", &R::deletedAttachmentFiles),
                      isoField("deletedRatchetStates", &R::deletedRatchetStates),
                      isoField("deletedQueuedOutgoing", &R::deletedQueuedOutgoing),
                      isoField("deletedPendingIncoming", &R::deletedPendingIncoming),
                      isoField("resetUnreadCount", &R::resetUnreadCount));
  }
};

class ReloadChannelMessagesCmd final : public IsoRecord<ReloadChannelMessagesCmd> {
 public:
  static constexpr const char* kTypeName = "ReloadChannelMessagesCmd";
  qint64 channelDbid = 0;
  static constexpr auto fields() {
    return std::tuple(isoField("channelDbid", &ReloadChannelMessagesCmd::channelDbid));
  }
};

// Reports only the outcome; the reloaded messages are not part of this reply.
class ReloadChannelMessagesResult final : public IsoRecord<ReloadChannelMessagesResult> {
 public:
  static constexpr const char* kTypeName = "ReloadChannelMessagesResult";
  bool success = false;
  static constexpr auto fields() {
    return std::tuple(isoField("success", &ReloadChannelMessagesResult::success));
  }
};

class UpdateChannelLifecycleCmd final : public IsoRecord<UpdateChannelLifecycleCmd> {
 public:
  static constexpr const char* kTypeName = "UpdateChannelLifecycleCmd";
  qint64 channelDbid = 0;
  // The new message lifetime in days; none or below 1 keeps messages without limit.
  std::optional<qint64> selectedDays;
  // A missing or null selectedDays reads as none, which means no limit and not "leave as it is": a
  // sender that wants to keep a limit of 30 days has to send 30 again.
  static constexpr auto fields() {
    return std::tuple(isoField("channelDbid", &UpdateChannelLifecycleCmd::channelDbid),
                      isoField("selectedDays", &UpdateChannelLifecycleCmd::selectedDays));
  }
};

class UpdateChannelLifecycleResult final : public IsoRecord<UpdateChannelLifecycleResult> {
 public:
  static constexpr const char* kTypeName = "UpdateChannelLifecycleResult";
  bool success = false;
  qint64 deletedCount = 0;
  static constexpr auto fields() {
    return std::tuple(isoField("success", &UpdateChannelLifecycleResult::success),
                      isoField("deletedCount", &UpdateChannelLifecycleResult::deletedCount));
  }
};

class ViewChannelCmd final : public IsoRecord<ViewChannelCmd> {
 public:
  static constexpr const char* kTypeName = "ViewChannelCmd";
  // Defaults to -1 where the other channelDbid members here use 0, so an empty map means that no
  // channel is on screen rather than naming one.
  qint64 channelDbid = -1;  // -1: no channel on screen
  std::optional<QDateTime> lastSeenDate;
  static constexpr auto fields() {
    return std::tuple(isoField("channelDbid", &ViewChannelCmd::channelDbid),
                      isoField("lastSeenDate", &ViewChannelCmd::lastSeenDate));
  }
};

class ViewChannelResult final : public IsoRecord<ViewChannelResult> {
 public:
  static constexpr const char* kTypeName = "ViewChannelResult";
  bool success = false;
  static constexpr auto fields() {
    return std::tuple(isoField("success", &ViewChannelResult::success));
  }
};

class SetActiveViewingChannelsCmd final : public IsoRecord<SetActiveViewingChannelsCmd> {
 public:
  static constexpr const char* kTypeName = "SetActiveViewingChannelsCmd";
  // A set holds each id once and in no order: inserting 3, 5 and 3 leaves two ids. An absent key
  // reads as the empty set, the same as no channel on screen.
  QSet<qint64> channelDbids;  // the channels on screen
  bool viewing = true;        // not read by the worker
  static constexpr auto fields() {
    return std::tuple(isoField("channelDbids", &SetActiveViewingChannelsCmd::channelDbids),
                      isoField("viewing", &SetActiveViewingChannelsCmd::viewing));
  }
};

class SetActiveViewingChannelsResult final : public IsoRecord<SetActiveViewingChannelsResult> {
 public:
  static constexpr const char* kTypeName = "SetActiveViewingChannelsResult";
  bool success = false;
  static constexpr auto fields() {
    return std::tuple(isoField("success", &SetActiveViewingChannelsResult::success));
  }
};

class GetChannelDetailsCmd final : public IsoRecord<GetChannelDetailsCmd> {
 public:
  static constexpr const char* kTypeName = "GetChannelDetailsCmd";
  qint64 channelDbid = 0;
  static constexpr auto fields() {
    return std::tuple(isoField("channelDbid", &GetChannelDetailsCmd::channelDbid));
  }
};

class GetChannelDetailsResult final : public IsoRecord<GetChannelDetailsResult> {
 public:
  static constexpr const char* kTypeName = "GetChannelDetailsResult";
  bool success = false;
  // Being optional, this can tell "none" from an empty list. The inner maps are not checked as
  // invites here; a malformed one shows only when its own type reads it.
  std::optional<QList<QVariantMap>> shareInvites;  // ChannelShareInviteData maps, not expired
  std::optional<QVariantMap> media;                // MediaSettingsData map
  static constexpr auto fields() {
    return std::tuple(isoField("success", &GetChannelDetailsResult::success),
                      isoField("shareInvites", &GetChannelDetailsResult::shareInvites),
                      isoField("media", &GetChannelDetailsResult::media));
  }
};

class SetDisplayAliasCmd final : public IsoRecord<SetDisplayAliasCmd> {
 public:
  static constexpr const char* kTypeName = "SetDisplayAliasCmd";
  qint64 channelDbid = 0;
  QString uuid;   // the member
  // An absent key leaves this empty, the same as an alias sent empty, so the reader cannot tell
  // the two apart.
  QString alias;  // the person's local display name for the member, trimmed
  static constexpr auto fields() {
    return std::tuple(isoField("channelDbid", &SetDisplayAliasCmd::channelDbid),
                      isoField("uuid", &SetDisplayAliasCmd::uuid),
                      isoField("alias", &SetDisplayAliasCmd::alias));
  }
};

// Names neither the member nor the alias: the sender has to match it to its command by id.
class SetDisplayAliasResult final : public IsoRecord<SetDisplayAliasResult> {
 public:
  static constexpr const char* kTypeName = "SetDisplayAliasResult";
  bool success = false;
  static constexpr auto fields() {
    return std::tuple(isoField("success", &SetDisplayAliasResult::success));
  }
};

}  // namespace tzm
