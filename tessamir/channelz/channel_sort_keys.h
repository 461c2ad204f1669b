// What the chat-space orders read of a chat space. Tags are one text joined by ","; readers split
// it, trim every part and drop empty ones, and compare tags exactly, letter case included.
#pragma once

#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include "tessamir_core/bloc/channel_state_ui.h"

namespace tzm::sortkeys {

inline const QString kUnknownPool = QStringLiteral("Unknown Pool");

// Each tag once, in the order written: views into the chat space's tags text, valid while it holds
// that text (grouping 10,000 chat spaces by tag makes no string of its own).
QVarLengthArray<QStringView, 8> tagViews(const ChannelStateUI& channel);
// The tag list holds `tag`; reads the text in place, without making the list.
bool hasTag(const ChannelStateUI& channel, QStringView tag);
// Its pool is there and connected.
bool isConnected(const ChannelStateUI& channel);
// The whole tags text holds "Starred" anywhere (also inside a longer tag).
bool containsStarred(const ChannelStateUI& channel);
// The pool's name, "Unknown Pool" without a pool.
QString poolName(const ChannelStateUI& channel);

}  // namespace tzm::sortkeys
