// A channel's mood labels for the chat column's mood selector. Lives in the UI context only.
#pragma once

#include <QStringList>

namespace tzm {

struct ChannelStyleData {
  QStringList moodLabels = {
      QStringLiteral("bro!!!"),   QStringLiteral("bro!"),    QStringLiteral("bro."),
      QStringLiteral("broooohu"), QStringLiteral("braa"),    QStringLiteral("bro"),
      QStringLiteral("brozzz"),   QStringLiteral("broooho"), QStringLiteral("braah!"),
      QStringLiteral("brooh!!!"), QStringLiteral("b-ro..."), QStringLiteral("bbbrrroo")};
};

struct ChannelStyleUI {
  ChannelStyleData styleData;
};

}  // namespace tzm
