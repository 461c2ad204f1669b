/*
 * Drives the logging front end to end and compares what reaches the log file, the in-memory list,
 * the UI port and the console with the line Zlog::formatLine gives or the text the printer
 * produces. Tests of one filter build a FileConsoleUISendLogFilter directly, often with an
 * interval of an hour so that time cannot cause a write; the others go through the Zlog factories.
 * The list, the shared logger and the current file filter belong to the whole process, so the
 * fixture clears them around each of its tests. Console text of the main thread is held for a
 * timer, so tests that wait for it must run an event loop.
 */
#include "tessamir_core/utilz/zlog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tzm {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// Reads the fields as local wall-clock time, the same zone the formatter converts back to, so the
// expected texts do not depend on the zone of the machine.
Clock::time_point localTime(int y, int mo, int d, int h, int mi, int s, int ms) {
  const QDateTime dt(QDate(y, mo, d), QTime(h, mi, s, ms));
  return Clock::time_point(std::chrono::milliseconds(dt.toMSecsSinceEpoch()));
}

// A file that cannot be opened reads as empty text, so a comparison with QString() means "nothing
// written yet" and does not tell a missing file from an empty one.
QString readFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

class ZlogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The list outlives each test, so lines left by an earlier one would spoil the counts.
    Zlog::clearLogList();
  }
  // Closing writes what is still buffered and joins the flusher while the temporary folder exists;
  // the folder goes with the fixture afterwards. Replacing the shared logger then lets go of a
  // filter whose port may refer to locals of the finished test body.
  void TearDown() override {
    QCoro::waitFor(Zlog::closeFileLogger());
    Zlog::setLog(Zlog::logOff());
    Zlog::clearLogList();
  }
  QString path(const QString& name) const { return dir.filePath(name); }

  QTemporaryDir dir;
};

TEST(ZlogLineTest, FormatsLevelTimeMessageErrorAndTrace) {
  // The 123 ms must leave no mark: a line shows whole seconds only.
  const auto t = localTime(2025, 3, 3, 14, 5, 9, 123);
  const QString head = QStringLiteral("2025-03-03 14:05:09: ");
  struct Case {
    LogLevel level;
    std::optional<QString> error;
    std::optional<QString> trace;
    QString expected;
  };
  // Covers each level tag, then the error and trace parts together, alone and absent, since the
  // two are appended independently of each other.
  const std::vector<Case> cases = {
      {LogLevel::info, {}, {}, "[INFO] " + head + "ready"},
      {LogLevel::trace, {}, {}, "[TRACE] " + head + "ready"},
      {LogLevel::debug, {}, {}, "[DEBUG] " + head + "ready"},
      {LogLevel::warning, {}, {}, "[WARNING] " + head + "ready"},
      {LogLevel::error, {}, {}, "[ERROR] " + head + "ready"},
      {LogLevel::fatal, {}, {}, "[FATAL] " + head + "ready"},
      {LogLevel::error, "boom", "#0 main",
       "[ERROR] " + head + "ready Error: boom StackTrace: #0 main"},
      {LogLevel::error, "boom", {}, "[ERROR] " + head + "ready Error: boom"},
      {LogLevel::warning, {}, "#0 main", "[WARNING] " + head + "ready StackTrace: #0 main"},
      // Given but empty still counts as given.
      {LogLevel::info, "", {}, "[INFO] " + head + "ready Error: "},
  };
  for (const Case& c : cases) {
    const LogEvent event{c.level, QStringLiteral("ready"), c.error, c.trace, t};
    EXPECT_EQ(Zlog::formatLine(event), c.expected);
  }
}

TEST(ZlogLineTest, PadsEveryFieldButTheYear) {
  // The time is floored to the second: 999 ms after 03:04:05 still prints 05, not 06. The
  // one-digit month, day, hour, minute and second each gain a leading zero.
  const LogEvent event{LogLevel::info, "x", {}, {}, localTime(2024, 1, 2, 3, 4, 5, 999)};
  EXPECT_EQ(Zlog::formatLine(event), "[INFO] 2024-01-02 03:04:05: x");
}

