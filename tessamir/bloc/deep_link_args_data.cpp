/*
 * Parses an app link into its page, channel and invite code, and renders links and parsed data for
 * logs. fromPayload rejects unusable text and hands the rest to fromUri; linkForLog parses through
 * fromUri too, so logs and navigation read the same values.
 */
#include "tessamir/bloc/deep_link_args_data.h"

#include <QStringList>
#include <QUrlQuery>

#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

// A key that is present without a value gives an empty string, not nullopt, so callers can tell
// the two apart.
std::optional<QString> queryValue(const QUrlQuery& query, const QString& key) {
  if (!query.hasQueryItem(key)) return std::nullopt;
  return query.queryItemValue(key, QUrl::FullyDecoded);
}

QString orNull(const std::optional<QString>& text) {
  return text ? *text : QStringLiteral("null");
}

}  // namespace

DeepLinkArgsData DeepLinkArgsData::fromUri(const QUrl& uri) {
  DeepLinkArgsData data;
  const QUrlQuery query(uri);
  data.channelId = queryValue(query, kChannelKey);
  data.inviteCode = queryValue(query, kInviteCodeKey);
  // Skipping empty parts drops the leading and trailing slash: "/chat/" yields the single segment
  // "chat".
  const QStringList segments =
      uri.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (!segments.isEmpty()) {
    // An https path may have segments ahead of the page, so "/app/chat" gives "chat"; under
    // another scheme the same path gives "app".
    data.page = uri.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
                    ? segments.last()
                    : segments.first();
  }
  return data;
}

DeepLinkArgsData DeepLinkArgsData::fromPayload(const std::optional<QString>& payload) {
  if (!payload || payload->isEmpty()) return {};
  const QUrl uri(*payload, QUrl::StrictMode);
  if (!uri.isValid()) return {};
  return fromUri(uri);
}

QString DeepLinkArgsData::toString() const {
  return QStringLiteral("DeepLinkArgs(page: ") + orNull(page) + QStringLiteral(", channelId: ") +
         channelIdForLog(channelId) + QStringLiteral(", relayId: ") + orNull(relayId) +
         QStringLiteral(", inviteCode: ") + inviteCodeForLog(inviteCode) + QLatin1Char(')');
}

// Lower-casing first makes "AbC" and "abc" show the same fingerprint.
QString inviteCodeForLog(const std::optional<QString>& code) {
  return code ? Zlog::fingerprint(code->toLower()) : QStringLiteral("null");
}

QString channelIdForLog(const std::optional<QString>& uuid) {
  return uuid ? Zlog::fingerprint(*uuid) : QStringLiteral("null");
}

QString linkForLog(const QUrl& link) {
  // The whole query goes first, then just the known items come back as fingerprints, so an unknown
  // item cannot slip through.
  QString text = link.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
  const DeepLinkArgsData data = DeepLinkArgsData::fromUri(link);
  QStringList items;
  if (data.inviteCode) {
    items << DeepLinkArgsData::kInviteCodeKey + QLatin1Char('=') + inviteCodeForLog(data.inviteCode);
  }
  if (data.channelId) {
    items << DeepLinkArgsData::kChannelKey + QLatin1Char('=') + channelIdForLog(data.channelId);
  }
  if (!items.isEmpty()) text += QLatin1Char('?') + items.join(QLatin1Char('&'));
  return text;
}

}  // namespace tzm
