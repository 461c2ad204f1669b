/*
 * Turns a caught failure into text by rethrowing it, since an exception_ptr shows its type only to
 * a catch clause.
 */
#include "tessamir_core/exceptionz/error_text.h"

namespace tzm {

QString errorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return errorText(e);
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

QString errorText(const std::exception& error) {
  return QString::fromUtf8(error.what());
}

}  // namespace tzm
