// Reading one message from the page or from the headless runner's input: JSON text with a bound
// on nesting, checked while the text is read, so that a hostile message never becomes a document
// deep enough to exhaust the stack of whatever walks it later.
#pragma once

#include <string>
#include <string_view>

#include "platform/ipc/invocation.h"

namespace quillpost::ipc {

// Arrays and objects may nest this deep; the outermost value counts as one level.
inline constexpr int kMaxMessageDepth = 512;

struct ParsedMessage {
  // The document. After a refusal for depth it holds what was read before the refusal, with the
  // too-deep values left out, so that a caller can still find keys that came first (a call id).
  // Text that is not JSON leaves the plain (not array or object) members of the outermost object
  // read before the fault, texts only up to 4 KiB, or a discarded value when there was no such
  // object.
  Json value;
  // Why the text is no message, to be answered: the nesting bound was hit, or the text is not
  // JSON (a lone surrogate escape among others). Empty when the text was read.
  std::string error;
};

ParsedMessage parse_message(std::string_view text);

}  // namespace quillpost::ipc
