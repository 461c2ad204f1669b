/*
 * Reads tags, connection and pool name straight from a ChannelStateUI; absent tags, pool or pool
 * data give an empty list, false or the fallback name instead of a failure.
 */
#include "tessamir/channelz/channel_sort_keys.h"

namespace tzm::sortkeys {

QVarLengthArray<QStringView, 8> tagViews(const ChannelStateUI& channel) {
  QVarLengthArray<QStringView, 8> tags;
  if (!channel.tags) return tags;
  // "Work, ,Home,Work" gives Work and Home: the blank part and the repeat are dropped.
  for (QStringView part : QStringView(*channel.tags).tokenize(u',')) {
    const QStringView tag = part.trimmed();
    // A tag written twice would list the chat space twice under it.
    if (!tag.isEmpty() && !tags.contains(tag)) tags.append(tag);
  }
  return tags;
}

bool hasTag(const ChannelStateUI& channel, QStringView tag) {
  // An empty tag is refused here, since the blank part in "Work,,Home" would otherwise equal it.
  if (!channel.tags || tag.isEmpty()) return false;
  for (QStringView part : QStringView(*channel.tags).tokenize(u',')) {
    if (part.trimmed() == tag) return true;
  }
  return false;
}

bool isConnected(const ChannelStateUI& channel) {
  return channel.relayPoolUI && channel.relayPoolUI->isConnected;
}

bool containsStarred(const ChannelStateUI& channel) {
  return channel.tags && channel.tags->contains(QStringLiteral("Starred"));
}

QString poolName(const ChannelStateUI& channel) {
  if (!channel.relayPoolUI || !channel.relayPoolUI->relayPoolData) return kUnknownPool;
  return channel.relayPoolUI->relayPoolData->name;
}

}  // namespace tzm::sortkeys
