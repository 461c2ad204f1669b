// Stand-ins for the worker's records that the bridge interface names, until the worker's own
// record classes are part of the build. Same names and fields as those.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include "tessamir_core/proc/iso_cmd.h"

namespace tzm {

class IsoInitResult : public IsoCmd {
 public:
  QList<QVariantMap> firstChannel;  // channel maps
  QVariantMap myself;
  QVariantMap userSettings;
  bool isDeveloperMode = false;
  bool isFirstRun = false;
};

class MiscError : public IsoCmd {
 public:
  QString error;
};

}  // namespace tzm
