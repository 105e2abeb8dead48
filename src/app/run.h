// Program start-up: logger, framework builder with its plugins, the application context (built on
// its own thread), the setup hook and the command handler, then the event loop.
#pragma once

namespace quillpost::app {

// Never returns: the process exits with the loop's exit code, or aborts on a fatal failure.
// "--automation" lets a WebDriver session drive the window.
[[noreturn]] void run(int argc, char** argv);

}  // namespace quillpost::app
