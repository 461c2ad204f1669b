// A parsed app link: which page to open, and the chat space or invite it names. Links are bearer
// secrets (an invite code joins a chat space, a channel uuid keys it), so the text forms here show
// both only as fingerprints.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace tzm {

struct DeepLinkArgsData {
  static inline const QString kInviteCodeKey = QStringLiteral("invite-code");
  static inline const QString kChannelKey = QStringLiteral("channel");

  std::optional<QString> channelId;
  std::optional<QString> relayId;  // never set by the parsers
  std::optional<QString> inviteCode;
  std::optional<QString> page;

  // Query values fully decoded; the page is the path's first segment, or its last for "https".
  static DeepLinkArgsData fromUri(const QUrl& uri);
  // None, "" and text that does not parse as a link give empty data.
  static DeepLinkArgsData fromPayload(const std::optional<QString>& payload);

  bool isNotEmpty() const { return channelId || inviteCode || page; }

  // "DeepLinkArgs(page: chat, channelId: null, relayId: null, inviteCode: <fingerprint>)"
  QString toString() const;

  bool operator==(const DeepLinkArgsData&) const = default;
};

// How a secret of a link shows in logs: the fingerprint of an invite code's lower-case form, of a
// channel uuid as it is; "null" for none.
QString inviteCodeForLog(const std::optional<QString>& code);
QString channelIdForLog(const std::optional<QString>& uuid);

// A link as logs show it: scheme, host and path, with only the invite code and the chat space
// fingerprinted ("com.tessamir://tzm/chat?invite-code=<fingerprint>"); other query items are left
// out, since nothing vouches for what they hold.
QString linkForLog(const QUrl& link);

}  // namespace tzm