// Polls the file (the flusher is a thread of its own: no event loop needed).
bool fileHoldsLines(const QString& file, qsizetype lines,
                    std::chrono::milliseconds limit = 10'000ms) {
  // Uses the steady clock, so a change of the system time can neither cut the wait short nor
  // stretch it.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Counts line ends rather than text, so a line counts only once its closing '\n' is in the file.
  // More lines than asked for also end the wait.
  while (readFile(file).count('\n') < lines) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST_F(ZlogTest, ErrorAndFatalLinesReachTheFileAtOnceWithWhatWaitedBeforeThem) {
  const auto t0 = Clock::now();
  struct Case {
    LogLevel level;
    bool atOnce;
  };
  // The boundary lies between warning and error: shouldLog compares the level with
  // LogLevel::error, so the four levels below it only join the buffer.
  const Case cases[] = {
      {LogLevel::trace, false},  {LogLevel::debug, false}, {LogLevel::info, false},
      {LogLevel::warning, false}, {LogLevel::error, true},  {LogLevel::fatal, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A file of its own for each case, because the filter appends and earlier lines would
    // otherwise mix into the comparison.
    const QString file = path(QStringLiteral("flush%1.log").arg(n++));
    // An interval no test outlasts: only the level decides.
    FileConsoleUISendLogFilter filter(file, false, {}, std::chrono::hours(1));
    const LogEvent waiting{LogLevel::info, "waiting", {}, {}, t0};
    const LogEvent event{c.level, "line", {}, {}, t0};
    // Logged first so that it sits in the buffer when the second line comes. An error writes the
    // whole buffer, so both lines must appear, in this order; a lower level leaves both waiting
    // and the file empty.
    filter.shouldLog(waiting);
    filter.shouldLog(event);
    EXPECT_EQ(readFile(file), c.atOnce ? Zlog::formatLine(waiting) + "\n" +
                                             Zlog::formatLine(event) + "\n"
                                       : QString())
        << logLevelName(c.level).toStdString();
    // Closing is what brings the two lines of the lower levels into the file; for error and fatal
    // the buffer is already empty and nothing is added, so the count is 2 in each case.
    filter.close();
    EXPECT_EQ(readFile(file).count('\n'), 2) << "closing flushes what waits";
  }
}

// The last lines before a crash or a kill are the ones that explain it: none waits for a further
// line to push it out.
TEST_F(ZlogTest, ALineWithNoLineAfterItReachesTheFileWithinTheInterval) {
  const QString file = path(QStringLiteral("timed.log"));
  // Short enough for a quick test, yet long enough for the read below to come before the first
  // write is due.
  FileConsoleUISendLogFilter filter(file, false, {}, 300ms);
  const auto log = [&](const char* text) {
    filter.shouldLog(LogEvent{LogLevel::info, text, {}, {}, Clock::now()});
  };
  log("first");
  // The interval runs from the oldest waiting line: the second line finds the start time already
  // set and does not move it, so both leave in one write about 300 ms after the first.
  log("second");
  EXPECT_EQ(readFile(file), QString()) << "buffered until the interval passed";
  ASSERT_TRUE(fileHoldsLines(file, 2));
  // The timer starts again with the next line that waits.
  log("third");
  // After its write the flusher clears the start time and sleeps without a limit. The third line
  // must set the time again and wake it, or this wait would run into its ten-second limit.
  ASSERT_TRUE(fileHoldsLines(file, 3));
  EXPECT_TRUE(readFile(file).endsWith("third\n"));
}

TEST_F(ZlogTest, TheCurrentFileLoggerFlushesOnRequest) {
  const QString file = path("exit.log");
  const LoggerPtr log = Zlog::logFileConsoleUI(file);
  log->info("before the end");
  // An info line is far below the 16 KiB limit and the default interval is five seconds, so
  // nothing but the request below can have written it this early.
  EXPECT_EQ(readFile(file), QString());
  // Finds the filter through the process-wide state, not through the logger held here, so it works
  // for callers that have no logger at hand.
  Zlog::flushFileLogger();
  EXPECT_TRUE(readFile(file).endsWith("before the end\n"));
}

TEST_F(ZlogTest, FileLoggerCreatesFoldersAndAppendsAcrossRuns) {
  // Neither a nor a/b exists yet; both must be made before the file can be opened.
  const QString file = path("a/b/tzm_ui.log");
  for (const char* msg : {"first run", "second run"}) {
    const LoggerPtr log = Zlog::logFileConsoleUI(file);
    log->info(msg);
    // Ends the first run: its line is written and its file closed before the second run opens the
    // same path for appending.
    QCoro::waitFor(Zlog::closeFileLogger());
  }
  const QStringList lines = readFile(file).split('\n');
  // Two lines, each ended by '\n', split into three parts, the last one empty. A file truncated by
  // the second run would give two.
  ASSERT_EQ(lines.size(), 3) << readFile(file).toStdString();
  EXPECT_THAT(lines[0].toStdString(),
              ::testing::MatchesRegex(
                  R"(\[INFO\] [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}: first run)"));
  EXPECT_TRUE(lines[1].endsWith(": second run"));
  EXPECT_EQ(lines[2], "");
}

TEST_F(ZlogTest, LogFilesAreTheUsersAloneEvenWhenAnEarlierRunLeftThemOpen) {
  constexpr auto kUserOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  const QString fresh = path("fresh/tzm_bg.log");
  // The logger is a temporary that dies with this statement, but the process-wide state still
  // holds its filter, so the close that follows finds it and writes the line.
  Zlog::logFileConsoleUI(fresh)->info("line");
  QCoro::waitFor(Zlog::closeFileLogger());
  constexpr auto kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                           QFileDevice::ReadOther | QFileDevice::WriteOther;
  EXPECT_TRUE(QFile(fresh).permissions().testFlags(kUserOnly));
  EXPECT_FALSE(QFile(fresh).permissions() & kOthers);

  const QString old = path("tzm_ui.log");
  {
    // Plays the earlier run: a file that already exists and that the group and others may read.
    QFile f(old);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.setPermissions(kUserOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
  }
  Zlog::logFileConsoleUI(old)->info("line");
  QCoro::waitFor(Zlog::closeFileLogger());
  // The permissions given to open() apply only to a file it creates, so for an existing file this
  // depends on the separate setPermissions() call after the open.
  EXPECT_FALSE(QFile(old).permissions() & kOthers);
}

TEST_F(ZlogTest, FileLoggerFailsWhenItsFolderCannotBeMade) {
  // A regular file stands where a folder is needed, so create_directories fails. That happens
  // before a filter is built, so the current file filter stays as it was.
  QFile blocker(path("plainfile"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_THROW(Zlog::logFileConsoleUI(path("plainfile/sub/tzm_bg.log")),
               std::filesystem::filesystem_error);
}

TEST_F(ZlogTest, UnopenableFileStillFeedsListAndPort) {
  // A folder where the file should be: the open fails, the line goes on elsewhere.
  ASSERT_TRUE(QDir(dir.path()).mkdir("tzm_ui.log"));
  std::vector<QString> sent;
  const LoggerPtr log = Zlog::logFileConsoleUI(
      path("tzm_ui.log"),
      {.addToLogList = true, .sendPort = [&](const QString& line) { sent.push_back(line); }});
  // An error would normally force a write to the file. With no open file that whole branch is
  // skipped, and the list and the port still get the line.
  log->error("still here");
  ASSERT_EQ(Zlog::logList().size(), 1);
  EXPECT_TRUE(Zlog::logList()[0].endsWith(": still here"));
  ASSERT_EQ(sent.size(), 1u);
}

TEST_F(ZlogTest, ForwardsEachWrittenLineToThePort) {
  const QString file = path("tzm_bg.log");
  std::vector<QString> sent;
  const LoggerPtr log = Zlog::logFileConsoleUI(
      file, {.sendPort = [&](const QString& line) { sent.push_back(line); }});
  log->info("[PBGi] started");
  log->error("[PBGi] failed", std::runtime_error("disk full"), "#0 open");
  // The info line was written along with the error that followed it; closing makes sure that
  // nothing is left in the buffer before the file is read.
  QCoro::waitFor(Zlog::closeFileLogger());

  const QStringList fileLines = readFile(file).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_EQ(fileLines.size(), 2);
  for (size_t i = 0; i < sent.size(); ++i) {
    // The port gets the line without its '\n' and the split removes it from the file's text, so
    // the two must match exactly, time included.
    EXPECT_EQ(sent[i], fileLines[static_cast<qsizetype>(i)]);
  }
  EXPECT_TRUE(sent[1].endsWith(": [PBGi] failed Error: disk full StackTrace: #0 open"));
  EXPECT_TRUE(Zlog::logList().isEmpty()) << "addToLogList defaults to false";
}

TEST_F(ZlogTest, AFailingPortLosesTheLineForTheUiOnly) {
  const QString file = path("tzm_bg.log");
  const LoggerPtr log = Zlog::logFileConsoleUI(
      file, {.addToLogList = true,
             .sendPort = [](const QString&) { throw std::runtime_error("port closed"); }});
  // The line is put in the buffer and the list before the port is called, and the exception is
  // caught inside shouldLog, so it does not reach this call.
  log->warning("kept");
  QCoro::waitFor(Zlog::closeFileLogger());
  EXPECT_TRUE(readFile(file).endsWith(": kept\n"));
  EXPECT_EQ(Zlog::logList().size(), 1);
}

TEST_F(ZlogTest, APortThatLogsDoesNotForwardItsOwnLines) {
  const QString file = path("tzm_bg.log");
  int sent = 0;
  // The port logs through the shared logger while it is itself being called. This works because
  // shouldLog has released the file lock by then; with the lock still held, the nested line would
  // block its own thread.
  Zlog::setLog(Zlog::logFileConsoleUI(file, {.sendPort = [&](const QString&) {
                                        ++sent;
                                        Zlog::log()->warning("[PBGi] port busy");
                                      }}));
  Zlog::log()->info("[PBGi] hello");
  QCoro::waitFor(Zlog::closeFileLogger());
  // A flag kept per thread marks that a port call is running, so the nested line skips the port.
  // It still goes to the file, which therefore ends up with two lines for one forwarded.
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(readFile(file).count('\n'), 2);
}

TEST_F(ZlogTest, AfterCloseLinesReachListAndPortButNotTheFile) {
  const QString file = path("tzm_bg.log");
  int sent = 0;
  const LoggerPtr log = Zlog::logFileConsoleUI(
      file, {.addToLogList = true, .sendPort = [&](const QString&) { ++sent; }});
  log->info("before");
  QCoro::waitFor(Zlog::closeFileLogger());
  // The logger still owns its filter after the close, so logging through it remains valid; only
  // the file branch is skipped.
  log->info("after");
  QCoro::waitFor(Zlog::closeFileLogger());  // nothing current any more: a no-op

  // One line in the file, from before the close, against two in the list and two at the port.
  EXPECT_EQ(readFile(file).count('\n'), 1);
  EXPECT_EQ(Zlog::logList().size(), 2);
  EXPECT_EQ(sent, 2);
}

TEST_F(ZlogTest, ListKeepsTheNewest2000Lines) {
  // Adds "0" to "2000", which is 2001 lines, one more than the cap. Only the oldest, "0", is
  // dropped, so the list runs from "1" to "2000".
  for (int i = 0; i < 2001; ++i) Zlog::appendToLogList(QString::number(i));
  const QStringList list = Zlog::logList();
  ASSERT_EQ(list.size(), 2000);
  EXPECT_EQ(list.first(), "1");
  EXPECT_EQ(list.last(), "2000");
}

TEST_F(ZlogTest, FileLoggerFeedsTheListUnderTheSameCap) {
  const LoggerPtr log = Zlog::logFileConsoleUI(path("tzm_ui.log"), {.addToLogList = true});
  // Trace lines, the lowest level, show that the file filter lets every level through to the list.
  for (int i = 0; i < 2001; ++i) log->trace(QString::number(i));
  const QStringList list = Zlog::logList();
  ASSERT_EQ(list.size(), 2000);
  EXPECT_TRUE(list.first().endsWith(": 1"));
  EXPECT_TRUE(list.last().endsWith(": 2000"));
}

TEST_F(ZlogTest, SilentLoggersWriteNothingAnywhere) {
  // The third entry first empties the shared slot with a null logger, so that log() has to create
  // its default one; the comma expression fixes that order.
  const std::vector<std::pair<const char*, LoggerPtr>> loggers = {
      {"logNormal", Zlog::logNormal()},
      {"logOff", Zlog::logOff()},
      {"default Zlog::log", (Zlog::setLog(nullptr), Zlog::log())},
  };
  for (const auto& [name, log] : loggers) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    log->info("i");
    // Error and fatal are included because these loggers drop them too, unlike an errors-only
    // logger.
    log->error("e", "err", "trace");
    log->fatal("f");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << name;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << name;
    EXPECT_TRUE(Zlog::logList().isEmpty()) << name;
  }
}

// Components hold an errors-only logger made before any file logger exists; their error lines
// go to whatever log file the context has when they are written.
TEST_F(ZlogTest, AnErrorsOnlyLoggerWritesItsErrorLinesToTheCurrentLogFile) {
  // The filter of this logger holds no file filter. It asks the shared state for the current one
  // at each error or fatal event, which is why a file opened later is still found.
  const LoggerPtr errorsOnly = Zlog::logErrorsOnly();
  errorsOnly->error("[T] before any file");  // the console only

  const QString file = path("tzm_ui.log");
  Zlog::setLog(Zlog::logFileConsoleUI(file, {.addToLogList = true}));
  ::testing::internal::CaptureStderr();
  for (const LogLevel level : {LogLevel::trace, LogLevel::debug, LogLevel::info,
                               LogLevel::warning}) {
    // Rejected by the errors-only filter before the file filter is asked, so these lines reach
    // neither the file, the list nor the console.
    errorsOnly->log(level, "[T] dropped");
  }
  errorsOnly->error("[T] failed", "disk full");
  errorsOnly->fatal("[T] gave up");
  // At once, as the file logger's own error lines.
  const QStringList lines = readFile(file).split('\n', Qt::SkipEmptyParts);
  // No flush or close has run yet: the file filter writes errors at once even when they are handed
  // on by another filter.
  ASSERT_EQ(lines.size(), 2) << readFile(file).toStdString();
  EXPECT_TRUE(lines[0].startsWith("[ERROR] "));
  EXPECT_TRUE(lines[0].endsWith(": [T] failed Error: disk full"));
  EXPECT_TRUE(lines[1].startsWith("[FATAL] "));
  // Both outputs come from the same call of the file filter, so they agree line by line. The error
  // logged before the file existed is in neither.
  EXPECT_EQ(Zlog::logList(), lines);
  // Error and fatal text does not wait for the event loop, so the capture can end here without
  // running one.
  const std::string console = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(console.find("[T] failed"), std::string::npos) << console;
  EXPECT_EQ(console.find("[T] dropped"), std::string::npos) << console;

  QCoro::waitFor(Zlog::closeFileLogger());
  // Closing also forgot the filter, so this line goes to the console alone and the file keeps its
  // two lines.
  errorsOnly->error("[T] after the file closed");
  EXPECT_EQ(readFile(file).count('\n'), 2);
}

// A worker may be killed at any moment: a line below error level, the last one, reaches the file
// by the flush interval, with no further line and no exit path to push it.
TEST(ZlogKillTest, AWarningLineIsInTheFileWhenTheProcessIsKilledAfterTheFlushInterval) {
  // This style starts the child as a new process instead of only forking, since a fork carries
  // over just the calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test again from its start: it takes the parent's file by its name.
  static constexpr char kFileVar[] = "TZM_ZLOG_KILL_TEST_FILE";
  std::optional<QTemporaryDir> dir;
  // Only the parent finds the variable unset, so only the parent creates and later removes the
  // folder. The child inherits the variable and writes to the file the parent will read.
  if (!qEnvironmentVariableIsSet(kFileVar)) {
    dir.emplace();
    ASSERT_TRUE(dir->isValid());
    qputenv(kFileVar, dir->filePath("tzm_bg.log").toUtf8());
  }
  const QString file = qEnvironmentVariable(kFileVar);
  // The child kills itself about six seconds after its loop starts, one second past the
  // five-second interval. SIGKILL lets no exit handler run, so only the flusher thread can have
  // written the line.
  EXPECT_EXIT(
      {
        Zlog::setLog(Zlog::logFileConsoleUI(file));
        // Logged in a turn of the loop, which then runs on as a live program's would.
        QTimer::singleShot(0, [] { Zlog::log()->warning("[T] last words"); });
        QTimer::singleShot(FileConsoleUISendLogFilter::kFlushInterval + 1s,
                           [] { ::kill(::getpid(), SIGKILL); });
        QCoreApplication::exec();
      },
      ::testing::KilledBySignal(SIGKILL), "");
  // Reached by the parent only. Without it, a repeat of the test in this process would take itself
  // for the child and use a folder that is gone.
  qunsetenv(kFileVar);
  EXPECT_TRUE(readFile(file).endsWith(": [T] last words\n")) << readFile(file).toStdString();
}

// The main thread's console text is held for a moment: it leaves in the order logged, an error
// line at once behind what waits, and the rest without any further line.
TEST_F(ZlogTest, MainThreadConsoleTextLeavesInOrderWithoutAFurtherLine) {
  const LoggerPtr log = Zlog::logFileConsoleUI(path("tzm_ui.log"));
  ::testing::internal::CaptureStderr();
  log->info("[T] one");
  log->info("[T] two");
  // An error first writes out what waits and then itself, so lines one and two cannot be overtaken
  // by it.
  log->error("[T] three");
  // Held again. The error emptied the buffer but left the flush already due on the loop, and that
  // flush takes this line along.
  log->info("[T] four");
  QEventLoop loop;
  QTimer::singleShot(500ms, &loop, &QEventLoop::quit);
  // The hold ends through a timer on the main thread, so the loop has to run; its 500 ms are ten
  // times the 50 ms hold.
  loop.exec();
  const std::string err = ::testing::internal::GetCapturedStderr();
  std::size_t at = 0;
  for (const char* text : {"[T] one", "[T] two", "[T] three", "[T] four"}) {
    // Each search starts where the previous text was found, so a line that left too early is not
    // found and the order is checked as well.
    const std::size_t found = err.find(text, at);
    ASSERT_NE(found, std::string::npos) << text << " in:\n" << err;
    at = found;
  }
}

// Text of the main thread is printed straight where it waits: what leaves, with urgent lines,
// another thread's lines and a backlog beyond the hold in between, is byte for byte the printed
// lines in the order logged.
TEST_F(ZlogTest, ConsoleTextLeavesAsPrintedInTheOrderLogged) {
  // The text of 70 * 1024 characters is 71,680 bytes, above the hold limit of 65,536, so that line
  // leaves by itself without waiting for an urgent one. The others bring in multi-byte characters,
  // a line break and an empty message.
  const QStringList messages = {"[T] plain", "[T] caf\u00e9 \U0001F600", "[T] two\nlines", "",
                                QString(70 * 1024, QChar(u'w')), "[T] after the backlog"};
  for (const bool colors : {false, true}) {
    auto printer = std::make_shared<PrettyPrinter>(colors, true);
    const Logger logger(std::make_shared<DeviceLogFilter>(), printer,
                        std::make_shared<ConsoleOutputFix>());
    QByteArray expected;
    const auto log = [&](LogLevel level, const QString& message) {
      // Builds the expected bytes from the printer's list of lines, a separate route from the one
      // that prints straight into the held text.
      for (const QString& line : printer->log({level, message, {}, {}, {}})) {
        expected += line.toUtf8() + '\n';
      }
      logger.log(level, message);
    };
    ::testing::internal::CaptureStderr();
    for (const QString& message : messages) {
      // The info line waits, the error pushes it out and follows it, and the line of the other
      // thread is written directly after whatever still waits.
      log(LogLevel::info, message);
      log(LogLevel::error, message + "!");
      // Joined at once, which fixes the order of the lines and keeps two threads from appending to
      // the expected text at the same time.
      std::thread([&] { log(LogLevel::debug, "[T] other thread " + message); }).join();
    }
    QEventLoop loop;
    // Outlasts the 50 ms hold, so a flush still due happens inside the capture.
    QTimer::singleShot(200ms, &loop, &QEventLoop::quit);
    loop.exec();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(QByteArray::fromStdString(err), expected) << "colors " << colors;
  }
}

TEST_F(ZlogTest, SystemConsoleLoggerPrintsPlainLinesAndFeedsTheList) {
  const LoggerPtr log = Zlog::logSystemConsole();
  ::testing::internal::CaptureStdout();
  log->error("[DeepLink] bad link", "no code");
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The plain printer adds no level, time, frame or color and gives the error a line of its own,
  // whereas the list gets the complete formatted line.
  EXPECT_EQ(out, "[DeepLink] bad link\nno code\n");
  ASSERT_EQ(Zlog::logList().size(), 1);
  EXPECT_TRUE(Zlog::logList()[0].endsWith(": [DeepLink] bad link Error: no code"));
}

TEST_F(ZlogTest, SetLogReplacesTheSharedLogger) {
  Zlog::setLog(Zlog::logFileConsoleUI(path("tzm_ui.log"), {.addToLogList = true}));
  Zlog::log()->info("[MAIN] ready");
  ASSERT_EQ(Zlog::logList().size(), 1);
  Zlog::setLog(Zlog::logOff());
  // The filter of a logOff logger rejects the event, so the list keeps the single line logged
  // before the change.
  Zlog::log()->info("[MAIN] dropped");
  EXPECT_EQ(Zlog::logList().size(), 1);
}

TEST_F(ZlogTest, LogsSafelyFromManyThreadsAtOnce) {
  const QString file = path("tzm_bg.log");
  // The port runs on each logging thread and outside the filter's lock, so the counter needs a
  // lock of its own.
  std::mutex sentMutex;
  int sent = 0;
  Zlog::setLog(Zlog::logFileConsoleUI(file, {.addToLogList = true, .sendPort = [&](const QString&) {
                                               std::lock_guard lock(sentMutex);
                                               ++sent;
                                             }}));
  constexpr int kThreads = 8;
  constexpr int kLines = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        // Every fiftieth line is an error, 0, 50 and so on to 350: 8 per thread and 64 in all.
        // That mixes immediate writes with buffered ones from other threads.
        const auto level = i % 50 == 0 ? LogLevel::error : LogLevel::debug;
        Zlog::log()->log(level, QStringLiteral("t%1 n%2").arg(t).arg(i));
        if (i % 100 == 0) (void)Zlog::logList();
      }
    });
  }
  // All threads must end before the close, because a line logged after it would miss the file and
  // break the count of 8 * 400 = 3,200.
  for (auto& th : threads) th.join();
  QCoro::waitFor(Zlog::closeFileLogger());

  const QStringList lines = readFile(file).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), kThreads * kLines);
  // Anchored at both ends so that two lines mixed into one fail to match. The 19 characters are
  // the date and time: 10 for the date, a space and 8 for the time.
  const QRegularExpression whole(QStringLiteral(R"(^\[(DEBUG|ERROR)\] [0-9 :-]{19}: t\d n\d+$)"));
  QSet<QString> seen;
  for (const QString& line : lines) {
    ASSERT_TRUE(whole.match(line).hasMatch()) << line.toStdString();
    // Cuts the line after the ": " that ends the time, leaving for example "t3 n17", which is
    // unique to its thread and index. With 3,200 different texts no line is lost or written twice.
    seen.insert(line.mid(line.indexOf(": t") + 2));
  }
  EXPECT_EQ(seen.size(), kThreads * kLines);
  // The list stops at its cap of 2,000, while the file and the port have all 3,200 lines.
  EXPECT_EQ(Zlog::logList().size(), Zlog::kLogListCap);
  EXPECT_EQ(sent, kThreads * kLines);
}

