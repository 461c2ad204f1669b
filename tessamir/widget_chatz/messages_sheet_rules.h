// What the messages sheet accepts and reports: the choice it opens with, the custom day count,
// and the texts of a purge and of a saved lifecycle.
#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <utility>

#include "tessamir_core/iso_records/iso_channel_records.h"

namespace tzm {

class MessagesSheetRules {
 public:
  // (days or none for "Off", label), in the order the chips show them.
  static const QList<std::pair<std::optional<qint64>, QString>>& presets();

  struct Choice {
    std::optional<qint64> selectedDays;
    bool isCustom = false;
    QString customText;  // what the custom field shows
  };
  // A lifecycle no preset has opens as "Custom" with its number in the field.
  static Choice opening(std::optional<qint64> lifecycleDays);

  // The custom field's text as days: ASCII digits only, at least 1, and within an int, so a
  // count that does not fit is refused rather than sent wrapped.
  static std::optional<qint64> parseDays(const QString& text);

  // "Purged locally: 12 msgs, 3 reactions, ..." or "Purged for all participants: ...".
  static QString purgeText(const ClearChannelMessagesResult& result, bool forAll);
  // After a successful save of `days` (none: off) that deleted `deletedCount` messages.
  static QString lifecycleSavedText(std::optional<qint64> days, qint64 deletedCount);
};

}  // namespace tzm
