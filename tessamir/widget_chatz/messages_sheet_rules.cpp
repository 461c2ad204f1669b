/*
 * Turns a channel's stored lifecycle into the choice a sheet opens with, reads a typed day count,
 * and words the outcome of a purge or a save. The functions keep no state apart from the one
 * preset list, which opening() searches to tell a preset from a custom period. An empty optional
 * means "Off" throughout, but parseDays() also returns one for text it refuses, so its caller must
 * not take that as "Off".
 */
#include "tessamir/widget_chatz/messages_sheet_rules.h"

namespace tzm {

const QList<std::pair<std::optional<qint64>, QString>>& MessagesSheetRules::presets() {
  static const QList<std::pair<std::optional<qint64>, QString>> list = {
      {std::nullopt, QStringLiteral("Off")}, {1, QStringLiteral("1 day")},
      {7, QStringLiteral("1 week")},         {30, QStringLiteral("1 month")},
      {90, QStringLiteral("3 months")},      {365, QStringLiteral("1 year")},
  };
  return list;
}

MessagesSheetRules::Choice MessagesSheetRules::opening(std::optional<qint64> lifecycleDays) {
  Choice choice;
  choice.selectedDays = lifecycleDays;
  bool preset = false;
  // An empty optional equals the "Off" entry, so "Off" counts as a preset here. A value that gets
  // past this loop unmatched therefore holds a number, which the dereference below relies on.
  for (const auto& [days, label] : presets()) preset = preset || days == lifecycleDays;
  if (!preset) {
    choice.isCustom = true;
    choice.customText = QString::number(*lifecycleDays);
  }
  return choice;
}

std::optional<qint64> MessagesSheetRules::parseDays(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  // toInt() alone would let through signs and surrounding spaces, such as "+5" or " 7 ".
  for (QChar c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
  }
  bool ok = false;
  const int days = text.toInt(&ok);
  // "0" passes the digit check and stops here. "2147483648" is one above the largest int, so
  // toInt() clears ok.
  if (!ok || days < 1) return std::nullopt;
  return days;
}

QString MessagesSheetRules::purgeText(const ClearChannelMessagesResult& r, bool forAll) {
  const auto n = [](qint64 v) { return QString::number(v); };
  return QStringLiteral("Purged ") +
         (forAll ? QStringLiteral("for all participants") : QStringLiteral("locally")) +
         QStringLiteral(": ") + n(r.deletedMessages) + QStringLiteral(" msgs, ") +
         n(r.deletedReactions) + QStringLiteral(" reactions, ") + n(r.deletedAttachmentMeta) +
         QStringLiteral(" attach-meta, ") + n(r.deletedAttachmentFiles) +
         QStringLiteral(" attach-files, ") + n(r.deletedRatchetStates) +
         QStringLiteral(" ratchet, ") + n(r.deletedQueuedOutgoing) +
         QStringLiteral(" queued-out, ") + n(r.deletedPendingIncoming) +
         QStringLiteral(" pending-in");
}

QString MessagesSheetRules::lifecycleSavedText(std::optional<qint64> days, qint64 deletedCount) {
  if (!days) return QStringLiteral("Message lifecycle disabled");
  // With nothing deleted the text gives the period instead. A count of 1 reads "1 message deleted
  // according to lifecycle", and 2 reads "2 messages deleted ...".
  if (deletedCount <= 0) {
    return QStringLiteral("Messages will auto-delete after ") + QString::number(*days) +
           QStringLiteral(" days");
  }
  return QString::number(deletedCount) + QStringLiteral(" message") +
         (deletedCount == 1 ? QString() : QStringLiteral("s")) +
         QStringLiteral(" deleted according to lifecycle");
}

}  // namespace tzm
