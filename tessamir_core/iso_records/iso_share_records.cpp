/*
 * Builds the replies of the channel-sharing exchange and renders one of them as text. The
 * factories take the channel, relay and pool maps by value and move them into the record, so a
 * caller that gives up its copy pays for no second one. The text form gives list sizes and a pool
 * summary, not the channel maps.
 */
#include "tessamir_core/iso_records/iso_share_records.h"

#include <utility>

#include "tessamir_core/data/relay_pool_data.h"
#include "tessamir_core/iso_records/iso_text.h"

namespace tzm {

GetSharedChannelResult GetSharedChannelResult::fromAnswer(qint64 id, SharePkgResult result,
                                                          const QString& error,
                                                          std::optional<QVariantMap> channel) {
  GetSharedChannelResult reply;
  reply.id = id;
  reply.result = result;
  if (!error.isEmpty()) reply.error = error;
  reply.channel = std::move(channel);
  return reply;
}

IsoSharePkgResult IsoSharePkgResult::fromObjects(QList<QVariantMap> channels,
                                                 QVariantMap relayPoolUI,
                                                 QList<QVariantMap> relays) {
  // All three members end up set, even when the lists are empty, which keeps this reply distinct
  // from the blank record.
  IsoSharePkgResult result;
  result.channels = std::move(channels);
  result.relayPoolUI = std::move(relayPoolUI);
  result.relays = std::move(relays);
  return result;
}

namespace {

// The pool view model's text form, read from its map.
QString relayPoolUIText(const QVariantMap& map) {
  QString pool;
  // A pool map that cannot be parsed must not make the text form throw, so a marker stands in for
  // it.
  try {
    pool = RelayPoolData::fromMap(map.value(QStringLiteral("relayPoolData")).toMap()).toString();
  } catch (const std::exception&) {
    pool = QStringLiteral("<unreadable>");
  }
  return QStringLiteral("RelayPoolUI{") +
         isotext::of(map.value(QStringLiteral("isConnected")).toBool()) +
         QStringLiteral(", relayPoolData: ") + pool + QLatin1Char('}');
}

}  // namespace

QString IsoSharePkgResult::toString() const {
  // None and an empty list both print 0, because the list getters replace none; only the pool
  // shows "null".
  return QStringLiteral("IsoSharePkgResult{relayPoolUI: ") +
         (relayPoolUI ? relayPoolUIText(*relayPoolUI) : QStringLiteral("null")) +
         QStringLiteral(", relays: ") + QString::number(relayList().size()) +
         QStringLiteral(", channels: ") + QString::number(channelList().size()) + QLatin1Char('}');
}

}  // namespace tzm
