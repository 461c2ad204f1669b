// The text a caught failure is reported and logged with.
#pragma once

#include <QString>
#include <exception>

namespace tzm {

// The exception's what() in UTF-8; "unknown error" for anything not derived from std::exception.
QString errorText(std::exception_ptr error);
QString errorText(const std::exception& error);

}  // namespace tzm
