/*
 * Assembles the start-up reply and the two kinds of error reply, flattening typed objects into
 * maps on the way.
 */
#include "tessamir_core/iso_records/iso_startup_records.h"

#include <utility>

namespace tzm {

IsoInitResult IsoInitResult::fromObjects(QList<QVariantMap> channelMaps, bool isDeveloperMode,
                                         bool isFirstRun, const MyselfData& myself,
                                         const UserSettingsData& userSettings) {
  IsoInitResult result;
  // Moved from the by-value parameter, so channelMaps must not be read after this line.
  result.firstChannel = std::move(channelMaps);
  result.myself = myself.toMap();
  result.userSettings = userSettings.toMap();
  result.isDeveloperMode = isDeveloperMode;
  result.isFirstRun = isFirstRun;
  return result;
}

MiscError MiscError::forCommand(qint64 id, const QString& commandType, const QString& errorText) {
  MiscError error;
  error.id = id;
  error.error = QLatin1Char('[') + commandType + QStringLiteral("] ") + errorText;
  return error;
}

MiscError MiscError::unhandled(const QString& errorText) {
  MiscError error;
  // No command can be matched to this error, so a fixed negative id marks it.
  error.id = -1;
  error.error = QStringLiteral("[PBGi] Unhandled isolate error: ") + errorText;
  return error;
}

}  // namespace tzm
