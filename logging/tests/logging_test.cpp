// Tests of the log writer against real files, shared memory, threads and a second process.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "wek/logging/logging.h"
#include "wek/platform/clock.h"
#include "wek/platform/event.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"

namespace fs = std::filesystem;
using wek::testsupport::IsolatedEnvironment;
using wek::testsupport::read_text;

namespace {

// Splits a log into its lines (without CR LF).
std::vector<std::string> lines_of(const std::string& text) {
  // Text ending in CR LF gives no empty last element, and a last piece without CR LF is still
  // kept: "a\r\nb" gives {"a", "b"}, "a\r\n" gives {"a"}, and "" gives {}.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search resumes one past each hit, so overlapping hits count: "aa" in "aaa" counts 2.
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// Waits until `text` is in the log; the writer thread works on its own time.
::testing::AssertionResult log_gets(const std::function<std::string()>& log_text,
                                    const std::string& text) {
  // Polls until the text shows up. On failure the message shows the last 200 bytes of the log as
  // it then stood.
  return wek::testsupport::eventually(
      [&] { return log_text().find(text) != std::string::npos; }, "\"" + text + "\" in the log",
      [&] {
        const std::string now = log_text();
        return "a log of " + std::to_string(now.size()) + " bytes ending \"" +
               now.substr(now.size() > 200 ? now.size() - 200 : 0) + "\"";
      });
}

// The log's name, then an underscore and a date-and-time stamp down to milliseconds, which is the
// shape of a rotation file's name.
const std::regex kRotationName(R"(.*_\d{4}-\d{2}-\d{2}_\d{2}_\d{2}_\d{2}_\d{3}\.log)");

class LoggingTest : public ::testing::Test {
 protected:
  // Every test runs in one process, and the library keeps its settings in globals, so each test
  // first resets them. Those values are the defaults ParamCase assumes: flushlines 2000, filelen
  // 0x400000 and the thread switch 1.
  void SetUp() override {
    static int counter = 0;
    // Unique per test and per test process: shared-memory names never collide.
    module_ = "logtest_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    set_log_bits(1);
    log_flushlines = 2000;
    log_filelen = 0x400000;
    log_thread_enable = 1;
    log_folder_override[0] = '\0';
    log_version_line[0] = '\0';
    log_description_line[0] = '\0';
  }
  // Ends the log after each test, so the next one starts with no shared block.
  void TearDown() override { exit_logging(); }

  fs::path log_path() const { return env_.wek_folder() / (module_ + ".log"); }
  // The library writes only into a log file that already exists, so tests that expect output
  // create it first.
  void create_log(const std::string& content = {}) {
    fs::create_directories(env_.wek_folder());
    std::ofstream(log_path(), std::ios::binary) << content;
  }
  std::string log_text() const { return read_text(log_path()); }
  fs::path write_params(const std::string& text) {
    // The parameter file sits at the root, outside the wek folder, so directory scans of that
    // folder never see it.
    auto path = env_.root() / "params.ini";
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::vector<fs::path> rotated_files() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(env_.wek_folder()))
      if (std::regex_match(entry.path().filename().string(), kRotationName))
        found.push_back(entry.path());
    return found;
  }

  IsolatedEnvironment env_;
  std::string module_;
};

// ---- Parameter scan -------------------------------------------------------------------

struct ParamCase {
  const char* name;
  std::string text;
  std::uint32_t bits;  // log_bits after the scan (starts at 0x77)
  std::uint32_t thread = 1;
  std::uint32_t flushlines = 2000;
  std::uint32_t filelen = 0x400000;
};
void PrintTo(const ParamCase& c, std::ostream* os) { *os << c.name; }

class ParamScanTest : public LoggingTest, public ::testing::WithParamInterface<ParamCase> {};

// get_logparam returns 0 once the file has been read. Each case gives the four values the scan
// must leave behind.
TEST_P(ParamScanTest, ReadsKeys) {
  const ParamCase& c = GetParam();
  set_log_bits(0x77);
  EXPECT_EQ(get_logparam(write_params(c.text).c_str()), 0u);
  EXPECT_EQ(log_bits.load(), c.bits);
  EXPECT_EQ(log_thread_enable, c.thread);
  EXPECT_EQ(log_flushlines, c.flushlines);
  EXPECT_EQ(log_filelen, c.filelen);
}

// The cases pin down the scan. Keys match in any case and may end a longer word. A blank before
// '=' makes the line ignored. A value stops at the first non-digit or at "//". The first decimal
// LOGGING is kept, but a later hex one still wins. A NUL ends the scan. "-1" wraps to 0xFFFFFFFF.
// A last line without a newline is still read.
INSTANTIATE_TEST_SUITE_P(
    Files, ParamScanTest,
    ::testing::Values(
        ParamCase{"hex", "LOGGING=0x1F\r\n", 0x1F},
        ParamCase{"hex_lower_case_key", "logging=0x1f\r\n", 0x1F},
        ParamCase{"decimal", "LOGGING=3\n", 3},
        ParamCase{"blanks_around_sign", "LOGGING = 3\r\n", 0x77},
        ParamCase{"blank_after_sign", "LOGGING= 3x\r\n", 3},
        ParamCase{"comment_after_value", "LOGGING=3 // three\r\n", 3},
        ParamCase{"comment_inside_value", "LOGGING=0x1F//0x20\r\n", 0x1F},
        ParamCase{"comment_line", "//LOGGING=7\r\n", 0x77},
        ParamCase{"comment_line_then_key", "// LOGGING=7\r\nLOGGING=2\r\n", 2},
        ParamCase{"hex_wins_further_down", "LOGGING=5\r\nOTHER=1\r\nLOGGING=0x10\r\n", 0x10},
        ParamCase{"first_decimal_wins", "LOGGING=5\r\nLOGGING=6\r\n", 5},
        ParamCase{"nul_ends_scan", std::string("LOGGING=5\r\n\0LOGGING=0x10\r\n", 27), 5},
        ParamCase{"longer_word_matches", "MYLOGGING=9\r\n", 9},
        ParamCase{"negative_decimal", "LOGGING=-1\r\n", 0xFFFFFFFF},
        ParamCase{"no_digits", "LOGGING=abc\r\n", 0x77},
        ParamCase{"no_keys", "[Section]\r\nOther=1\r\n", 0x77},
        ParamCase{"ini_with_all_keys",
                  "\xEF\xBB\xBF[Log]\r\nLOGGING=0x3\r\nLOGTHREAD=0\r\nFLUSHLINES=100\r\n"
                  "LogFileLen=0x1000\r\n",
                  3, 0, 100, 0x1000},
        ParamCase{"last_line_without_end", "FLUSHLINES=0x40", 0x77, 1, 0x40}),
    [](const auto& info) { return std::string(info.param.name); });

struct PathCase {
  const char* name;
  std::string text;
  std::string expected;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class LogFilePathTest : public LoggingTest, public ::testing::WithParamInterface<PathCase> {};

// log_folder_override is preset to "/previous" so that a case can tell whether the key left it
// alone.
TEST_P(LogFilePathTest, KeepsTheValuesCase) {
  const PathCase& c = GetParam();
  std::strcpy(log_folder_override, "/previous");
  EXPECT_EQ(get_logparam(write_params(c.text).c_str()), 0u);
  EXPECT_EQ(std::string(log_folder_override), c.expected);
}

// "/" plus 258 characters is 259 and is kept, while "/" plus 259 is 260 and empties the value, as
// does an empty value. Blanks and tabs around the path are trimmed and its case is kept.
INSTANTIATE_TEST_SUITE_P(
    Files, LogFilePathTest,
    ::testing::Values(
        PathCase{"mixed_case_trimmed", "LogFilePath=  /Tmp/Mixed Case/Logs \t\r\nLOGGING=1\r\n",
                 "/Tmp/Mixed Case/Logs"},
        PathCase{"comment_after_value", "LOGFILEPATH=/Data/Logs // where\r\n", "/Data/Logs"},
        PathCase{"empty_keeps_base_folder", "LOGFILEPATH=\r\n", ""},
        PathCase{"too_long_keeps_base_folder", "LOGFILEPATH=/" + std::string(259, 'a') + "\r\n", ""},
        PathCase{"longest_kept", "LOGFILEPATH=/" + std::string(258, 'b') + "\n",
                 "/" + std::string(258, 'b')},
        PathCase{"absent_leaves_value", "LOGGING=1\r\n", "/previous"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoggingTest, UnreadableParameterFileKeepsDefaults) {
  // A missing file and a folder both fail the read.
  EXPECT_EQ(get_logparam((env_.root() / "missing.ini").c_str()), LOG_PARAM_READ_FAILED);
  EXPECT_EQ(get_logparam(env_.root().c_str()), LOG_PARAM_READ_FAILED);  // a folder
  // Failed reads leave the values SetUp gave.
  EXPECT_EQ(log_bits.load(), 1u);
  EXPECT_EQ(log_flushlines, 2000u);
}

TEST_F(LoggingTest, LogFilePathOverrideNamesTheFolderOfTheLog) {
  const fs::path folder = env_.root() / "Mixed" / "LogFolder";
  fs::create_directories(folder);
  // The log file must already exist in the override folder for anything to be written there.
  std::ofstream(folder / (module_ + ".log")).flush();
  ASSERT_EQ(get_logparam(write_params("LOGFILEPATH=" + folder.string() + "\r\n").c_str()), 0u);
  set_log_bits(LOG_FLAG_INFO);
  init_logging(module_.c_str());
  log_printf(LOG_FLAG_INFO, 0, "into the override folder");
  EXPECT_EQ(std::string(gl_LogGlobalPar->log_path), (folder / (module_ + ".log")).string());
  EXPECT_THAT(read_text(folder / (module_ + ".log")), ::testing::HasSubstr("into the override folder\r\n"));
  // Nothing goes to the default folder once the override names another.
  EXPECT_FALSE(fs::exists(log_path()));
}

TEST_F(LoggingTest, FormatMaxPathReportsTextThatDoesNotFit) {
  char destination[LOG_MAX_PATH];
  // The result is the length written: "/var/lib/wek" plus "/" plus "mod.log" comes to 20.
  EXPECT_EQ(format_max_path(destination, "%s/%s.log", "/var/lib/wek", "mod"), 20);
  EXPECT_STREQ(destination, "/var/lib/wek/mod.log");
  const std::string fits(259, 'x'), too_long(260, 'x');
  EXPECT_EQ(format_max_path(destination, "%s", fits.c_str()), 259);
  // 260 characters do not fit, so the call returns -1; the destination still holds the first 259
  // of them.
  EXPECT_EQ(format_max_path(destination, "%s", too_long.c_str()), -1);
  EXPECT_EQ(std::strlen(destination), 259u);
}

// ---- Shared block and header ---------------------------------------------------------------

TEST_F(LoggingTest, CreatorFillsTheSharedBlock) {
  // The first process to call init_logging creates the shared block and fills it in.
  init_logging(module_.c_str());
  ASSERT_NE(gl_LogGlobalPar, nullptr);
  EXPECT_EQ(lplogAddrMem, static_cast<void*>(gl_LogGlobalPar));
  EXPECT_EQ(gl_LogGlobalPar->Log_Opened, 1u);
  EXPECT_EQ(std::string(gl_LogGlobalPar->module), module_);
  EXPECT_EQ(std::string(gl_LogGlobalPar->base_folder), env_.wek_folder().string());
  EXPECT_EQ(std::string(gl_LogGlobalPar->log_path), log_path().string());
  // The time of the previous line is set at start, so the first interval has a reference point.
  EXPECT_GT(gl_LogGlobalPar->previous_line, 0);
  EXPECT_TRUE(fs::is_directory(env_.wek_folder()));
}

TEST_F(LoggingTest, StartBlockAndHeader) {
  // Earlier text stays in place, and the start block is appended after it.
  create_log("earlier text\r\n");
  set_log_version("tq5_module", "2,0,1,7", "Test product", "Jan  5 2026");
  init_logging(module_.c_str());
  const std::string text = log_text();
  const std::regex start(
      "^earlier text\r\n\r\nLogfile: " + log_path().string() +
      "\r\nLogging started at \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}  process_id 0x[0-9a-f]+\r\n\r\n"
      "Log library Version: 1,1,0,20 created [A-Z][a-z]{2} [ 1-3]\\d \\d{4}\r\n"
      "tq5_module Version: 2,0,1,7 created Jan  5 2026\r\n"
      "Description: Test product\r\n\r\n$");
  EXPECT_TRUE(std::regex_match(text, start)) << text;
  // copylen follows the bytes in the file, so it equals the file's size right after the start.
  EXPECT_EQ(gl_LogGlobalPar->copylen, text.size());
  // The file is under log_filelen, so nothing is rotated.
  EXPECT_TRUE(rotated_files().empty());
}

TEST_F(LoggingTest, HeaderLeavesOutWhatWasNotGiven) {
  create_log();
  // With an empty version and description, the module's version line and the Description line are
  // left out. That leaves the library line and then two blank lines.
  set_log_version("tq5_module", "", "", "Jan  5 2026");  // no version, no description
  init_logging(module_.c_str());
  EXPECT_THAT(log_text(), ::testing::EndsWith(
                              "Log library Version: 1,1,0,20 created " __DATE__ "\r\n\r\n\r\n"));
}

TEST_F(LoggingTest, TraceLinesReportTheSettings) {
  create_log();
  set_log_bits(LOG_FLAG_INFO);
  log_flushlines = 123;
  init_logging(module_.c_str());
  // The start traces each setting, in this order; 0x400000 prints as 4194304.
  EXPECT_THAT(log_text(), ::testing::HasSubstr("log_bits set to 0x2\r\nlog_flushlines set to 123\r\n"
                                               "log_filelen set to 4194304\r\n"
                                               "log_thread_enable set to 1\r\n\r\n"));
}

// ---- Nothing without a log file ---------------------------------------------------------------

TEST_F(LoggingTest, NothingIsCreatedWithoutALogFile) {
  // No log file is created here, so init only makes the folder. The echo flag still reaches
  // standard output, and a line without it goes nowhere.
  set_log_bits(0xFFFFFFFF);
  init_logging(module_.c_str());
  init_logthread(0);
  ::testing::internal::CaptureStdout();
  log_printf(LOG_FLAG_INFO | LOG_FLAG_ECHO, 7, "echo only %d", 5);
  log_printf(LOG_FLAG_INFO, 7, "nowhere");
  log_printf(LOG_FLAG_ECHO, 0, "ignored text");  // the echo flag alone: a bare newline
  // Standard output is buffered, so it is flushed before the capture ends.
  std::fflush(stdout);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, ::testing::HasSubstr("echo only 5\n"));
  EXPECT_THAT(out, ::testing::Not(::testing::HasSubstr("nowhere")));
  // The echo flag alone prints a bare newline after "echo only 5\n".
  EXPECT_THAT(out, ::testing::EndsWith("5\n\n"));
  exit_logthread_t(500);
  exit_logging();
  EXPECT_TRUE(fs::is_directory(env_.wek_folder()));
  // After exit_logging the folder is still empty: no log, no rotation file.
  EXPECT_TRUE(fs::is_empty(env_.wek_folder()));
}

TEST_F(LoggingTest, BeforeInitNothingIsWrittenToAFile) {
  create_log();
  set_log_bits(0xFFFFFFFF);
  // Without init_logging, even an existing file stays untouched.
  log_printf(LOG_FLAG_INFO, 0, "too early");
  EXPECT_EQ(log_text(), "");
}

// ---- Line building --------------------------------------------------------------------------

struct LengthCase {
  std::size_t message;
  std::size_t line;
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.message << " -> " << c.line; }

class LineLimitTest : public LoggingTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(LineLimitTest, LineFitsInThousandBytes) {
  create_log();
  init_logging(module_.c_str());
  // Bits are set after init so that no start trace lines follow; the two lines are the last in the
  // file.
  set_log_bits(LOG_FLAG_INFO);
  const std::string message(GetParam().message, 'x');
  log_printf(LOG_FLAG_INFO, 0, "%s", message.c_str());
  // "next" shows that the shortened line still ended with CR LF and did not run into the following
  // line.
  log_printf(LOG_FLAG_INFO, 0, "next");
  const auto lines = lines_of(log_text());
  ASSERT_GE(lines.size(), 2u);
  // The cases show that a line never exceeds 996 characters before its CR LF. 996 is kept whole,
  // 999 loses three, and 1000 and 5000 both come out at 996.
  EXPECT_EQ(lines[lines.size() - 2], std::string(GetParam().line, 'x'));
  EXPECT_EQ(lines.back(), "next");
}

// Prefixes and message that reach 997 characters lose their last three.
INSTANTIATE_TEST_SUITE_P(Lengths, LineLimitTest,
                         ::testing::Values(LengthCase{0, 0}, LengthCase{996, 996},
                                           LengthCase{997, 994}, LengthCase{999, 996},
                                           LengthCase{1000, 996}, LengthCase{5000, 996}),
                         [](const auto& info) { return "message_" + std::to_string(info.param.message); });

TEST_F(LoggingTest, PrefixesCountAgainstTheLineLimit) {
  create_log();
  init_logging(module_.c_str());
  // All bits on: every prefix plus "ERROR: " take up part of the 996.
  set_log_bits(0xFFFFFFFF);
  const std::string message(3000, 'y');
  log_printf(LOG_FLAG_ERROR, 0xBEEF, "%s", message.c_str());
  bool found = false;
  for (const auto& line : lines_of(log_text())) {
    if (line.find("ERROR: y") == std::string::npos) continue;
    found = true;
    // The cut falls in the message, so the line still ends with one of its 'y'.
    EXPECT_EQ(line.size(), 996u);
    EXPECT_EQ(line.back(), 'y');
  }
  EXPECT_TRUE(found);
}

struct PrefixCase {
  const char* name;
  std::uint32_t bits;
  std::uint32_t flags;
  const char* pattern;  // the whole line; empty = no line
};
void PrintTo(const PrefixCase& c, std::ostream* os) { *os << c.name; }

class PrefixTest : public LoggingTest, public ::testing::WithParamInterface<PrefixCase> {};

// Only the bytes added after init count, so the start block plays no part.
TEST_P(PrefixTest, LogBitsSelectPrefixes) {
  const PrefixCase& c = GetParam();
  create_log();
  init_logging(module_.c_str());
  const std::size_t before = log_text().size();
  set_log_bits(c.bits);
  log_printf(c.flags, 0x12345, "message %d", 42);
  set_log_bits(0);
  const std::string added = log_text().substr(before);
  if (c.pattern[0] == '\0') {
    EXPECT_EQ(added, "");
    return;
  }
  const auto lines = lines_of(added);
  ASSERT_EQ(lines.size(), 1u) << added;
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(c.pattern))) << lines[0];
  EXPECT_THAT(added, ::testing::EndsWith("\r\n"));
}

// The handle prefix prints the low 16 bits: 0x12345 shows as 0x2345. Prefixes come in the order
// time, interval, handle, thread, processor, priority, and "ERROR: " after them. Flags 0 and 1
// both mean error. A line passes only when its flag bit is set in log_bits.
INSTANTIATE_TEST_SUITE_P(
    Bits, PrefixTest,
    ::testing::Values(
        PrefixCase{"none", 0x2, 0x2, "message 42"},
        PrefixCase{"time", 0x1002, 0x2, R"(\d{2}:\d{2}:\d{2}\.\d{3} message 42)"},
        PrefixCase{"interval", 0x2002, 0x2, R"( *\d{1,6}\.\d{3}ms message 42)"},
        PrefixCase{"handle", 0x802, 0x2, "0x2345 message 42"},
        PrefixCase{"thread", 0x4002, 0x2, "0x[0-9a-f]{4,} message 42"},
        PrefixCase{"processor", 0x8002, 0x2, R"(\d{2,} message 42)"},
        PrefixCase{"priority", 0x200002, 0x2, R"(0x[0-9a-f]{4}\+-?\d{2} message 42)"},
        PrefixCase{"all_in_order", 0x20F803, 0x2,
                   R"(\d{2}:\d{2}:\d{2}\.\d{3} +\d+\.\d{3}ms 0x2345 0x[0-9a-f]{4,} \d{2,} )"
                   R"(0x[0-9a-f]{4}\+-?\d{2} message 42)"},
        PrefixCase{"flag_zero_is_error", 0x1, 0x0, "ERROR: message 42"},
        PrefixCase{"flag_one_is_error", 0x1, 0x1, "ERROR: message 42"},
        PrefixCase{"error_with_info", 0x3, 0x3, "ERROR: message 42"},
        PrefixCase{"error_after_prefixes", 0x801, 0x1, "0x2345 ERROR: message 42"},
        PrefixCase{"info_filtered_out", 0x1, 0x2, ""},
        PrefixCase{"error_filtered_out", 0x2, 0x0, ""},
        PrefixCase{"component_bit_passes", 0x40000, 0x40000, "message 42"},
        PrefixCase{"trace_filtered_out", 0x2, 0x100000, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoggingTest, IntervalIsMeasuredFromThePreviousLine) {
  create_log();
  init_logging(module_.c_str());
  set_log_bits(0x2002);
  log_printf(LOG_FLAG_INFO, 0, "first");
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  log_printf(LOG_FLAG_INFO, 0, "second");
  const auto lines = lines_of(log_text());
  std::smatch m;
  const std::string last = lines.back();
  ASSERT_TRUE(std::regex_match(last, m, std::regex(R"( *(\d+)\.(\d{3})ms second)"))) << last;
  // The interval is whole milliseconds, so 30 ms of sleep must print at least 30.
  EXPECT_GE(std::stoi(m[1]), 30);  // a lower bound only: sleeping may take longer
}

// After an idle gap of any length the interval is still the gap: whole milliseconds modulo
// 1000000 and the thousandths.
struct GapCase {
  const char* name;
  std::int64_t gap_ms;
};
void PrintTo(const GapCase& c, std::ostream* os) { *os << c.name; }

class IntervalGapTest : public LoggingTest, public ::testing::WithParamInterface<GapCase> {};

// Moving previous_line back by the gap's ticks stands in for an idle wait of that length.
TEST_P(IntervalGapTest, PrintsTheGapModuloAMillionMilliseconds) {
  create_log();
  init_logging(module_.c_str());
  set_log_bits(LOG_FLAG_INFO | LOG_PREFIX_INTERVAL);
  constexpr std::int64_t kTicksPerMs = wek::platform::kPerformanceFrequency / 1000;
  const std::int64_t before = wek::platform::performance_counter();
  // Example: a gap of 9360000 ms is 9360000000 thousandths; modulo 1000000000 that is 360000000,
  // which prints as 360000.000ms.
  gl_LogGlobalPar->previous_line = before - GetParam().gap_ms * kTicksPerMs;
  log_printf(LOG_FLAG_INFO, 0, "after the gap");
  const std::int64_t after = wek::platform::performance_counter();

  const std::string last = lines_of(log_text()).back();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(last, m, std::regex(R"( *(\d{1,6})\.(\d{3})ms after the gap)")))
      << last;
  // Thousandths of a millisecond, modulo 1000000 ms; the line came between before and after.
  constexpr std::int64_t kWrap = 1'000'000'000;
  // The printed value in thousandths of a millisecond: "360000.000" gives 360000000.
  const std::int64_t printed = std::stoll(m[1]) * 1000 + std::stoll(m[2]);
  const std::int64_t lowest = GetParam().gap_ms * 1000 % kWrap;
  // Ticks between the two counter reads, in thousandths of a millisecond: the most the real gap
  // can exceed the set one.
  const std::int64_t spread = (after - before) * 1000 / kTicksPerMs;
  // Adding kWrap before the modulo keeps the difference non-negative even when the printed value
  // wrapped past a million milliseconds.
  EXPECT_LE((printed - lowest + kWrap) % kWrap, spread) << last;
}

INSTANTIATE_TEST_SUITE_P(
    Gaps, IntervalGapTest,
    ::testing::Values(GapCase{"one_second", 1000},
                      GapCase{"two_point_six_hours", 9'360'000},  // 360000.000ms
                      GapCase{"thirty_days", 30LL * 24 * 3600 * 1000},
                      GapCase{"ten_years", 3650LL * 24 * 3600 * 1000}),
    [](const auto& info) { return std::string(info.param.name); });

// 4 threads times 250 lines give 1000 lines, all of them whole.
TEST_F(LoggingTest, ThreadsWriteWholeLinesAndCountEveryByte) {
  create_log();
  init_logging(module_.c_str());
  set_log_bits(LOG_FLAG_INFO);
  std::vector<wek::testsupport::BoundedThread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back("thread " + std::to_string(t) + "'s lines", [t] {
      for (int i = 0; i < 250; ++i) log_printf(LOG_FLAG_INFO, 0, "thread %d line %03d end", t, i);
    });
  for (auto& th : threads) th.join();
  const std::string text = log_text();
  // A lost or doubled count of any write would leave copylen apart from the file's size.
  EXPECT_EQ(gl_LogGlobalPar->copylen, text.size());
  std::size_t count = 0;
  const std::regex line_re(R"(thread \d line \d{3} end)");
  for (const auto& line : lines_of(text))
    if (line.rfind("thread ", 0) == 0) {
      ++count;
      EXPECT_TRUE(std::regex_match(line, line_re)) << line;
    }
  EXPECT_EQ(count, 1000u);
}

// ---- Rotation ---------------------------------------------------------------------------------

TEST_F(LoggingTest, OversizedLogIsRotatedAtStart) {
  // 5000 bytes are over the 4096 limit, so the start moves the old text into a rotation file.
  const std::string old(5000, 'o');
  create_log(old);
  log_filelen = 4096;
  init_logging(module_.c_str());
  const auto rotated = rotated_files();
  ASSERT_EQ(rotated.size(), 1u);
  EXPECT_EQ(rotated[0].parent_path(), env_.wek_folder());
  EXPECT_EQ(rotated[0].filename().string().rfind(module_ + "_", 0), 0u);
  EXPECT_EQ(read_text(rotated[0]), old);
  const std::string text = log_text();
  // The new log starts with the start block at offset 0 and keeps none of the old text.
  EXPECT_EQ(text.rfind("\r\nLogfile: " + log_path().string() + "\r\nLogging started at ", 0), 0u);
  EXPECT_EQ(gl_LogGlobalPar->copylen, text.size());
}

TEST_F(LoggingTest, LogWithinTheLimitIsKeptAtStart) {
  // Exactly at the limit counts as within it: 4096 bytes of 4096 are kept.
  create_log(std::string(4096, 'o'));
  log_filelen = 4096;
  init_logging(module_.c_str());
  EXPECT_TRUE(rotated_files().empty());
  EXPECT_EQ(log_text().rfind(std::string(4096, 'o') + "\r\nLogfile: ", 0), 0u);
}

TEST_F(LoggingTest, WriterThreadRotatesBySize) {
  create_log();
  set_log_version("tq5_module", "1,0", "Rotating", "Feb 10 2026");
  log_filelen = 2000;
  init_logging(module_.c_str());
  set_log_bits(LOG_FLAG_INFO);
  init_logthread(0);
  for (int i = 0; i < 100; ++i) log_printf(LOG_FLAG_INFO, 0, "line %03d of the log", i);
  // The writer thread rotates on its own time, so the test waits until the continued log shows.
  ASSERT_TRUE(log_gets([&] { return log_text(); }, "logfile continued at"));
  exit_logthread_t(500);  // the rotation is complete once the thread has ended
  const auto rotated = rotated_files();
  // The first rotation file holds the original start block and the earliest lines.
  const std::string first = read_text(rotated[0]);
  EXPECT_THAT(first, ::testing::HasSubstr("\r\nLogfile: "));
  EXPECT_THAT(first, ::testing::HasSubstr("line 000 of the log\r\n"));
  // The continued log begins with its path, the continuation time and the header again, then
  // nothing but lines.
  const std::regex continued(
      "^" + log_path().string() +
      "\r\nlogfile continued at \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}\r\n\r\n"
      "Log library Version: 1,1,0,20 created [^\r]+\r\n"
      "tq5_module Version: 1,0 created Feb 10 2026\r\nDescription: Rotating\r\n\r\n"
      "(line \\d{3} of the log\r\n)*$");
  const std::string text = log_text();
  EXPECT_TRUE(std::regex_match(text, continued)) << text;
  // No line went missing between the two files.
  for (int i = 0; i < 100; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "line %03d of the log\r\n", i);
    std::size_t n = 0;
    // Every rotation file is searched, as a long run may rotate more than once.
    for (const auto& f : rotated_files()) n += count_of(read_text(f), line);
    EXPECT_EQ(n + count_of(text, line), 1u) << line;
  }
}

// ---- Full disk -------------------------------------------------------------------------------

// A limit on the size of files this process writes, as a full disk shows itself to the
// writer: a write stops short where the limit is, the next one fails (EFBIG instead of
// ENOSPC, and no signal with SIGXFSZ ignored).
class FileSizeLimit {
 public:
  FileSizeLimit() {
    // SIGXFSZ is ignored, so a write past the limit fails instead of ending the process.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
  }
  ~FileSizeLimit() {
    lift();
    std::signal(SIGXFSZ, old_handler_);
  }
  void set(std::uintmax_t bytes) {
    // Only the soft limit changes; the hard limit stays as it was saved.
    rlimit limit = old_;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  // Restores the limit saved in the constructor, so the log can grow again.
  void lift() { setrlimit(RLIMIT_FSIZE, &old_); }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = SIG_DFL;
};

TEST_F(LoggingTest, FullDiskWritesWholeLinesAndCountsOnlyThem) {
  create_log();
  init_logging(module_.c_str());
  set_log_bits(LOG_FLAG_INFO);
  FileSizeLimit full;
  // Example: 30 bytes are left. "fits in what is left\r\n" takes 22, leaving 8, and the next line
  // needs 30, so its write stops short.
  full.set(fs::file_size(log_path()) + 30);
  const std::uint32_t lines_before = gl_LogGlobalPar->lines;
  log_printf(LOG_FLAG_INFO, 0, "fits in what is left");
  log_printf(LOG_FLAG_INFO, 0, "does not fit in what is left");
  log_printf(LOG_FLAG_INFO, 0, "nor does this one");
  // No piece of the short write stays in the file, and the failed third line adds nothing.
  EXPECT_THAT(log_text(), ::testing::EndsWith("\r\nfits in what is left\r\n"));
  EXPECT_EQ(gl_LogGlobalPar->copylen, fs::file_size(log_path()));
  // Only the one whole line is counted.
  EXPECT_EQ(gl_LogGlobalPar->lines, lines_before + 1);

  full.lift();  // space again
  // Once the limit is lifted, the next line lands right after the last whole one.
  log_printf(LOG_FLAG_INFO, 0, "written once there is space");
  EXPECT_THAT(log_text(),
              ::testing::EndsWith("\r\nfits in what is left\r\nwritten once there is space\r\n"));
  EXPECT_EQ(gl_LogGlobalPar->copylen, fs::file_size(log_path()));
  EXPECT_EQ(gl_LogGlobalPar->lines, lines_before + 2);
}

// With the disk full, lines that are not written do not push the log towards rotation, and a
// rotation whose copy fails leaves no rotation file and the log as it was.
TEST_F(LoggingTest, FullDiskNeitherRotatesNorLeavesPartialCopies) {
  create_log();
  log_filelen = 4096;
  init_logging(module_.c_str());
  set_log_bits(LOG_FLAG_INFO);
  init_logthread(0);
  for (int i = 0; i < 20; ++i) log_printf(LOG_FLAG_INFO, 0, "line %02d before the disk filled", i);
  const std::string before = log_text();
  // The 20 lines keep the log under 4096 bytes, so nothing has rotated yet.
  ASSERT_LT(before.size(), log_filelen);

  FileSizeLimit full;
  full.set(before.size() / 2);  // not even a copy of the log fits
  // 500 more lines would pass the limit if they were counted; copylen staying put shows they were
  // not.
  for (int i = 0; i < 500; ++i) log_printf(LOG_FLAG_INFO, 0, "line %03d while the disk is full", i);
  EXPECT_EQ(gl_LogGlobalPar->copylen, before.size());
  // Asks for a rotation, whose copy cannot be written under half the log's size.
  wek::platform::set_event(copy_event);
  exit_logthread_t(500);  // the thread takes the copy event before its end event
  EXPECT_TRUE(rotated_files().empty());
  // The failed copy leaves no rotation file and the log unchanged.
  EXPECT_EQ(log_text(), before);

  full.lift();
  log_printf(LOG_FLAG_INFO, 0, "written once there is space");
  // Once there is space again, logging goes on right after the old text.
  EXPECT_EQ(log_text(), before + "written once there is space\r\n");
}

// ---- Writer thread ---------------------------------------------------------------------------

TEST_F(LoggingTest, WriterThreadFlushesAfterFlushLines) {
  create_log();
  init_logging(module_.c_str());
  set_log_bits(LOG_FLAG_INFO | LOG_FLAG_TRACE);
  // lines is zeroed so that only the writer thread's own start lines are counted from here.
  gl_LogGlobalPar->lines = 0;
  const std::size_t from = log_text().size();
  init_logthread(2);
  ASSERT_TRUE(log_gets([&] { return log_text(); }, "logthread() started id 0x"));
  // A line is counted just after it reached the file: the thread's own start line may be
  // counted only after the test has seen it, so wait until every line seen is counted.
  ASSERT_TRUE(wek::testsupport::eventually(
      [&] { return gl_LogGlobalPar->lines == count_of(log_text().substr(from), "\r\n"); },
      "every line of the writer thread's start counted",
      [&] { return "counted " + std::to_string(gl_LogGlobalPar->lines); }));
  // Count from here on: the thread's start traced lines of its own.
  set_log_bits(LOG_FLAG_INFO);
  // Trace is off while the counters are reset, then back on to see the report once five lines are
  // in.
  log_flushlines = 5;
  gl_LogGlobalPar->lines = 0;
  set_log_bits(LOG_FLAG_INFO | LOG_FLAG_TRACE);
  for (int i = 0; i < 5; ++i) log_printf(LOG_FLAG_INFO, 0, "line %d", i);
  // The fifth line reaches log_flushlines, and the report follows it at once.
  EXPECT_THAT(log_text(), ::testing::HasSubstr("line 4\r\nmc>log_flushlines 5\r\n"));
  EXPECT_TRUE(log_gets([&] { return log_text(); }, "logthread() flush buffers done\r\n"));
  exit_logthread_t(500);
  const std::string text = log_text();
  EXPECT_THAT(text, ::testing::HasSubstr("logthread() end Event\r\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("logthread() before return\r\n"));
}

TEST_F(LoggingTest, WriterThreadUsersAreCounted) {
  init_logging(module_.c_str());
  // Event names are built from the module and the first user's argument, 3.
  const std::string copy_name = "LOG_" + module_ + "_COPY_EV_3";
  const std::string flush_name = "LOG_" + module_ + "_FLUSH_EV_3";
  init_logthread(3);
  init_logthread(4);  // a second user shares the first one's thread and events
  EXPECT_EQ(init_count, 2);
  ASSERT_NE(copy_event, nullptr);
  ASSERT_NE(flush_event, nullptr);
  ASSERT_NE(end_event, nullptr);
  HANDLE probe = wek::platform::open_event(copy_name);
  EXPECT_NE(probe, nullptr);
  wek::platform::close_event(probe);
  // The second user's argument names no event of its own.
  EXPECT_EQ(wek::platform::open_event("LOG_" + module_ + "_COPY_EV_4"), nullptr);

  exit_logthread_t(500);
  // The first exit only lowers the count; the thread and its events remain for the other user.
  EXPECT_EQ(init_count, 1);
  EXPECT_NE(copy_event, nullptr);
  exit_logthread_t(500);
  EXPECT_EQ(init_count, 0);
  EXPECT_EQ(copy_event, nullptr);
  EXPECT_EQ(flush_event, nullptr);
  EXPECT_EQ(end_event, nullptr);
  // After the last exit the named events no longer open.
  EXPECT_EQ(wek::platform::open_event(copy_name), nullptr);
  EXPECT_EQ(wek::platform::open_event(flush_name), nullptr);
}

TEST_F(LoggingTest, WriterThreadNeedsABlockAndTheSwitch) {
  // No shared block yet, so no thread is started and no user is counted.
  init_logthread(0);  // no block yet
  EXPECT_EQ(init_count, 0);
  EXPECT_EQ(copy_event, nullptr);
  // With the block present but log_thread_enable at 0, init_logthread still does nothing.
  log_thread_enable = 0;
  init_logging(module_.c_str());
  init_logthread(0);
  EXPECT_EQ(init_count, 0);
  EXPECT_EQ(copy_event, nullptr);
}

TEST_F(LoggingTest, ExitLoggingStopsTheWriterThread) {
  create_log();
  init_logging(module_.c_str());
  set_log_bits(LOG_FLAG_INFO | LOG_FLAG_TRACE);
  init_logthread(0);
  init_logthread(1);
  // exit_logging stops the writer thread even with two users, and drops the block.
  exit_logging();
  EXPECT_EQ(init_count, 0);
  EXPECT_EQ(copy_event, nullptr);
  EXPECT_EQ(gl_LogGlobalPar, nullptr);
  const std::string text = log_text();
  EXPECT_THAT(text, ::testing::HasSubstr("exit_logging() found copy_event 0x"));
  // The end is written once and closes with a rule of 72 dashes and a blank line.
  EXPECT_EQ(count_of(text, "\r\nLogging ended at "), 1u);
  EXPECT_THAT(text, ::testing::EndsWith(std::string(72, '-') + "\r\n\r\n"));
  // There is no user left, so this call finds nothing to stop.
  exit_logthread_t(500);  // nothing left to stop
}

TEST_F(LoggingTest, ThresholdReportsDoNotFeedThemselves) {
  create_log();
  // A threshold of one line: a report that counted as a line would itself call for another report.
  log_flushlines = 1;
  log_filelen = 0;
  init_logging(module_.c_str());
  set_log_bits(LOG_FLAG_INFO | LOG_FLAG_TRACE);
  log_printf(LOG_FLAG_INFO, 0, "one line");
  EXPECT_THAT(log_text(), ::testing::HasSubstr("one line\r\nmc>log_flushlines 1\r\n"));
}

// ---- Two processes ----------------------------------------------------------------------------

// The helper program as a child process, driven line by line through pipes.
class HelperProcess {
 public:
  explicit HelperProcess(const std::string& module) {
    int to_child[2], from_child[2];
    // Close-on-exec keeps the child's copies of the parent's pipe ends from holding the pipes
    // open. On failure pid_ stays -1, so started() reports false.
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // dup2 does not carry the close-on-exec flag, so standard input and output survive execl.
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      execl(LOG_HELPER_PATH, LOG_HELPER_PATH, module.c_str(), static_cast<char*>(nullptr));
      // Reached only when execl fails.
      _exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
  }
  ~HelperProcess() {
    // Closing the helper's input ends its command loop, so it exits on its own.
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0) {
      int status = 0;
      // The helper gets up to 500 times 10 ms, about 5 s, before it is killed.
      for (int i = 0; i < 500 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
  }
  bool started() const { return pid_ > 0; }

  // Sends one command and returns what the helper printed before "ok"; nullopt, with a failure
  // saying what it waited for, when the answer does not come within the deadline.
  std::optional<std::string> run(const std::string& command) {
    const std::string line = command + "\n";
    if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      ADD_FAILURE() << "the helper took no command \"" << command << "\"";
      return {};
    }
    const auto end = std::chrono::steady_clock::now() + wek::testsupport::kWaitLimit;
    std::string reply;
    // The reply is read until it ends in "ok\n", since "opened" prints its count before that.
    while (reply.size() < 3 || reply.compare(reply.size() - 3, 3, "ok\n") != 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      // Once the deadline has passed, ready is 0 without polling, and that counts as a timeout.
      const int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
      if (ready < 0 && errno == EINTR) continue;
      char buf[256];
      const ssize_t n = ready > 0 ? ::read(out_, buf, sizeof buf) : 0;
      if (n <= 0) {
        // ready 0 means the deadline passed; otherwise the pipe ended or failed, which means the
        // helper is gone.
        ADD_FAILURE() << (ready == 0 ? "waited " : "lost the helper while waiting ")
                      << wek::testsupport::kWaitLimit.count() << " ms for the answer to \""
                      << command << "\"; saw: \"" << reply << "\"";
        return {};
      }
      reply.append(buf, static_cast<std::size_t>(n));
    }
    return reply.substr(0, reply.size() - 3);
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

TEST_F(LoggingTest, TwoProcessesShareTheLogAndTheLastOneEndsIt) {
  // Both orders of ending; the suffix gives each round its own module and shared block.
  for (bool parent_last : {true, false}) {
    SCOPED_TRACE(parent_last ? "parent ends last" : "child ends last");
    module_ += parent_last ? "_a" : "_b";
    create_log();
    set_log_bits(LOG_FLAG_ERROR | LOG_FLAG_INFO);
    init_logging(module_.c_str());
    HelperProcess child(module_);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.run("init"));
    // The child's init joins the parent's block, so both processes see two users.
    EXPECT_EQ(gl_LogGlobalPar->Log_Opened, 2u);
    EXPECT_EQ(child.run("opened"), "2\n");

    wek::testsupport::BoundedThread parent_lines("the parent's lines", [] {
      for (int i = 0; i < 300; ++i) log_printf(LOG_FLAG_INFO, 0, "parent line %03d", i);
    });
    ASSERT_TRUE(child.run("many 300 child line"));
    parent_lines.join();

    if (parent_last) {
      ASSERT_TRUE(child.run("exit"));
      // The first process to end writes no end; only the last one does.
      EXPECT_EQ(count_of(log_text(), "Logging ended at"), 0u);
      exit_logging();
    } else {
      exit_logging();
      EXPECT_EQ(count_of(log_text(), "Logging ended at"), 0u);
      ASSERT_TRUE(child.run("exit"));
    }
    ASSERT_TRUE(child.run("quit"));

    const std::string text = log_text();
    EXPECT_EQ(count_of(text, "Logging ended at"), 1u);
    EXPECT_THAT(text, ::testing::EndsWith(std::string(72, '-') + "\r\n\r\n"));
    // Each process writes its own start block, so there are two.
    EXPECT_EQ(count_of(text, "\r\nLogfile: "), 2u);  // each process writes its start block
    std::size_t parent = 0, child_lines = 0;
    const std::regex whole(R"((parent line \d{3})|(child line \d{1,3}))");
    for (const auto& line : lines_of(text)) {
      // Lines of the start blocks are skipped; what is left must be whole lines of either process.
      if (line.find(" line ") == std::string::npos || line.rfind("Log", 0) == 0) continue;
      EXPECT_TRUE(std::regex_match(line, whole)) << line;
      if (line.rfind("parent", 0) == 0) ++parent;
      if (line.rfind("child", 0) == 0) ++child_lines;
    }
    EXPECT_EQ(parent, 300u);
    EXPECT_EQ(child_lines, 300u);
  }
}

// Two processes log into one file while both rotate it: every line of each ends up exactly
// once in the log or one of its rotation files.
TEST_F(LoggingTest, TwoProcessesRotatingOneLogKeepEveryLineOnce) {
  constexpr int kLines = 2000;
  create_log();
  // A small limit, so that both writer threads rotate many times.
  log_filelen = 8192;
  set_log_bits(LOG_FLAG_ERROR | LOG_FLAG_INFO);
  init_logging(module_.c_str());
  init_logthread(0);
  HelperProcess child(module_);
  ASSERT_TRUE(child.started());
  // The child's limit is set before its init, so both processes work with the same one.
  ASSERT_TRUE(child.run("filelen 8192"));
  ASSERT_TRUE(child.run("init"));
  ASSERT_TRUE(child.run("thread 1"));

  wek::testsupport::BoundedThread parent_lines("the parent's lines", [] {
    for (int i = 0; i < kLines; ++i) log_printf(LOG_FLAG_INFO, 0, "parent line %04d", i);
  });
  ASSERT_TRUE(child.run("many " + std::to_string(kLines) + " child line"));
  parent_lines.join();
  // Both writer threads end before the logs do, so any rotation under way completes first.
  ASSERT_TRUE(child.run("endthread"));
  exit_logthread_t(500);
  ASSERT_TRUE(child.run("exit"));
  ASSERT_TRUE(child.run("quit"));
  exit_logging();

  std::vector<int> parent(kLines), child_seen(kLines);
  std::size_t files = 0;
  const std::regex counted(R"((parent|child) line (\d{1,4}))");
  // Every file in the folder is searched: the log and each rotation file.
  for (const auto& entry : fs::directory_iterator(env_.wek_folder())) {
    ++files;
    for (const auto& line : lines_of(read_text(entry.path()))) {
      std::smatch m;
      if (line.find(" line ") == std::string::npos || line.rfind("Log", 0) == 0) continue;
      ASSERT_TRUE(std::regex_match(line, m, counted)) << entry.path() << ": " << line;
      const int i = std::stoi(m[2]);
      ASSERT_LT(i, kLines) << line;
      // Counts each numbered line per process, so a lost or doubled line shows up as 0 or 2.
      ++(m[1] == "parent" ? parent : child_seen)[static_cast<std::size_t>(i)];
    }
  }
  // More than two files means the log plus at least two rotation files.
  EXPECT_GT(files, 2u);  // the log was rotated along the way
  for (int i = 0; i < kLines; ++i) {
    EXPECT_EQ(parent[static_cast<std::size_t>(i)], 1) << "parent line " << i;
    EXPECT_EQ(child_seen[static_cast<std::size_t>(i)], 1) << "child line " << i;
  }
}

}  // namespace
