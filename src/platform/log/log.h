// The process-wide logger: records go to standard error, filtered per target and level by the
// QUILLPOST_LOG variable (read once at start-up). Any thread may log; one write per record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillpost::log {

enum class Level { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// The highest level any directive enables; records above it are dropped before formatting.
Level max_level();

// Full check of a record against the filter (target directives and the message regex are
// applied by write, this only answers the cheap per-target question).
bool enabled(Level level, std::string_view target);

// Formats and writes one record if the filter keeps it.
void write(Level level, std::string_view target, std::string_view message);

// One filter directive: records of targets beginning with `target` (every target when it is
// absent) are kept up to `level`.
struct Directive {
  std::optional<std::string> target;
  Level level = Level::Trace;
  bool operator==(const Directive&) const = default;
};

// The compiled regular expression after the "/" of a filter; it keeps records whose message it
// matches anywhere.
class MessageFilter {
 public:
  // The error is the engine's description of why the pattern does not compile.
  static std::optional<MessageFilter> compile(std::string_view pattern, std::string* error);
  bool matches(std::string_view message) const;

 private:
  struct Code;
  explicit MessageFilter(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  std::shared_ptr<const Code> code_;
};

struct ParsedFilter {
  std::vector<Directive> directives;  // in the order given, later ones for a target replacing earlier
  std::optional<MessageFilter> message_filter;
  std::vector<std::string> warnings;  // the text inside "warning: {}, ignoring it"
};

// Parses a filter value ("target=level,level/regex"); malformed pieces become warnings and are
// left out, the rest still applies.
ParsedFilter parse_filter(std::string_view value);

// The environment the colour decision reads; nullopt is an unset variable.
struct ColourEnv {
  std::optional<std::string> style;  // QUILLPOST_LOG_STYLE
  std::optional<std::string> no_color;
  std::optional<std::string> clicolor_force;
  std::optional<std::string> clicolor;
  std::optional<std::string> term;
  std::optional<std::string> ci;
};

bool use_colour(const ColourEnv& env, bool stderr_is_terminal);

// Everything the logger needs; install() replaces the process logger with it.
struct Config {
  std::vector<Directive> directives;  // empty: every target at error level
  std::optional<MessageFilter> message_filter;
  bool colour = false;
  // Receives one whole record (ending in a line feed) per call; default: one write(2) to fd 2.
  std::function<void(std::string_view)> sink;
  // Unix seconds for the record's time stamp; default: the system clock.
  std::function<std::int64_t()> clock;
};

// Meant for start-up (and tests): records logged by other threads while it runs may go to either
// the old or the new logger.
void install(Config config);

// Start-up: reads QUILLPOST_LOG (writing its warning lines to standard error at once),
// QUILLPOST_LOG_STYLE and the terminal conventions, and installs the logger.
void init_from_environment();

// The record line as written: "[time LEVEL target] message\n".
std::string format_record(std::int64_t unix_seconds, Level level, std::string_view target,
                          std::string_view message, bool colour);

}  // namespace quillpost::log

// The message expression is evaluated only when the record passes the level check.
#define QP_LOG(level, target, message)                                                              \
  do {                                                                                              \
    if ((level) <= ::quillpost::log::max_level() && ::quillpost::log::enabled((level), (target))) { \
      ::quillpost::log::write((level), (target), (message));                                        \
    }                                                                                               \
  } while (0)

#define QP_LOG_ERROR(target, message) QP_LOG(::quillpost::log::Level::Error, target, message)
#define QP_LOG_WARN(target, message) QP_LOG(::quillpost::log::Level::Warn, target, message)
#define QP_LOG_INFO(target, message) QP_LOG(::quillpost::log::Level::Info, target, message)
#define QP_LOG_DEBUG(target, message) QP_LOG(::quillpost::log::Level::Debug, target, message)

namespace quillpost::log::targets {
inline constexpr std::string_view kLib = "quillpost_lib";
inline constexpr std::string_view kFeedService = "quillpost_lib::services::feed_service";
inline constexpr std::string_view kCleanup = "quillpost_lib::services::cleanup";
}  // namespace quillpost::log::targets
