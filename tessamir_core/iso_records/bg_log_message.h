// One formatted log line of the background worker, pushed to the UI context's log list.
#pragma once

#include <QString>

#include "tessamir_core/iso_records/iso_cmd.h"

namespace tzm {

class BgLogMessage final : public IsoRecord<BgLogMessage> {
 public:
  static constexpr const char* kTypeName = "BgLogMessage";
  QString line;

  static constexpr auto fields() { return std::tuple(isoField("line", &BgLogMessage::line)); }
};

}  // namespace tzm
