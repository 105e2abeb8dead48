// The logger: filter parsing and matching, the colour decision, the record line, and the
// environment start-up path as the program runs it.
#include "platform/log/log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/scoped_env.h"

namespace quillpost::log {
namespace {

using targets::kCleanup;
using targets::kFeedService;
using targets::kLib;

// Collects the records of an installed logger; restores the default logger afterwards.
struct CapturedLog {
  // Replaces any sink in the given config with one that appends each record to records under mu,
  // so records from several threads are stored whole. It then installs the config as the
  // process-wide logger. The sink captures this. The mutex member makes the struct neither
  // copyable nor movable, so that pointer stays valid while the logger is installed.
  explicit CapturedLog(Config config) {
    config.sink = [this](std::string_view record) {
      std::lock_guard lock(mu);
      records.emplace_back(record);
    };
    if (!config.clock) config.clock = [] { return std::int64_t{1700000000}; };  // 2023-11-14T22:13:20Z
    install(std::move(config));
  }
  // Installing a default Config puts back the errors-only default, so each test or loop iteration
  // starts from the same logger.
  ~CapturedLog() { install(Config{}); }
  std::mutex mu;
  // Tests read records without taking mu, and only after all logging on their own thread has
  // finished.
  std::vector<std::string> records;
};

// Builds a Config from filter text as parse_filter reads it. With no filter, the default Config is
// returned and *warnings is left untouched, so the caller's vector stays empty.
Config config_for(const std::optional<std::string>& filter, std::vector<std::string>* warnings) {
  Config config;
  if (filter) {
    // The parse warnings are handed back for comparison rather than printed.
    ParsedFilter parsed = parse_filter(*filter);
    *warnings = parsed.warnings;
    config.directives = parsed.directives;
    config.message_filter = parsed.message_filter;
  }
  return config;
}

// One question put to enabled(): would a record at this level for this target be kept.
struct Probe {
  Level level;
  std::string_view target;
  bool kept;
};

// One filter text (nullopt means unset), with the warnings it must produce, the max_level() it
// must set and the probes to check.
struct FilterCase {
  const char* name;
  std::optional<std::string> filter;
  std::vector<std::string> warnings;
  // The most verbose level any directive allows. In "longest prefix decides" the directives say
  // error, trace and off, so this is Trace.
  Level max;
  std::vector<Probe> probes;
};

TEST(LogFilter, ParsesAndMatchesAsDocumented) {
  // In "longest prefix decides", the feed_service target matches both "quillpost_lib" and
  // "quillpost_lib::services", and the longer prefix wins, so Trace is kept there. kLib matches
  // only the first, so it keeps Error and drops Warn. "prefix is plain text" shows that matching
  // is by raw string prefix: "quillpost" covers "quillpost_lib". A bad level drops only its own
  // directive. Too many slashes drop the whole value, leaving the default Error.
  const std::vector<FilterCase> cases = {
      {"unset", std::nullopt, {}, Level::Error, {{Level::Error, kLib, true}, {Level::Warn, "any", false}}},
      {"empty", "", {}, Level::Error, {{Level::Error, "any", true}, {Level::Info, kLib, false}}},
      {"blank directives", " , ,", {}, Level::Error, {{Level::Error, kLib, true}}},
      {"bare level",
       "info",
       {},
       Level::Info,
       {{Level::Info, kLib, true}, {Level::Info, "other", true}, {Level::Debug, kLib, false}}},
      {"level name in any case", "DeBuG", {}, Level::Debug, {{Level::Debug, kCleanup, true}}},
      {"bad level beside a good directive",
       "quillpost_lib=debug,x=bogus",
       {"invalid logging spec 'bogus'"},
       Level::Debug,
       {{Level::Debug, kLib, true},
        {Level::Debug, kFeedService, true},
        {Level::Trace, kLib, false},
        {Level::Error, "x", false}}},
      {"two equals signs",
       "a=b=c",
       {"invalid logging spec 'a=b=c'"},
       Level::Error,
       {{Level::Error, "a", true}, {Level::Info, "a", false}}},
      {"two slashes ignore the whole value",
       "info/a/b",
       {"invalid logging spec 'info/a/b' (too many '/'s)"},
       Level::Error,
       {{Level::Error, kLib, true}, {Level::Info, kLib, false}}},
      {"bad regex keeps the directives",
       "info/(",
       {"invalid regex filter - missing closing parenthesis at offset 1"},
       Level::Info,
       {{Level::Info, kLib, true}}},
      {"longest prefix decides",
       "quillpost_lib=error,quillpost_lib::services=trace,quillpost_lib::services::cleanup=off",
       {},
       Level::Trace,
       {{Level::Trace, kFeedService, true},
        {Level::Error, kCleanup, false},
        {Level::Error, kLib, true},
        {Level::Warn, kLib, false}}},
      {"prefix is plain text",
       "quillpost=warn",
       {},
       Level::Warn,
       {{Level::Warn, kLib, true}, {Level::Error, "other", false}}},
      {"target alone enables every level",
       "quillpost_lib::services",
       {},
       Level::Trace,
       {{Level::Trace, kCleanup, true}, {Level::Error, kLib, false}}},
      {"empty level enables every level",
       "warn, quillpost_lib= ",
       {},
       Level::Trace,
       {{Level::Trace, kLib, true}, {Level::Warn, "other", true}, {Level::Info, "other", false}}},
      {"later directive replaces earlier",
       "quillpost_lib=trace,quillpost_lib=warn",
       {},
       Level::Warn,
       {{Level::Info, kLib, false}, {Level::Warn, kLib, true}}},
      {"off silences everything", "off", {}, Level::Off, {{Level::Error, kLib, false}}},
  };
  // Each iteration installs a fresh logger, and its destructor restores the default before the
  // next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> warnings;
    CapturedLog log(config_for(c.filter, &warnings));
    EXPECT_EQ(warnings, c.warnings);
    // max_level() is checked apart from the probes because it is a global bound. With "x=bogus"
    // dropped, max stays Debug, yet target x matches no directive and loses even Error.
    EXPECT_EQ(max_level(), c.max);
    for (const auto& p : c.probes) {
      // The level is streamed as its integer value, next to the target, so a failing probe can be
      // told apart.
      EXPECT_EQ(enabled(p.level, p.target), p.kept) << static_cast<int>(p.level) << " " << p.target;
    }
  }
}

// The text after '/' is searched for in each message that already passes the level filter. The
// info message passes the level but fails the search.
TEST(LogFilter, RegexKeepsOnlyMatchingMessages) {
  std::vector<std::string> warnings;
  CapturedLog log(config_for("info/refresh (error|failed)", &warnings));
  ASSERT_TRUE(warnings.empty());
  QP_LOG_INFO(kLib, "Quillpost initialized");
  QP_LOG_ERROR(kFeedService, "Feed refresh error for a: b");
  QP_LOG_ERROR(kFeedService, std::string("refresh failed \xff"));  // invalid UTF-8 is searched too
  // Two records: the error line and the line with the invalid byte. Only the first is checked for
  // its text.
  ASSERT_EQ(log.records.size(), 2u);
  EXPECT_NE(log.records[0].find("Feed refresh error for a: b"), std::string::npos);
}

// Read against the case names, the six ColourEnv values are the style, NO_COLOR, CLICOLOR_FORCE,
// CLICOLOR, TERM and CI. terminal says whether the output is a terminal.
struct ColourCase {
  const char* name;
  ColourEnv env;
  bool terminal;
  bool colour;
};

// Per the cases, the order is as follows. A style of exactly "always" or "never" decides outright
// ("Always" acts as auto). Otherwise a non-empty NO_COLOR turns colour off, even with a force
// setting. A non-empty CLICOLOR_FORCE turns it on, even for a file. Off a terminal there is no
// colour. CLICOLOR=0 turns colour off. A dumb TERM turns it off unless CLICOLOR is set. With no
// TERM, colour comes on only when CI is present, even if empty.
TEST(LogColour, FollowsStyleThenTerminalConventions) {
  // Named so the TERM and CI columns read as absent, distinct from the empty CI string in "no TERM
  // but CI".
  const std::optional<std::string> unset;
  const std::vector<ColourCase> cases = {
      {"always to a file", {"always", "1", {}, {}, {}, {}}, false, true},
      {"never on a terminal", {"never", {}, "1", {}, "xterm", {}}, true, false},
      {"auto on a terminal", {"auto", {}, {}, {}, "xterm", {}}, true, true},
      {"other style is auto", {"Always", {}, {}, {}, "xterm", {}}, false, false},
      {"NO_COLOR wins over force", {{}, "1", "1", {}, "xterm", {}}, true, false},
      {"empty NO_COLOR is unset", {{}, "", {}, {}, "xterm", {}}, true, true},
      {"CLICOLOR_FORCE to a file", {{}, {}, "1", {}, {}, {}}, false, true},
      {"empty CLICOLOR_FORCE is unset", {{}, {}, "", {}, {}, {}}, false, false},
      {"CLICOLOR=0 on a terminal", {{}, {}, {}, "0", "xterm", {}}, true, false},
      {"not a terminal", {{}, {}, {}, "1", "xterm", "true"}, false, false},
      {"dumb terminal", {{}, {}, {}, {}, "dumb", {}}, true, false},
      {"dumb terminal with CLICOLOR", {{}, {}, {}, "1", "dumb", {}}, true, true},
      {"no TERM but CI", {{}, {}, {}, {}, unset, ""}, true, true},
      {"no TERM at all", {{}, {}, {}, {}, unset, unset}, true, false},
  };
  for (const auto& c : cases) EXPECT_EQ(use_colour(c.env, c.terminal), c.colour) << c.name;
}

// Each line holds the fixed-clock timestamp, the level padded to five columns, then the target and
// "] message". A newline in the message continues on the next line, indented four spaces. An empty
// target leaves the padded level directly before "]".
TEST(LogRecord, GoldenLines) {
  Config config;
  // A directive with no target applies to every target, so Trace lets all three records through.
  config.directives = {{std::nullopt, Level::Trace}};
  {
    CapturedLog log(config);
    QP_LOG_INFO(kLib, "Quillpost initialized");
    QP_LOG_ERROR(kFeedService, "first\nsecond");
    QP_LOG_WARN("", "no target");
    EXPECT_EQ(log.records, (std::vector<std::string>{
                               "[2023-11-14T22:13:20Z INFO  quillpost_lib] Quillpost initialized\n",
                               "[2023-11-14T22:13:20Z ERROR quillpost_lib::services::feed_service] first\n"
                               "    second\n",
                               "[2023-11-14T22:13:20Z WARN ] no target\n",
                           }));
  }
  // colour is set directly here, bypassing use_colour. config was copied into the first capture,
  // so it still has no sink or clock of its own.
  config.colour = true;
  CapturedLog log(config);
  QP_LOG_ERROR(kLib, "x");
  QP_LOG_DEBUG(kLib, "y");
  // Escape sequences, each followed by a reset, wrap the two brackets and the level. The timestamp
  // and target are not wrapped. ERROR and DEBUG already fill five columns, so no padding appears.
  EXPECT_EQ(log.records, (std::vector<std::string>{
                             "\x1b[90m[\x1b[0m2023-11-14T22:13:20Z \x1b[1m\x1b[31mERROR\x1b[0m "
                             "quillpost_lib\x1b[90m]\x1b[0m x\n",
                             "\x1b[90m[\x1b[0m2023-11-14T22:13:20Z \x1b[34mDEBUG\x1b[0m "
                             "quillpost_lib\x1b[90m]\x1b[0m y\n",
                         }));
}

// The QP_LOG_* macros must evaluate their message argument only when the record is enabled for its
// level and target. formatted counts those evaluations.
TEST(LogRecord, AboveTheLimitIsNeverFormatted) {
  int formatted = 0;
  auto message = [&] {
    ++formatted;
    return std::string("text");
  };
  {
    CapturedLog log(Config{});  // the default: errors only
    QP_LOG_INFO(kLib, message());
    QP_LOG_DEBUG(kCleanup, message());
    EXPECT_EQ(formatted, 0);
    // Error passes the default filter, so its message is built exactly once.
    QP_LOG_ERROR(kLib, message());
    EXPECT_EQ(formatted, 1);
  }
  // Within the maximum but not for this target: still not formatted.
  Config config;
  // max_level() is now Debug, so a check against the maximum alone would pass the DEBUG record.
  // The per-target match for kCleanup finds no directive and drops it before the message is built.
  config.directives = {{std::string(kFeedService), Level::Debug}};
  CapturedLog log(config);
  QP_LOG_DEBUG(kCleanup, message());
  // The count still holds the one evaluation from the error record above.
  EXPECT_EQ(formatted, 1);
  EXPECT_TRUE(log.records.empty());
}

// The real start-up path in a child: the warning line comes at once, records reach fd 2 whole
// from several threads, and "always" colours output that is not a terminal.
TEST(LogEnvironment, InitWarnsThenWritesWholeRecordsFromThreads) {
  // The filter contains one bad directive, so start-up must warn. The "never" style keeps escape
  // sequences out of the lines parsed below.
  test::ScopedEnv filter("QUILLPOST_LOG", "quillpost_lib=debug,x=bogus");
  test::ScopedEnv style("QUILLPOST_LOG_STYLE", "never");
  // The lambda runs in a child whose stderr text and exit status are returned, so the process-wide
  // logger set up there does not touch this process.
  auto child = test::run_in_child([] {
    init_from_environment();
    std::vector<std::thread> threads;
    // Four threads of 200 records each give the 800 lines expected below.
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < 200; ++i)
          QP_LOG_DEBUG(kFeedService, "thread " + std::to_string(t) + " record " + std::to_string(i));
      });
    }
    for (auto& th : threads) th.join();
    // Target "other" matches no directive, so this record is dropped and the count stays exactly
    // 800.
    QP_LOG_INFO("other", "dropped: no directive matches");
  });
  ASSERT_TRUE(child.exited_normally());
  // This is the parse warning from the table test, prefixed with "warning: " and followed by ",
  // ignoring it".
  const std::string warning = "warning: invalid logging spec 'bogus', ignoring it\n";
  // The warning must be the first bytes, written during init before any record.
  ASSERT_EQ(child.stderr_text.substr(0, warning.size()), warning);
  std::size_t lines = 0;
  std::size_t pos = warning.size();
  // Each remaining line must end in a newline, start with '[' and carry the level and target.
  // Output interleaved from two threads would break one of these.
  while (pos < child.stderr_text.size()) {
    auto end = child.stderr_text.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    std::string line = child.stderr_text.substr(pos, end - pos);
    EXPECT_EQ(line.find('['), 0u) << line;
    // A single space follows DEBUG because the level fills its five columns, and no escapes appear
    // under "never".
    EXPECT_NE(line.find(" DEBUG quillpost_lib::services::feed_service] thread "), std::string::npos) << line;
    pos = end + 1;
    ++lines;
  }
  EXPECT_EQ(lines, 800u);
}

// With QUILLPOST_LOG removed, the errors-only default applies: the info record is dropped, and the
// error is coloured even though stderr is captured rather than a terminal.
TEST(LogEnvironment, AlwaysStyleColoursAFile) {
  test::ScopedEnv filter("QUILLPOST_LOG", std::nullopt);
  test::ScopedEnv style("QUILLPOST_LOG_STYLE", "always");
  auto child = test::run_in_child([] {
    init_from_environment();
    QP_LOG_INFO(kLib, "Quillpost initialized");
    QP_LOG_ERROR(kLib, "shown");
  });
  ASSERT_TRUE(child.exited_normally());
  EXPECT_EQ(child.stderr_text.find("Quillpost initialized"), std::string::npos);
  // The level is coloured and the target that follows it is not.
  EXPECT_NE(child.stderr_text.find("\x1b[1m\x1b[31mERROR\x1b[0m quillpost_lib"), std::string::npos)
      << child.stderr_text;
}

}  // namespace
}  // namespace quillpost::log