// Log text is converted to UTF-8 straight into the buffers that write it: the bytes must be
// toUtf8()'s, lone surrogates included.
TEST(ZlogTextTest, AppendedUtf8IsWhatToUtf8Gives) {
  // The two units together encode U+1F600. Each one alone, or the two in reverse order, is not
  // valid UTF-16, and the cases below use them in those ways.
  const char16_t high = 0xd83d;
  const char16_t low = 0xde00;
  const QString cases[] = {
      QString(),
      QStringLiteral("[PMSG] plain ascii line with digits 0123456789 and ~ DEL\x7f"),
      QStringLiteral("caf\u00e9 \u2014 \u4e2d\u6587 \U0001F600 end"),
      QString(QChar(high)),                             // high at the end
      QString(QChar(high)) + QStringLiteral("a"),       // high before a non-low
      QString(QChar(low)) + QStringLiteral("a"),        // low alone
      QString(QChar(high)) + QChar(high) + QChar(low),  // a lone high, then a pair
      QString(QChar(low)) + QChar(high),                // a pair reversed
      QString(40, QChar(u'\u00fc')) + QString(40, QChar(u'x')),
      // ASCII goes in blocks of 32 units, a short rest as the last 32 reaching back: a pair
      // across a block's end, a lone high closing a text after whole blocks, a non-ASCII unit
      // just past a block or before a rest that reaches back over it.
      QString(31, QChar(u'a')) + QStringLiteral("\U0001F600") + QString(40, QChar(u'b')),
      QString(64, QChar(u'a')) + QChar(high),
      QString(32, QChar(u'a')) + QStringLiteral("\u00e9") + QString(32, QChar(u'c')),
      QStringLiteral("\u00e9") + QString(40, QChar(u'd')),
      QString(30, QChar(u'a')) + QStringLiteral("\u00e9") + QString(5, QChar(u'e')),
      QString(33, QChar(u'a')),
  };
  for (const QString& text : cases) {
    // Starts with bytes already in place, since appendUtf8 must add after them and leave them
    // unchanged.
    QByteArray out("head:");
    appendUtf8(out, text);
    EXPECT_EQ(out, "head:" + text.toUtf8()) << text.toStdString();
  }
}

