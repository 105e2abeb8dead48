// Encoding of failure answers.
#include "platform/ipc/invocation.h"

namespace quillpost::ipc {

Answer Answer::failure(const std::string& error_text) {
  return Answer{false, Json(error_text).dump(-1, ' ', false, Json::error_handler_t::replace)};
}

}  // namespace quillpost::ipc
