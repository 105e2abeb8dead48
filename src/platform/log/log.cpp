// The process logger: filter parsing, the record line, the colour decision and the one write per
// record to standard error.
#include "platform/log/log.h"

#include "platform/fatal.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>

namespace quillpost::log {

namespace {

constexpr std::string_view kWhitespace = " \t\n\v\f\r";

std::string_view trim(std::string_view s) {
  auto first = s.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return {};
  auto last = s.find_last_not_of(kWhitespace);
  return s.substr(first, last - first + 1);
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto pos = s.find(sep, start);
    parts.push_back(s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) return parts;
    start = pos + 1;
  }
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x) == (y >= 'A' && y <= 'Z' ? y - 'A' + 'a' : y);
         });
}

std::optional<Level> parse_level(std::string_view text) {
  static constexpr std::pair<std::string_view, Level> kNames[] = {
      {"off", Level::Off},   {"error", Level::Error}, {"warn", Level::Warn},
      {"info", Level::Info}, {"debug", Level::Debug}, {"trace", Level::Trace},
  };
  for (const auto& [name, level] : kNames)
    if (iequals(text, name)) return level;
  return std::nullopt;
}

void insert_directive(std::vector<Directive>& directives, Directive directive) {
  for (auto& d : directives) {
    if (d.target == directive.target) {
      d = std::move(directive);
      return;
    }
  }
  directives.push_back(std::move(directive));
}

std::int64_t system_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct State {
  std::vector<Directive> directives;  // shortest target first, so the last match is the longest
  std::optional<MessageFilter> message_filter;
  bool colour = false;
  std::function<void(std::string_view)> sink;
  std::function<std::int64_t()> clock;
};

std::shared_ptr<const State> make_state(Config config) {
  auto state = std::make_shared<State>();
  state->directives = std::move(config.directives);
  if (state->directives.empty()) state->directives.push_back({std::nullopt, Level::Error});
  std::stable_sort(state->directives.begin(), state->directives.end(),
                   [](const Directive& a, const Directive& b) {
                     return (a.target ? a.target->size() : 0) < (b.target ? b.target->size() : 0);
                   });
  state->message_filter = std::move(config.message_filter);
  state->colour = config.colour;
  state->sink = config.sink ? std::move(config.sink) : write_stderr;
  state->clock = config.clock ? std::move(config.clock) : system_seconds;
  return state;
}

// Relaxed is enough: the level only decides whether to look further, and the state it guards is
// published through the atomic shared pointer.
std::atomic<int> g_max_level{static_cast<int>(Level::Error)};

std::atomic<std::shared_ptr<const State>>& current_state() {
  static std::atomic<std::shared_ptr<const State>> state{make_state(Config{})};
  return state;
}

bool directive_allows(const State& state, Level level, std::string_view target) {
  if (level == Level::Off) return false;
  for (auto it = state.directives.rbegin(); it != state.directives.rend(); ++it) {
    if (!it->target || target.starts_with(*it->target)) return level <= it->level;
  }
  return false;
}

struct LevelLook {
  std::string_view name;  // padded to five columns
  std::string_view style;
};

// Indexed by Level; Off never reaches a record.
constexpr LevelLook kLevelLooks[] = {
    {"OFF  ", ""},         {"ERROR", "\x1b[1m\x1b[31m"}, {"WARN ", "\x1b[33m"},
    {"INFO ", "\x1b[32m"}, {"DEBUG", "\x1b[34m"},        {"TRACE", "\x1b[36m"},
};

constexpr std::string_view kGrey = "\x1b[90m";
constexpr std::string_view kReset = "\x1b[0m";

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace

struct MessageFilter::Code {
  explicit Code(pcre2_code* c) : code(c) {}
  ~Code() { pcre2_code_free(code); }
  Code(const Code&) = delete;
  Code& operator=(const Code&) = delete;
  pcre2_code* code;
};

std::optional<MessageFilter> MessageFilter::compile(std::string_view pattern, std::string* error) {
  int code = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                       PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &code, &offset, nullptr);
  if (!compiled) {
    if (error) {
      PCRE2_UCHAR buffer[256];
      pcre2_get_error_message(code, buffer, sizeof buffer);
      *error = std::string(reinterpret_cast<const char*>(buffer)) + " at offset " + std::to_string(offset);
    }
    return std::nullopt;
  }
  return MessageFilter(std::make_shared<const Code>(compiled));
}

