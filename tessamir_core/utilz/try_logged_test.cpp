// The failure line (level, logger, text + what()), the value returned, and what is not caught,
// for plain work and for coroutine work that suspends before it throws.
#include "tessamir_core/utilz/try_logged.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <QStringList>
#include <chrono>
#include <optional>
#include <stdexcept>

#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// Captures events at the filter stage: each event offered is kept as one string, and returning
// false stops it from being printed.
class RecordingFilter final : public LogFilter {
 public:
  bool shouldLog(const LogEvent& event) override {
    // A separate error would show after " | ", so the expected lines also prove that the
    // exception's text travels inside the message.
    lines.append(logLevelName(event.level) + QLatin1Char(' ') + event.message +
                 (event.error ? QStringLiteral(" | ") + *event.error : QString()));
    return false;
  }
  QStringList lines;
};

// `filter` must stay declared before `logger`, whose initialiser uses it. The test reads the lines
// through this same shared filter.
struct Recorder {
  std::shared_ptr<RecordingFilter> filter = std::make_shared<RecordingFilter>();
  LoggerPtr logger = std::make_shared<const Logger>(
      filter, std::make_shared<PrettyPrinter>(false, false), std::make_shared<ConsoleOutputFix>());
};

// Something thrown that is not a std::exception must reach the caller untouched.
struct NotAStdException {};

enum class Outcome { succeeds, throwsStd, throwsOther };

struct Case {
  const char* name;
  Outcome outcome;
  std::optional<int> expected;  // none: NotAStdException reaches the test
  QStringList lines;
};

// The work returns 7 and the tests pass -1 as the failure value, so the result alone tells success
// (7), a caught exception (-1) and one passed through (none) apart.
const Case kCases[] = {
    {"success returns the work's value, logs nothing", Outcome::succeeds, 7, {}},
    {"a std::exception is logged and yields the failure value",
     Outcome::throwsStd,
     -1,
     {QStringLiteral("WARNING [T] op() error:\ndisk \"full\" ü")}},
    {"anything else passes through unlogged", Outcome::throwsOther, std::nullopt, {}},
};

// QCoro::waitFor never returns when the task throws: what passes through is caught in here.
QCoro::Task<std::optional<int>> valueUnlessPassedThrough(QCoro::Task<int> task) {
  try {
    // Awaiting rethrows the task's exception inside this coroutine, where the catch turns it into
    // an empty optional.
    co_return co_await std::move(task);
  } catch (const NotAStdException&) {
  }
  co_return std::nullopt;
}

// A Task<> has no value to compare, so true stands for a normal end, which includes a
// std::exception that tryLogged caught and logged.
QCoro::Task<bool> endsUnlessPassedThrough(QCoro::Task<> task) {
  try {
    co_await std::move(task);
    co_return true;
  } catch (const NotAStdException&) {
  }
  co_return false;
}

// Returns normally for `succeeds`, letting the calling work go on to its own result.
void act(Outcome outcome) {
  if (outcome == Outcome::throwsStd) throw std::runtime_error("disk \"full\" ü");
  if (outcome == Outcome::throwsOther) throw NotAStdException{};
}

TEST(TryLoggedTest, PlainWork) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder rec;
    const FailureLog log{QStringLiteral("[T] op() error:\n"), LogLevel::warning, rec.logger};
    // Stays empty when NotAStdException leaves tryLogged, since the assignment never happens; that
    // matches the third case's std::nullopt.
    std::optional<int> got;
    try {
      got = tryLogged(log, -1, [&] {
        act(c.outcome);
        return 7;
      });
    } catch (const NotAStdException&) {
    }
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(rec.filter->lines, c.lines);

    Recorder voidRec;
    bool passed = false;
    try {
      tryLogged({log.text, log.level, voidRec.logger}, [&] { act(c.outcome); });
      passed = true;
    } catch (const NotAStdException&) {
    }
    // The void form returns nothing, so reaching `passed = true` is the evidence: it happens for 7
    // and for -1, but not for std::nullopt.
    EXPECT_EQ(passed, c.expected.has_value());
    EXPECT_EQ(voidRec.filter->lines, c.lines);
  }
}

TEST(TryLoggedTest, CoroutineWorkKeepsItsCapturesAcrossSuspension) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder rec;
    // A temporary text and a capture owned by the lambda: both must outlive the sleep.
    auto task = tryLogged({QStringLiteral("[T] op() error:\n"), LogLevel::warning, rec.logger}, -1,
                          [outcome = c.outcome, value = std::make_shared<int>(7)]()
                              -> QCoro::Task<int> {
                            // The sleep makes tryLogged return its task before the work is done.
                            // The temporary text and lambda are destroyed at the end of that
                            // statement, so what runs after resumption, including the read of
                            // `value`, relies on the copies in the coroutine's frame.
                            co_await QCoro::sleepFor(5ms);
                            act(outcome);
                            co_return *value;
                          });
    EXPECT_EQ(QCoro::waitFor(valueUnlessPassedThrough(std::move(task))), c.expected);
    EXPECT_EQ(rec.filter->lines, c.lines);

    Recorder voidRec;
    const bool ended = QCoro::waitFor(endsUnlessPassedThrough(
        tryLogged({QStringLiteral("[T] op() error:\n"), LogLevel::warning, voidRec.logger},
                  [outcome = c.outcome]() -> QCoro::Task<> {
                    co_await QCoro::sleepFor(5ms);
                    act(outcome);
                  })));
    EXPECT_EQ(ended, c.expected.has_value());
    EXPECT_EQ(voidRec.filter->lines, c.lines);
  }
}

TEST(TryLoggedTest, WithoutALoggerTheLineGoesToTheSharedLogAsAnError) {
  Recorder rec;
  // The shared logger is global state, so it is put back before the checks, leaving later tests
  // unaffected whatever the outcome.
  const LoggerPtr before = Zlog::log();
  Zlog::setLog(rec.logger);
  // With no level given, FailureLog defaults to LogLevel::error, hence the "ERROR" prefix. The
  // failure value's type follows the lambda's declared QString return, as its body only throws.
  const QString got = tryLogged({QStringLiteral("[T] read() error: ")}, QString(),
                                []() -> QString { throw std::invalid_argument("no key"); });
  Zlog::setLog(before);
  EXPECT_EQ(got, QString());
  EXPECT_EQ(rec.filter->lines, QStringList{QStringLiteral("ERROR [T] read() error: no key")});
}

}  // namespace
}  // namespace tzm
