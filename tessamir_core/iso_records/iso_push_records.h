// Pushes: what the worker sends unasked, all with id 0. The relay pushes are with the relay
// records, IsoSharePkgResult with the share records, BgLogMessage in its own header.
#pragma once

#include <QString>
#include <QVariantMap>

#include "tessamir_core/iso_records/iso_cmd.h"

namespace tzm {

// One incoming message for the UI (not an IsoCmd).
class UISendMsgData final : public IsoMapForm<UISendMsgData> {
 public:
  qint64 channelDbid = 0;
  QVariantMap msgMap;  // the MsgDataUI map of an incoming message

  // "UISendMsgData{channelDbid: 3, msg: <own flag>, <MsgData text form>, <sender>}": sizes,
  // never the texts.
  QString toString() const;

  static constexpr auto fields() {
    return std::tuple(isoField("channelDbid", &UISendMsgData::channelDbid),
                      isoField("msgMap", &UISendMsgData::msgMap));
  }
};

// Despite its name, the worker's push of a message to show (an incoming one, or an own one
// stored), not a command to send.
class UISendMsgCmd final : public IsoRecord<UISendMsgCmd> {
 public:
  static constexpr const char* kTypeName = "UISendMsgCmd";
  UISendMsgData data;
  static constexpr auto fields() { return std::tuple(isoField("data", &UISendMsgCmd::data)); }
};

class UINewMsgCountCmd final : public IsoRecord<UINewMsgCountCmd> {
 public:
  static constexpr const char* kTypeName = "UINewMsgCountCmd";
  qint64 channelDbid = 0;
  qint64 newMsgCount = 0;
  static constexpr auto fields() {
    return std::tuple(isoField("channelDbid", &UINewMsgCountCmd::channelDbid),
                      isoField("newMsgCount", &UINewMsgCountCmd::newMsgCount));
  }
};

class UISentStatusCmd final : public IsoRecord<UISentStatusCmd> {
 public:
  static constexpr const char* kTypeName = "UISentStatusCmd";
  qint64 channelDbid = 0;
  qint64 messageId = 0;  // the message's time in ms, also its attachment key
  bool success = false;
  static constexpr auto fields() {
    return std::tuple(isoField("channelDbid", &UISentStatusCmd::channelDbid),
                      isoField("messageId", &UISentStatusCmd::messageId),
                      isoField("success", &UISentStatusCmd::success));
  }
};

class UITotalMsgCountCmd final : public IsoRecord<UITotalMsgCountCmd> {
 public:
  static constexpr const char* kTypeName = "UITotalMsgCountCmd";
  qint64 relayDbid = 0;
  qint64 totalMsgCount = 0;
  static constexpr auto fields() {
    return std::tuple(isoField("relayDbid", &UITotalMsgCountCmd::relayDbid),
                      isoField("totalMsgCount", &UITotalMsgCountCmd::totalMsgCount));
  }
};

class UIRelaySyncStartCmd final : public IsoRecord<UIRelaySyncStartCmd> {
 public:
  static constexpr const char* kTypeName = "UIRelaySyncStartCmd";
  qint64 relayDbid = 0;
  qint64 totalMsgCount = 0;
  static constexpr auto fields() {
    return std::tuple(isoField("relayDbid", &UIRelaySyncStartCmd::relayDbid),
                      isoField("totalMsgCount", &UIRelaySyncStartCmd::totalMsgCount));
  }
};

class UIRelaySyncDoneCmd final : public IsoRecord<UIRelaySyncDoneCmd> {
 public:
  static constexpr const char* kTypeName = "UIRelaySyncDoneCmd";
  qint64 relayDbid = 0;
  static constexpr auto fields() {
    return std::tuple(isoField("relayDbid", &UIRelaySyncDoneCmd::relayDbid));
  }
};

class UIForceRefreshFCMTokenCmd final : public IsoRecord<UIForceRefreshFCMTokenCmd> {
 public:
  static constexpr const char* kTypeName = "UIForceRefreshFCMTokenCmd";
  qint64 relayDbid = 0;
  static constexpr auto fields() {
    return std::tuple(isoField("relayDbid", &UIForceRefreshFCMTokenCmd::relayDbid));
  }
};

class UISomebodyAliasUpdateCmd final : public IsoRecord<UISomebodyAliasUpdateCmd> {
 public:
  static constexpr const char* kTypeName = "UISomebodyAliasUpdateCmd";
  qint64 channelDbid = 0;
  QString uuid;  // the member
  QString newAlias;
  bool aliasResponse = false;
  static constexpr auto fields() {
    using R = UISomebodyAliasUpdateCmd;
    return std::tuple(isoField("channelDbid", &R::channelDbid), isoField("uuid", &R::uuid),
                      isoField("newAlias", &R::newAlias),
                      isoField("aliasResponse", &R::aliasResponse));
  }
};

class UIChannelReactionCmd final : public IsoRecord<UIChannelReactionCmd> {
 public:
  static constexpr const char* kTypeName = "UIChannelReactionCmd";
  qint64 channel = 0;
  qint64 target = 0;  // the target message's time in ms
  QString emoji;
  QString user;  // the reacting member's uuid
  bool added = false;

