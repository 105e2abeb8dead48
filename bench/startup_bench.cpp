// Start-up and bridge figures of the real window under the current display: the time from process
// start to the page's first rendered frame, and 1,000 sequential invoke round trips. Without
// arguments it runs itself five times and prints each run and the medians.
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/setup.h"
#include "config/app_config.h"
#include "framework/app.h"

namespace {

using namespace quillpost;

// Seconds since boot at which this process started (clock ticks from /proc/self/stat).
double process_start_seconds() {
  // The command name sits in parentheses and may itself hold blanks or ')', so the last ')' is
  // searched for; skipping it and the blank after it leaves `rest` starting at the state field.
  std::ifstream stat("/proc/self/stat");
  std::string line;
  std::getline(stat, line);
  std::string rest = line.substr(line.rfind(')') + 2);
  // Field 22 of the line is field 20 after "pid (name)".
  std::size_t at = 0;
  // Each pass moves `at` just past the next blank, so after 19 passes it points at the start of
  // the twentieth field of `rest`, the start time.
  for (int field = 0; field < 19; ++field) at = rest.find(' ', at) + 1;
  // The start time is in clock ticks since boot; at 100 ticks a second, 250 ticks is 2.5 s.
  return std::strtod(rest.c_str() + at, nullptr) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double boot_seconds_now() {
  timespec now{};
  // CLOCK_BOOTTIME counts from boot like the start time read above, so the two can be subtracted.
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// Reports bench_rendered once the root element has children and two animation frames have passed,
// then awaits 1,000 echoes one after another and reports their total milliseconds with bench_done.
constexpr const char* kProbe = R"JS((() => {
  const ipc = window.__QUILLPOST_IPC__;
  async function measure() {
    await ipc.invoke("bench_rendered");
    const start = performance.now();
    for (let i = 0; i < 1000; i++) await ipc.invoke("bench_echo", { i });
    await ipc.invoke("bench_done", { ms: performance.now() - start });
  }
  // The first frame with content in the root element.
  const painted = () => requestAnimationFrame(() => requestAnimationFrame(measure));
  document.addEventListener("DOMContentLoaded", () => {
    const root = document.getElementById("root");
    if (!root || root.childElementCount) return painted();
    new MutationObserver((_, observer) => {
      if (root.childElementCount) {
        observer.disconnect();
        painted();
      }
    }).observe(root, { childList: true });
  });
})();
)JS";

class ProbePlugin : public framework::Plugin {
 public:
  std::string name() const override { return "bench"; }
  std::vector<std::string> page_scripts() const override { return {kProbe}; }
  // Claims no call by returning false; the commands the probe sends are answered by the invoke
  // handler in run_once.
  bool handle(const std::string&, ipc::Invocation&&, const framework::CallSite&) override { return false; }
};

int run_once() {
  // Both stay -1 unless the page reports them, which marks the run as failed at the exit below.
  double first_render_ms = -1, round_trips_ms = -1;
  framework::App* running = nullptr;
  framework::Builder builder;
  builder.plugin(framework::make_shell_plugin())
      .plugin(framework::make_dialog_plugin())
      .plugin(framework::make_fs_plugin())
      .plugin(framework::make_updater_plugin())
      .plugin(std::make_unique<ProbePlugin>());
  builder.setup([](const std::shared_ptr<ipc::AppHandle>& app) -> Status {
    app::app_setup(app);
    return {};
  });
  builder.invoke_handler([&](ipc::Invocation&& call) {
    if (call.name == "bench_rendered") {
      // Sampled when the page's report arrives, so the figure includes the bridge trip of that
      // report.
      first_render_ms = (boot_seconds_now() - process_start_seconds()) * 1000;
    } else if (call.name == "bench_done") {
      round_trips_ms = call.args.value("ms", -1.0);
      // Set before run() starts the loop, so it is not null by the time a page call arrives.
      running->quit();
    } else if (call.name != "bench_echo") {
      return false;
    }
    call.respond(ipc::Answer::success("null"));
    return true;
  });
  auto app = builder.build(config::build_app_context(config::embedded_assets()));
  if (!app) {
    std::fprintf(stderr, "startup_bench: %s\n", app.error().c_str());
    return 1;
  }
  running = app->get();
  app.value()->run();
  std::printf("%.1f %.3f\n", first_render_ms, round_trips_ms);
  // _exit skips the normal flushing of stdio buffers, so the line must be flushed first or the
  // parent reads nothing.
  std::fflush(stdout);
  // Exits with 1 if either figure was never reported.
  _exit(first_render_ms < 0 || round_trips_ms < 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--once") return run_once();

  auto data = std::filesystem::temp_directory_path() / ("quillpost-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(data);
  // Children inherit this, so each run keeps its data under the per-process temporary directory.
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  std::vector<double> renders, trips;
  for (int run = 0; run < 5; ++run) {
    std::string command = std::string("\"") + argv[0] + "\" --once";
    FILE* child = popen(command.c_str(), "r");
    double render = -1, trip = -1;
    // A run counts as failed if the child cannot be started, prints fewer than two numbers or
    // exits non-zero.
    if (!child || std::fscanf(child, "%lf %lf", &render, &trip) != 2 || pclose(child) != 0) {
      std::fprintf(stderr, "startup_bench: run %d failed\n", run + 1);
      return 1;
    }
    std::printf(
        "run %d: first render %.1f ms after process start; 1000 invoke round trips %.1f ms (%.3f ms each)\n",
        run + 1, render, trip, trip / 1000);
    renders.push_back(render);
    trips.push_back(trip);
  }
  std::sort(renders.begin(), renders.end());
  std::sort(trips.begin(), trips.end());
  // With five sorted runs, index 2 is the median.
  std::printf("median: first render %.1f ms; invoke round trip %.3f ms\n", renders[2], trips[2] / 1000);
  std::filesystem::remove_all(data);
  return 0;
}
