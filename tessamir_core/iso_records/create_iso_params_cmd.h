// The start argument of the background worker (not an IsoCmd).
#pragma once

#include <QString>

#include "tessamir_core/iso_records/iso_envelope.h"

namespace tzm {

class CreateIsoParamsCmd {
 public:
  IsoSendPort sendPort;     // where every reply and push of the worker goes
  QString dataDir;          // empty when the UI context knows none
  bool isReCreate = false;  // a replacement after a failed liveness probe
};

}  // namespace tzm
