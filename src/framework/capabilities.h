// The access list for the framework's built-in ("plugin:...") commands: which window and which
// page origin may call each one.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillpost::framework {

enum class Origin { Local, Remote };

struct Grant {
  std::vector<std::string> windows;   // glob patterns over window labels
  std::vector<std::string> webviews;  // glob patterns over web-view labels
  Origin origin = Origin::Local;      // the origin a caller must have
};

struct Scope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct Capabilities {
  std::map<std::string, Grant> allowed;  // keyed by the full command name, "plugin:event|listen"
  std::set<std::string> denied;
  std::map<std::string, Scope> global_scopes;  // keyed by plugin name
};

// Glob with "*" (any run of characters) and "?" (one character).
bool glob_match(std::string_view pattern, std::string_view text);

// True when `command` has a grant whose window pattern (or, if it has any, web-view pattern)
// matches and whose origin is the caller's, and it is not denied.
bool command_allowed(const Capabilities& caps, std::string_view command, std::string_view window_label,
                     Origin caller_origin);

inline std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace quillpost::framework
