// Small text helpers of AppActionsUI's files: numbers and flags as the log lines write them, peer
// texts escaped for a log line, and the reaction map's entry change.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "tessamir_core/data/msg_data_reactions.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm::aaui {

inline LoggerPtr log() {
  return Zlog::log();
}

inline QString num(qint64 v) {
  return QString::number(v);
}

inline QString flag(bool v) {
  return v ? QStringLiteral("true") : QStringLiteral("false");
}

// A peer's text (alias, name, tag, emoji) as a log line may show it.
inline QString peer(const QString& text) {
  return peerTextForLog(text);
}

// A debug text that holds peer texts (a channel's text form, a change map): escaped, not cut
// short.
inline QString longPeer(const QString& text) {
  return peerTextForLog(text, 4000);
}

inline QString mapText(const QVariantMap& map) {
  return longPeer(QString::fromUtf8(
      QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact)));
}

// The reactions with `emoji` listing `users`; an empty list drops the emoji's entry.
inline UserReactions withReaction(const UserReactions& reactions, const QString& emoji,
                                  const QStringList& users) {
  if (!users.isEmpty()) {
    UserReactions out = reactions;
    out.insert(emoji, users);
    return out;
  }
  UserReactions out;
  for (const auto& [key, value] : reactions) {
    if (key != emoji) out.insert(key, value);
  }
  return out;
}

}  // namespace tzm::aaui