  QString toString() const;

  static constexpr auto fields() {
    using R = UIChannelReactionCmd;
    return std::tuple(isoField("channel", &R::channel), isoField("target", &R::target),
                      isoField("emoji", &R::emoji), isoField("user", &R::user),
                      isoField("added", &R::added));
  }
};

// Attachment transfer progress. status: 0 before the upload (encrypting), 1 in progress,
// 2 complete, 3 failed. transferKey: the transfer id, or the prepared package's id for the
// preparation pushes.
class UIAttachmentProgressCmd final : public IsoRecord<UIAttachmentProgressCmd> {
 public:
  static constexpr const char* kTypeName = "UIAttachmentProgressCmd";
  qint64 channel = 0;
  QString file;
  qint64 bytesDone = 0;
  qint64 totalBytes = 0;
  qint64 status = 0;
  QString transferKey;
  QString message;  // the text the UI shows for the step
  bool isDownload = false;

  UIAttachmentProgressCmd() = default;
  UIAttachmentProgressCmd(qint64 bytesDone, qint64 channel, QString file, QString message,
                          qint64 status, qint64 totalBytes, QString transferKey,
                          bool isDownload = false);

  // The percentage with one decimal, "0.0" when the total is below 1.
  QString progressText() const;
  // "UIAttachmentProgressCmd{channel: 1, file: f, progress: 50.0%, status: 1}"
  QString toString() const;

  static constexpr auto fields() {
    using R = UIAttachmentProgressCmd;
    return std::tuple(isoField("channel", &R::channel), isoField("file", &R::file),
                      isoField("bytesDone", &R::bytesDone), isoField("totalBytes", &R::totalBytes),
                      isoField("status", &R::status), isoField("transferKey", &R::transferKey),
                      isoField("message", &R::message), isoField("isDownload", &R::isDownload));
  }
};

class UIAttachmentReceivedCmd final : public IsoRecord<UIAttachmentReceivedCmd> {
 public:
  static constexpr const char* kTypeName = "UIAttachmentReceivedCmd";
  qint64 channel = 0;
  qint64 key = 0;
  qint64 count = 0;

  QString toString() const;

  static constexpr auto fields() {
    return std::tuple(isoField("channel", &UIAttachmentReceivedCmd::channel),
                      isoField("key", &UIAttachmentReceivedCmd::key),
                      isoField("count", &UIAttachmentReceivedCmd::count));
  }
};

class UIClearChannelMessagesCmd final : public IsoRecord<UIClearChannelMessagesCmd> {
 public:
  static constexpr const char* kTypeName = "UIClearChannelMessagesCmd";
  qint64 channelDbid = 0;
  static constexpr auto fields() {
    return std::tuple(isoField("channelDbid", &UIClearChannelMessagesCmd::channelDbid));
  }
};

class UIChannelReadOnlyCmd final : public IsoRecord<UIChannelReadOnlyCmd> {
 public:
  static constexpr const char* kTypeName = "UIChannelReadOnlyCmd";
  qint64 channelDbid = 0;
  bool isReadOnly = true;
  static constexpr auto fields() {
    return std::tuple(isoField("channelDbid", &UIChannelReadOnlyCmd::channelDbid),
                      isoField("isReadOnly", &UIChannelReadOnlyCmd::isReadOnly));
  }
};

}  // namespace tzm
