// Sharing a channel by invite and joining one.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "tessamir_core/iso_records/iso_cmd.h"
#include "tessamir_core/iso_records/share_pkg_result.h"

namespace tzm {

// The invite code is a bearer secret: never in a log line (use Zlog::fingerprint).
class ShareChannelCmd final : public IsoRecord<ShareChannelCmd> {
 public:
  static constexpr const char* kTypeName = "ShareChannelCmd";
  qint64 channelDbid = 0;
  QString inviteCode;         // the UUID the package is parked under
  qint64 shareTypeIndex = 0;  // index of the chosen ShareType
  qint64 expirationMinutes = 0;
  QDateTime createdAt = QDateTime::currentDateTime();  // the local time the command is made
  static constexpr auto fields() {
    return std::tuple(isoField("channelDbid", &ShareChannelCmd::channelDbid),
                      isoField("inviteCode", &ShareChannelCmd::inviteCode),
                      isoField("shareTypeIndex", &ShareChannelCmd::shareTypeIndex),
                      isoField("expirationMinutes", &ShareChannelCmd::expirationMinutes),
                      isoField("createdAt", &ShareChannelCmd::createdAt));
  }
};

class ShareChannelResult final : public IsoRecord<ShareChannelResult> {
 public:
  static constexpr const char* kTypeName = "ShareChannelResult";
  bool success = false;
  QString error;  // empty on success
  static constexpr auto fields() {
    return std::tuple(isoField("success", &ShareChannelResult::success),
                      isoField("error", &ShareChannelResult::error));
  }
};

class GetSharedChannelCmd final : public IsoRecord<GetSharedChannelCmd> {
 public:
  static constexpr const char* kTypeName = "GetSharedChannelCmd";
  QString inviteCode;
  static constexpr auto fields() {
    return std::tuple(isoField("inviteCode", &GetSharedChannelCmd::inviteCode));
  }
};

class GetSharedChannelResult final : public IsoRecord<GetSharedChannelResult> {
 public:
  static constexpr const char* kTypeName = "GetSharedChannelResult";
  SharePkgResult result = SharePkgResult::error;
  std::optional<QString> error;        // none when the operation reported the empty text
  std::optional<QVariantMap> channel;  // the offered channel's ChannelData map

  // The empty error text becomes none.
  static GetSharedChannelResult fromAnswer(qint64 id, SharePkgResult result, const QString& error,
                                           std::optional<QVariantMap> channel);

  static constexpr auto fields() {
    return std::tuple(isoField("result", &GetSharedChannelResult::result),
                      isoField("error", &GetSharedChannelResult::error),
                      isoField("channel", &GetSharedChannelResult::channel));
  }
};

// Answered by IsoSharePkgResult with id 0.
class SetSharedChannelConfirmationCmd final : public IsoRecord<SetSharedChannelConfirmationCmd> {
 public:
  static constexpr const char* kTypeName = "SetSharedChannelConfirmationCmd";
  bool accept = false;
  std::optional<QString> channelAlias;
  std::optional<bool> notifyAlias;
  std::optional<bool> notifyEnabled;
  // The notification alias as typed, with `notifyAlias` set; none takes the chat space's alias.
  std::optional<QString> notifyAliasText;
  static constexpr auto fields() {
    using R = SetSharedChannelConfirmationCmd;
    return std::tuple(isoField("accept", &R::accept), isoField("channelAlias", &R::channelAlias),
                      isoField("notifyAlias", &R::notifyAlias),
                      isoField("notifyEnabled", &R::notifyEnabled),
                      isoField("notifyAliasText", &R::notifyAliasText));
  }
};

// Reply and push, id 0. The blank record (all none) answers a declined offer or a failure.
class IsoSharePkgResult final : public IsoRecord<IsoSharePkgResult> {
 public:
  static constexpr const char* kTypeName = "IsoSharePkgResult";
  std::optional<QVariantMap> relayPoolUI;      // RelayPoolUI map
  std::optional<QList<QVariantMap>> relays;    // RelayStateUI maps
  std::optional<QList<QVariantMap>> channels;  // ChannelStateUI maps

  static IsoSharePkgResult fromObjects(QList<QVariantMap> channels, QVariantMap relayPoolUI,
                                       QList<QVariantMap> relays);
  // Empty for none.
  QList<QVariantMap> relayList() const { return relays.value_or(QList<QVariantMap>()); }
  QList<QVariantMap> channelList() const { return channels.value_or(QList<QVariantMap>()); }

  // "IsoSharePkgResult{relayPoolUI: <map or null>, relays: 2, channels: 1}"
  QString toString() const;

  static constexpr auto fields() {
    return std::tuple(isoField("relayPoolUI", &IsoSharePkgResult::relayPoolUI),
                      isoField("relays", &IsoSharePkgResult::relays),
                      isoField("channels", &IsoSharePkgResult::channels));
  }
};

}  // namespace tzm
