// Stand-ins for the worker's records that the bridge interface names, until the worker's own
// record classes are part of the build. Same names and fields as those.
#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "tessamir_core/proc/iso_cmd.h"

namespace tzm {

class IsoInitResult : public IsoCmd {
 public:
  QVariantList firstChannel;  // channel maps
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
