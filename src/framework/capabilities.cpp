// Access check of built-in commands.
#include "framework/capabilities.h"

#include <algorithm>

namespace quillpost::framework {

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative match with one backtrack point for the last "*".
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool command_allowed(const Capabilities& caps, std::string_view command, std::string_view window_label,
                     Origin caller_origin) {
  std::string name(command);
  if (caps.denied.count(name)) return false;
  auto it = caps.allowed.find(name);
  if (it == caps.allowed.end()) return false;
  const Grant& grant = it->second;
  if (grant.origin != caller_origin) return false;
  auto matches = [&](const std::string& pattern) { return glob_match(pattern, window_label); };
  // The one web view carries its window's label, so either list decides by that label.
  return std::any_of(grant.windows.begin(), grant.windows.end(), matches) ||
         std::any_of(grant.webviews.begin(), grant.webviews.end(), matches);
}

}  // namespace quillpost::framework
