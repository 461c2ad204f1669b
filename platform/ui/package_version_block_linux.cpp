/*
 * Wraps the build's three macros, which must be string literals, in a block; unlike a lookup at
 * run time, this always yields one.
 */
#include "platform/ui/package_version_block.h"

#if !defined(TZM_PRODUCT_NAME) || !defined(TZM_PRODUCT_VERSION) || !defined(TZM_COMPANY_NAME)
#error "the build stamps the product name, version and company name"
#endif

namespace tzm {

std::optional<PackageVersionBlock> readPackageVersionBlock() {
  return PackageVersionBlock{QStringLiteral(TZM_PRODUCT_NAME), QStringLiteral(TZM_PRODUCT_VERSION),
                             QStringLiteral(TZM_COMPANY_NAME)};
}

}  // namespace tzm
