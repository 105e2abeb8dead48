// Argument reading for built-in commands, with the framework's argument error texts.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/result.h"

namespace quillpost::framework::plugins {

inline Error missing_key(const std::string& command, const std::string& key) {
  return make_error("invalid args `" + key + "` for command `" + command + "`: command " + command +
                    " missing required key " + key);
}

inline Error wrong_type(const std::string& command, const std::string& key, const std::string& expected) {
  return make_error("invalid args `" + key + "` for command `" + command + "`: expected " + expected);
}

inline Result<std::string> string_arg(const nlohmann::json& args, const std::string& command,
                                      const std::string& key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return missing_key(command, key);
  if (!it->is_string()) return wrong_type(command, key, "a string");
  return it->get<std::string>();
}

inline Result<std::uint64_t> id_arg(const nlohmann::json& args, const std::string& command,
                                    const std::string& key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return missing_key(command, key);
  if (!it->is_number_unsigned()) return wrong_type(command, key, "a non-negative integer");
  return it->get<std::uint64_t>();
}

}  // namespace quillpost::framework::plugins
