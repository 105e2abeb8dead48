// JSON forms of the small values that command answers share.
#pragma once

#include <optional>
#include <string>

#include "platform/ipc/invocation.h"

namespace quillpost::commands {

using ipc::OrderedJson;

template <class T>
OrderedJson optional_json(const std::optional<T>& v) {
  return v ? OrderedJson(*v) : OrderedJson(nullptr);
}

}  // namespace quillpost::commands
