// One formatted log line of the background worker, pushed to the UI context's log list.
#pragma once

#include <QString>
#include <QVariantMap>

#include "tessamir_core/proc/iso_cmd.h"

namespace tzm {

class BgLogMessage : public IsoCmd {
 public:
  QString line;

  static BgLogMessage blank() { return {}; }
  QVariantMap toMap() const;
  static BgLogMessage fromMap(const QVariantMap& map);
};

}  // namespace tzm
