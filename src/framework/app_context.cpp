// Package version text.
#include "framework/app_context.h"

namespace quillpost::framework {

std::string SemVer::to_string() const {
  std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) text += "-" + pre;
  if (!build.empty()) text += "+" + build;
  return text;
}

std::optional<SemVer> parse_semver(const std::string& text) {
  SemVer v;
  std::string_view rest = text;
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    v.pre = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
  }
  unsigned* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    std::size_t end = i < 2 ? rest.find('.') : rest.size();
    if (end == std::string_view::npos || end == 0) return std::nullopt;
    std::string_view digits = rest.substr(0, end);
    unsigned value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    *parts[i] = value;
    rest = i < 2 ? rest.substr(end + 1) : std::string_view();
  }
  return v;
}

}  // namespace quillpost::framework
