/*
 * Maps a share outcome to its qualified text; the switch has no default, so a value outside the
 * enumerators drops to the success text, just as fromIndex answers success for an unknown index.
 */
#include "tessamir_core/iso_records/share_pkg_result.h"

namespace tzm {

QString toString(SharePkgResult result) {
  switch (result) {
    case SharePkgResult::success:
      return QStringLiteral("SharePkgResult.success");
    case SharePkgResult::error:
      return QStringLiteral("SharePkgResult.error");
    case SharePkgResult::sameUUID:
      return QStringLiteral("SharePkgResult.sameUUID");
    case SharePkgResult::someDuplicates:
      return QStringLiteral("SharePkgResult.someDuplicates");
  }
  return QStringLiteral("SharePkgResult.success");
}

}  // namespace tzm
