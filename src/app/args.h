// Decoding of a command's JSON arguments by key, with the argument-error texts the page sees:
// "invalid args `{key}` for command `{command}`: {detail}".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/categories.h"
#include "commands/entries.h"
#include "platform/ipc/invocation.h"
#include "platform/result.h"

namespace quillpost::app {

class Args {
 public:
  // `args` is normally an object; anything else counts as an object without keys.
  Args(const ipc::Json& args, std::string command) : args_(args), command_(std::move(command)) {}

  // Required kinds fail on an absent key or null; optional ones take both as "not given".
  Result<std::string> text(const char* key) const;
  Result<std::optional<std::string>> optional_text(const char* key) const;
  Result<std::int32_t> i32(const char* key) const;
  Result<std::optional<std::int32_t>> optional_i32(const char* key) const;
  Result<std::vector<std::string>> text_list(const char* key) const;
  Result<commands::EntryFilter> entry_filter(const char* key) const;
  Result<std::vector<commands::ReorderItem>> reorder_items(const char* key) const;

 private:
  // The member under key, or nullptr when absent (or the arguments are not an object).
  const ipc::Json* find(const char* key) const;
  Error fail(const char* key, const std::string& detail) const;
  template <class T, class Decode>
  Result<T> required(const char* key, Decode decode) const;
  template <class T, class Decode>
  Result<std::optional<T>> optional(const char* key, Decode decode) const;

  const ipc::Json& args_;
  std::string command_;
};

// The JSON reader's description of a value in a mismatch ("integer `5`", "string \"a\"", "map").
std::string describe_json(const ipc::Json& value);

}  // namespace quillpost::app
