// Sending, reactions and history pages.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "tessamir_core/data/msg_data.h"
#include "tessamir_core/iso_records/iso_cmd.h"

namespace tzm {

// One outgoing message from the composer (not an IsoCmd).
class SendMsgData final : public IsoMapForm<SendMsgData> {
 public:
  qint64 channelDbid = 0;
  QVariantMap msgMap;  // the MsgData map of the outgoing message

  static SendMsgData fromObject(qint64 channelDbid, const MsgData& msg);
  MsgData msgData() const { return MsgData::fromMap(msgMap); }
  // "SendMsgData{channelDbid: 3, msg: <MsgData text form>}": sizes, never the texts.
  QString toString() const;

  static constexpr auto fields() {
    return std::tuple(isoField("channelDbid", &SendMsgData::channelDbid),
                      isoField("msgMap", &SendMsgData::msgMap));
  }
};

// The answer to a message sent from the UI (not an IsoCmd): success, the stored record's local
// serial or none, and whether the message was parked until a relay sync ends.
class SendMsgAck final : public IsoMapForm<SendMsgAck> {
 public:
  bool success = false;
  std::optional<qint64> localSerial;
  bool queued = false;

  static constexpr auto fields() {
    return std::tuple(isoField("success", &SendMsgAck::success),
                      isoField("localSerial", &SendMsgAck::localSerial),
                      isoField("queued", &SendMsgAck::queued));
  }
};

class SendMsgCmd final : public IsoRecord<SendMsgCmd> {
 public:
  static constexpr const char* kTypeName = "SendMsgCmd";
  SendMsgData data;
  static constexpr auto fields() { return std::tuple(isoField("data", &SendMsgCmd::data)); }
};

// The blank record is the failed form.
class SendMsgResult final : public IsoRecord<SendMsgResult> {
 public:
  static constexpr const char* kTypeName = "SendMsgResult";
  bool success = false;
  std::optional<qint64> localSerial;
  bool queued = false;

  static SendMsgResult fromAck(const SendMsgAck& ack, qint64 id);
  SendMsgAck toAck() const;

  static constexpr auto fields() {
    return std::tuple(isoField("success", &SendMsgResult::success),
                      isoField("localSerial", &SendMsgResult::localSerial),
                      isoField("queued", &SendMsgResult::queued));
  }
};

class SendReactionCmd final : public IsoRecord<SendReactionCmd> {
 public:
  static constexpr const char* kTypeName = "SendReactionCmd";
  qint64 channelDbid = 0;
  qint64 targetTimestamp = 0;  // the reacted-to message's time in ms since the epoch
  QString emoji;
  QString user;  // the person's own uuid in the channel

  QString toString() const;

  static constexpr auto fields() {
    return std::tuple(isoField("channelDbid", &SendReactionCmd::channelDbid),
                      isoField("targetTimestamp", &SendReactionCmd::targetTimestamp),
                      isoField("emoji", &SendReactionCmd::emoji),
                      isoField("user", &SendReactionCmd::user));
  }
};

class SendReactionResult final : public IsoRecord<SendReactionResult> {
 public:
  static constexpr const char* kTypeName = "SendReactionResult";
  bool success = false;
  static constexpr auto fields() {
    return std::tuple(isoField("success", &SendReactionResult::success));
  }
};

class GetPrevMessagesCmd final : public IsoRecord<GetPrevMessagesCmd> {
 public:
  static constexpr const char* kTypeName = "GetPrevMessagesCmd";
  qint64 channelDbid = 0;
  qint64 limit = 0;  // page size
  static constexpr auto fields() {
    return std::tuple(isoField("channelDbid", &GetPrevMessagesCmd::channelDbid),
                      isoField("limit", &GetPrevMessagesCmd::limit));
  }
};

class GetPrevMessagesResult final : public IsoRecord<GetPrevMessagesResult> {
 public:
  static constexpr const char* kTypeName = "GetPrevMessagesResult";
  QList<QVariantMap> msgMaps;  // MsgDataUI maps, the next older page
  static constexpr auto fields() {
    return std::tuple(isoField("msgMaps", &GetPrevMessagesResult::msgMaps));
  }
};

class GetRecentMessagesCmd final : public IsoRecord<GetRecentMessagesCmd> {
 public:
  static constexpr const char* kTypeName = "GetRecentMessagesCmd";
  qint64 channelDbid = 0;
  qint64 count = 20;  // not read: the newest page is the store's fixed window
  static constexpr auto fields() {
    return std::tuple(isoField("channelDbid", &GetRecentMessagesCmd::channelDbid),
                      isoField("count", &GetRecentMessagesCmd::count));
  }
};

class GetRecentMessagesResult final : public IsoRecord<GetRecentMessagesResult> {
 public:
  static constexpr const char* kTypeName = "GetRecentMessagesResult";
  QList<QVariantMap> msgMaps;  // MsgDataUI maps, the newest page
  static constexpr auto fields() {
    return std::tuple(isoField("msgMaps", &GetRecentMessagesResult::msgMaps));
  }
};

}  // namespace tzm
