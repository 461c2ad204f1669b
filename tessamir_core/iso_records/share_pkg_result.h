// The outcome of fetching a share package. Only its values cross, and only inside one run.
#pragma once

#include <QString>

#include "tessamir_core/iso_records/iso_value.h"

namespace tzm {

enum class SharePkgResult { success, error, sameUUID, someDuplicates };

// "SharePkgResult.sameUUID"
QString toString(SharePkgResult result);

template <>
struct IsoEnumIndex<SharePkgResult> {
  static qint64 toIndex(SharePkgResult v) { return static_cast<qint64>(v); }
  static SharePkgResult fromIndex(qint64 i) {
    return (i >= 0 && i <= 3) ? static_cast<SharePkgResult>(i) : SharePkgResult::success;
  }
};

}  // namespace tzm