bool MessageFilter::matches(std::string_view message) const {
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_->code, nullptr);
  if (!data) return false;
  int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(message.data()), message.size(), 0, 0, data,
                       nullptr);
  pcre2_match_data_free(data);
  return rc >= 0;
}

ParsedFilter parse_filter(std::string_view value) {
  ParsedFilter out;
  auto parts = split(value, '/');
  if (parts.size() > 2) {
    out.warnings.push_back("invalid logging spec '" + std::string(value) + "' (too many '/'s)");
    return out;
  }
  for (std::string_view piece : split(parts[0], ',')) {
    std::string_view directive = trim(piece);
    if (directive.empty()) continue;
    auto sides = split(directive, '=');
    if (sides.size() == 1) {
      if (auto level = parse_level(directive)) {
        insert_directive(out.directives, {std::nullopt, *level});
      } else {
        insert_directive(out.directives, {std::string(directive), Level::Trace});
      }
    } else if (sides.size() == 2) {
      std::string_view level_text = trim(sides[1]);
      if (level_text.empty()) {
        insert_directive(out.directives, {std::string(sides[0]), Level::Trace});
      } else if (auto level = parse_level(level_text)) {
        insert_directive(out.directives, {std::string(sides[0]), *level});
      } else {
        out.warnings.push_back("invalid logging spec '" + std::string(level_text) + "'");
      }
    } else {
      out.warnings.push_back("invalid logging spec '" + std::string(directive) + "'");
    }
  }
  if (parts.size() == 2) {
    std::string error;
    out.message_filter = MessageFilter::compile(parts[1], &error);
    if (!out.message_filter) out.warnings.push_back("invalid regex filter - " + error);
  }
  return out;
}

bool use_colour(const ColourEnv& env, bool stderr_is_terminal) {
  if (env.style == "never") return false;
  if (env.style == "always") return true;
  auto non_empty = [](const std::optional<std::string>& v) { return v && !v->empty(); };
  if (non_empty(env.no_color)) return false;
  if (non_empty(env.clicolor_force)) return true;
  if (env.clicolor == "0") return false;
  if (!stderr_is_terminal) return false;
  if (env.term && *env.term != "dumb") return true;
  return env.clicolor.has_value() || env.ci.has_value();
}

std::string format_record(std::int64_t unix_seconds, Level level, std::string_view target,
                          std::string_view message, bool colour) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[40];
  std::size_t stamp_len = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);

  std::string out;
  out.reserve(48 + target.size() + message.size());
  auto styled = [&](std::string_view style, std::string_view text) {
    if (colour)
      out.append(style).append(text).append(kReset);
    else
      out.append(text);
  };
  styled(kGrey, "[");
  out.append(stamp, stamp_len);
  out += ' ';
  const LevelLook& look = kLevelLooks[static_cast<int>(level)];
  styled(look.style, look.name);
  if (!target.empty()) out.append(" ").append(target);
  styled(kGrey, "]");
  out += ' ';
  for (char c : message) {
    out += c;
    if (c == '\n') out.append("    ");
  }
  out += '\n';
  return out;
}

Level max_level() { return static_cast<Level>(g_max_level.load(std::memory_order_relaxed)); }

bool enabled(Level level, std::string_view target) {
  return directive_allows(*current_state().load(), level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
  if (level > max_level()) return;
  auto state = current_state().load();
  if (!directive_allows(*state, level, target)) return;
  if (state->message_filter && !state->message_filter->matches(message)) return;
  state->sink(format_record(state->clock(), level, target, message, state->colour));
}

void install(Config config) {
  auto state = make_state(std::move(config));
  Level highest = Level::Off;
  for (const auto& d : state->directives) highest = std::max(highest, d.level);
  current_state().store(std::move(state));
  g_max_level.store(static_cast<int>(highest), std::memory_order_relaxed);
}

void init_from_environment() {
  Config config;
  if (auto filter = env("QUILLPOST_LOG")) {
    ParsedFilter parsed = parse_filter(*filter);
    for (const auto& warning : parsed.warnings) write_stderr("warning: " + warning + ", ignoring it\n");
    config.directives = std::move(parsed.directives);
    config.message_filter = std::move(parsed.message_filter);
  }
  ColourEnv colour_env{env("QUILLPOST_LOG_STYLE"),
                       env("NO_COLOR"),
                       env("CLICOLOR_FORCE"),
                       env("CLICOLOR"),
                       env("TERM"),
                       env("CI")};
  config.colour = use_colour(colour_env, isatty(STDERR_FILENO) == 1);
  install(std::move(config));
}

}  // namespace quillpost::log
