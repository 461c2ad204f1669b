/*
 * Builds the text once, so that what() only returns a pointer.
 */
#include "tessamir_core/exceptionz/tzm_wtf_exception.h"

namespace tzm {

// toString() reads _message, so _message must be declared before _what.
TzmWtfException::TzmWtfException(const QString& message)
    : _message(message), _what(toString().toStdString()) {}

QString TzmWtfException::toString() const {
  return QStringLiteral("TzmWtfException: ") + _message;
}

}  // namespace tzm
