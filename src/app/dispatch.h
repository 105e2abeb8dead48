// The command table: every command call of the page comes through dispatch_command.
#pragma once

#include "platform/ipc/invocation.h"

namespace quillpost::app {

// Answers the call exactly once through call.respond (synchronous commands before returning,
// asynchronous ones from their task). Returns false, without answering, for an unknown name.
bool dispatch_command(ipc::Invocation&& call);

}  // namespace quillpost::app
