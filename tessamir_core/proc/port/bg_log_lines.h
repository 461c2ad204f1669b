// The log lines of one turn of the worker's loop in one frame. Only the port uses it: the worker's
// end packs the lines it holds, and the host hands them on as single BgLogMessage records, in
// order, so that nothing past the host ever sees this form.
#pragma once

#include <QStringList>

#include "tessamir_core/iso_records/iso_cmd.h"

namespace tzm {

class BgLogLines final : public IsoRecord<BgLogLines> {
 public:
  static constexpr const char* kTypeName = "BgLogLines";
  QStringList lines;

  static constexpr auto fields() { return std::tuple(isoField("lines", &BgLogLines::lines)); }
};

}  // namespace tzm
