/*
 * Turns a caught exception into one log line, sent to the shared logger when none is given.
 */
#include "tessamir_core/utilz/try_logged.h"

#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

void logFailure(const FailureLog& log, const std::exception& e) {
  const LoggerPtr logger = log.logger ? log.logger : Zlog::log();
  logger->log(log.level, log.text + errorText(e));
}

}  // namespace tzm
