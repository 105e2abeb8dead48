// The application: a builder that collects plugins, the setup hook and the command handler, and
// the running application with its GTK loop, window "main", web view and IPC bridge.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "framework/app_context.h"
#include "framework/app_origin.h"
#include "framework/plugin.h"
#include "platform/ipc/invocation.h"
#include "platform/result.h"

namespace quillpost::framework {

using SetupHook = std::function<Status(const std::shared_ptr<ipc::AppHandle>&)>;

class App;

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;

  // Plugins are initialised, and their page scripts injected, in the order they were added.
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  // Runs once on the main thread after the windows exist, before any page call is handled.
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(ipc::CommandHandler handler);
  // Lets a WebDriver session drive the window (the web view is then controlled by automation).
  Builder& automation(bool enabled);

  // Creates the GTK loop on the calling thread (which becomes the main thread) and initialises the
  // plugins. Fails when there is no display or a plugin does not initialise.
  Result<std::unique_ptr<App>> build(AppContext context);

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_;
  ipc::CommandHandler handler_;
  bool automation_ = false;
};

class App {
 public:
  class Impl;
  explicit App(std::shared_ptr<Impl> impl);
  ~App();

  // Opens the windows, runs the setup hook, then serves the loop until the last window is closed.
  // Returns the loop's exit code.
  int run();
  // Ends the loop (closes every window); main thread.
  void quit();
  std::shared_ptr<ipc::AppHandle> handle() const;

 private:
  std::shared_ptr<Impl> impl_;
};

// Runs `body` on a new thread with a stack of `stack_bytes` bytes and waits for it to end. Fails
// with the system's error text when the thread cannot be started.
Status run_on_thread_with_stack(std::size_t stack_bytes, const char* thread_name, std::function<void()> body);

}  // namespace quillpost::framework
