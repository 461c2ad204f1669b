// The presets a new chat space starts from: each names a built-in chat profile and describes what
// the chat space is for. Told apart by title.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "tessamir/widgetz/kit_icons.h"

namespace tzm {

struct ChannelTemplate {
  QString title;
  MaterialGlyph icon;
  QString profileKey;  // the id of a built-in chat profile
  QString description;
  QStringList features;
};

class ChannelTemplates {
 public:
  // The six everyone sees, in order.
  static const QList<ChannelTemplate>& builtIn();
  // The fifteen more of developer mode, all on "just_chat".
  static const QList<ChannelTemplate>& developerMode();
};

}  // namespace tzm
