// Cuid-style random identifiers for records that carry one: 24 characters, a lower-case letter
// and then lower-case letters and digits, drawn from the system's secure random source.
#pragma once

#include <QString>

namespace tzm::randomid {

QString cuid();

}  // namespace tzm::randomid