// The console text of an event and the file's line, each made without a list of lines or an
// intermediate text, are byte for byte what the printed lines and the formatted line give.
TEST_F(ZlogTest, ConsoleAndFileBytesAreThoseOfTheLinesTheyStandFor) {
  // Stands in for the console and keeps the bytes, so that they can be compared without capturing
  // a stream.
  struct Recorder final : LogTextOutput {
    void outputText(const QByteArray& text, const LogEvent&) override { written += text; }
    QByteArray written;
  };
  const auto t = Clock::now();
  QStringList longTrace;
  for (int i = 0; i < 12; ++i) longTrace.append(QStringLiteral("#%1 frame").arg(i));
  const std::vector<LogEvent> events = {
      {LogLevel::debug, "[PMSG] one plain line", {}, {}, t},
      {LogLevel::trace, "[PMSG] caf\u00e9 \U0001F600", {}, {}, t},
      {LogLevel::info, "two\nlines", {}, {}, t},
      {LogLevel::warning, "ends with a break\n", {}, {}, t},
      {LogLevel::info, "", {}, {}, t},
      {LogLevel::info, QString(QChar(0xd83d)) + "lone", {}, {}, t},
      {LogLevel::debug, "with error", QStringLiteral("disk \u00fc full"), {}, t},
      {LogLevel::warning, "with trace", {}, longTrace.join('\n'), t},
      {LogLevel::error, "framed", "boom", "#0 main\n#1 start", t},
      {LogLevel::fatal, "fatal\u2014one line", {}, {}, t},
      {LogLevel::info, QString(20'000, QChar(u'w')), {}, {}, t},  // beyond the file's buffer
  };
  for (const bool colors : {false, true}) {
    for (const bool frames : {false, true}) {
      auto printer = std::make_shared<PrettyPrinter>(colors, frames);
      auto recorder = std::make_shared<Recorder>();
      const Logger logger(std::make_shared<DeviceLogFilter>(), printer, recorder);
      for (const LogEvent& e : events) {
        // The printer's lines, each in UTF-8 with a '\n', are the reference for both routes tested
        // below: the logger's own printing and output() with a ready list of lines.
        const QStringList lines = printer->log(e);
        QByteArray expected;
        for (const QString& line : lines) expected += line.toUtf8() + '\n';
        recorder->written.clear();
        logger.log(e.level, e.message, e.error, e.stackTrace);
        EXPECT_EQ(recorder->written, expected)
            << "colors " << colors << " frames " << frames << ": " << e.message.toStdString();
        recorder->written.clear();
        recorder->output(lines, e);
        EXPECT_EQ(recorder->written, expected) << "through the list of lines";
      }
    }
  }

  const QString file = path("bytes.log");
  // With an hour's interval, the lines leave the buffer only through an error or fatal event, the
  // size limit or the close, and their order must survive all three.
  FileConsoleUISendLogFilter filter(file, false, {}, std::chrono::hours(1));
  QByteArray expected;
  for (const LogEvent& e : events) {
    filter.shouldLog(e);
    // Formats the same event the filter received, so both lines show the same time.
    expected += Zlog::formatLine(e).toUtf8() + '\n';
  }
  filter.close();
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), expected);
}

