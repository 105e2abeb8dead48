// The process-wide logger: records go to standard error, filtered per target and level by the
// QUILLPOST_LOG variable (read once at start-up). Any thread may log; one write per record.
#pragma once

#include <string_view>

namespace quillpost::log {

enum class Level { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// The highest level any directive enables; records above it are dropped before formatting.
Level max_level();

// Full check of a record against the filter (target directives and the message regex are
// applied by write, this only answers the cheap per-target question).
bool enabled(Level level, std::string_view target);

// Formats and writes one record if the filter keeps it.
void write(Level level, std::string_view target, std::string_view message);

}  // namespace quillpost::log

// The message expression is evaluated only when the record passes the level check.
#define QP_LOG(level, target, message)                                           \
  do {                                                                           \
    if ((level) <= ::quillpost::log::max_level() &&                              \
        ::quillpost::log::enabled((level), (target))) {                          \
      ::quillpost::log::write((level), (target), (message));                     \
    }                                                                            \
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
