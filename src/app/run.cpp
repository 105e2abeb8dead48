// Start-up of the program over the framework.
#include "app/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <string_view>

#include "app/dispatch.h"
#include "app/setup.h"
#include "config/app_config.h"
#include "framework/app.h"
#include "platform/fatal.h"
#include "platform/log/log.h"

namespace quillpost::app {

namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// A closed standard stream would let the next open file take its number.
void reopen_closed_std_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) {
      int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null_fd >= 0 && null_fd != fd) {
        dup2(null_fd, fd);
        close(null_fd);
      }
    }
  }
}

framework::AppContext context_thread_body(const framework::AssetTable& assets) {
  return config::build_app_context(assets);
}

}  // namespace

void run(int argc, char** argv) {
  reopen_closed_std_streams();
  std::signal(SIGPIPE, SIG_IGN);
  log::init_from_environment();

  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") automation = true;
  }

  framework::Builder builder;
  builder.plugin(framework::make_shell_plugin())
      .plugin(framework::make_dialog_plugin())
      .plugin(framework::make_fs_plugin())
      .plugin(framework::make_updater_plugin());
  builder.setup([](const std::shared_ptr<ipc::AppHandle>& app) -> Status {
    app_setup(app);
    return {};
  });
  builder.invoke_handler(dispatch_command);
  builder.automation(automation);

  std::optional<framework::AppContext> context;
  const framework::AssetTable& assets = config::embedded_assets();
  Status started = framework::run_on_thread_with_stack(kContextStackBytes, "gen-app-context",
                                                       [&] { context = context_thread_body(assets); });
  if (!started) fatal("unable to create thread with 8MiB stack: " + started.error());

  auto app = builder.build(std::move(*context));
  if (!app) fatal("error while running the application: " + app.error());
  int code = (*app)->run();

  // Workers still running are not joined: they end with the process, after the database file has
  // taken in its write-ahead log.
  close_database(*(*app)->handle());
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

}  // namespace quillpost::app