// The file's line and the console text of an event share one conversion of its message: through
// a file logger, each of the file, the console, the list and the port gets what it gets alone,
// also when the port logs a line of its own in the middle of an event.
TEST_F(ZlogTest, AFileLoggersFileConsoleListAndPortGetWhatEachGetsAlone) {
  struct Recorder final : LogTextOutput {
    void outputText(const QByteArray& text, const LogEvent&) override { written += text; }
    QByteArray written;
  };
  const QString nestedMessage = QStringLiteral("from the port \u2014 nested");
  const QString logsWhileSent = QStringLiteral("[PORT] logs while sending");
  const QStringList messages = {
      "[PMSG] one plain line",
      "caf\u00e9 \U0001F600 " + QString(40, QChar(u'x')),
      "two\nlines",
      "",
      QString(QChar(0xd83d)) + "lone",
      QString(20'000, QChar(u'w')),
      logsWhileSent,
  };
  // The clock's second is no part of what is compared.
  const auto timeless = [](QString line) {
    static const QRegularExpression time(QStringLiteral(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"));
    return line.replace(time, QStringLiteral("T"));
  };
  // The port is created before the logger it has to log through, so it reaches the logger by this
  // pointer, which each round sets before anything is logged.
  const LoggerPtr* logger = nullptr;
  QStringList sent;
  auto filter = std::make_shared<FileConsoleUISendLogFilter>(
      path("shared.log"), true,
      [&](const QString& line) {
        sent.append(timeless(line));
        // Only the message that asks for it triggers a nested line. The nested message ends
        // differently, so it could not trigger another one even if it were forwarded.
        if (line.endsWith(logsWhileSent)) (*logger)->info(nestedMessage);
      },
      std::chrono::hours(1));
  // Kept across both rounds because the filter and its file are shared by them, whereas the list
  // and the forwarded lines start empty in each round.
  QByteArray fileBytes;
  for (const bool colors : {false, true}) {
    SCOPED_TRACE(colors);
    Zlog::clearLogList();
    sent.clear();
    auto printer = std::make_shared<PrettyPrinter>(colors, true);
    auto recorder = std::make_shared<Recorder>();
    const LoggerPtr colored = std::make_shared<const Logger>(filter, printer, recorder);
    logger = &colored;
    QByteArray console;
    QStringList lines;
    QStringList forwarded;
    // Records what an ordinary event should add to the list, the file and the console; forwarded
    // lines are tracked apart because a nested line does not reach the port.
    const auto expect = [&](const LogEvent& event) {
      lines.append(timeless(Zlog::formatLine(event)));
      fileBytes += Zlog::formatLine(event).toUtf8() + '\n';
      for (const QString& line : printer->log(event)) console += line.toUtf8() + '\n';
    };
    for (const LogLevel level : {LogLevel::debug, LogLevel::error}) {
      for (const QString& message : messages) {
        const LogEvent event{level, message, {}, {}, Clock::now()};
        forwarded.append(timeless(Zlog::formatLine(event)));
        // The port is called, and logs, before the event is printed.
        if (message == logsWhileSent) {
          // For the outer event, the file and the list take the line before the port is called,
          // but the console prints only after the filter returns. The expected order is therefore
          // outer then nested in the file and list, and nested then outer on the console.
          lines.append(timeless(Zlog::formatLine(event)));
          fileBytes += Zlog::formatLine(event).toUtf8() + '\n';
          QByteArray printed;
          for (const QString& line : printer->log(event)) printed += line.toUtf8() + '\n';
          expect({LogLevel::info, nestedMessage, {}, {}, event.time});
          console += printed;
        } else {
          expect(event);
        }
        colored->log(level, message);
      }
    }
    EXPECT_EQ(recorder->written, console);
    QStringList listed = Zlog::logList();
    for (QString& line : listed) line = timeless(line);
    EXPECT_EQ(listed, lines);
    EXPECT_EQ(sent, forwarded) << "the nested line is not forwarded";
  }
  filter->close();
  // The times are replaced throughout the file's text, so a second that passes between logging a
  // line and building its expected form makes no difference.
  EXPECT_EQ(timeless(readFile(path("shared.log"))), timeless(QString::fromUtf8(fileBytes)));
}

// A copy of an event converts its own message, which may have been changed since.
TEST(ZlogTextTest, ACopiedEventConvertsItsOwnMessage) {
  const LogEvent event{LogLevel::info, "caf\u00e9", {}, {}, Clock::now()};
  // Asked for before the copy is made, so that a conversion carried over from the original would
  // show up in the copy as the wrong bytes.
  EXPECT_EQ(event.messageUtf8(), QByteArray("caf\xc3\xa9"));
  LogEvent copy = event;
  copy.message = QStringLiteral("other");
  EXPECT_EQ(copy.messageUtf8(), QByteArray("other"));
  // Assigns over an event that has already converted "other"; those bytes must not outlive the
  // assignment.
  copy = event;
  EXPECT_EQ(copy.messageUtf8(), QByteArray("caf\xc3\xa9"));
}

TEST(ZlogFingerprintTest, IsTheFirstEightBytesOfSha256InLowercaseHex) {
  // SHA-256("abc") = ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad
  EXPECT_EQ(Zlog::fingerprint("abc"), "ba7816bf8f01cfea");
  // The char pointer, byte array and text overloads have to agree, since the first and the last
  // are turned into UTF-8 bytes and hashed by the byte array one.
  EXPECT_EQ(Zlog::fingerprint(QByteArrayLiteral("abc")), "ba7816bf8f01cfea");
  // A null text becomes an empty byte array and is hashed like any other input, so it yields 16
  // digits and not an empty fingerprint.
  EXPECT_EQ(Zlog::fingerprint(QString()),
            "e3b0c44298fc1c14");  // SHA-256 of nothing
}

}  // namespace
}  // namespace tzm
