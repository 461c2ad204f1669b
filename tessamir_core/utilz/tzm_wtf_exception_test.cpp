/*
 * Throws an exception built from a text with a non-ASCII character and checks that what(), read as
 * UTF-8, and a log line formatted from it both carry the type name and unchanged text.
 */
#include "tessamir_core/exceptionz/tzm_wtf_exception.h"

#include <gtest/gtest.h>

#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

TEST(TzmWtfExceptionTest, TextFormReachesCatchersAndLogLines) {
  const QString message = QStringLiteral("RelayPoolState.initState() called more than once ü");
  try {
    throw TzmWtfException(message);
  } catch (const std::exception& e) {
    EXPECT_EQ(QString::fromUtf8(e.what()), "TzmWtfException: " + message);
    const LogEvent event{LogLevel::error, "[RPS] ", LogText(e).value(), {}, {}};
    EXPECT_TRUE(Zlog::formatLine(event).endsWith(": [RPS]  Error: TzmWtfException: " + message));
  }
}

}  // namespace
}  // namespace tzm
