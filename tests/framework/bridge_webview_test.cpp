// The bridge in a real web view: a page served from a test asset table runs a script against the
// backend and reports what it saw. Covers answers and bare rejection texts, the access list, event
// order from a worker, page-side unlisten, concurrent calls, the window of the configuration, and
// the reload after the page's process died.
#include <brotli/encode.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "config/app_config.h"
#include "framework/app.h"
#include "framework/asset_hash.h"

namespace quillpost::framework {
namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><title>Quillpost</title>"
    "<script type=\"module\" src=\"/assets/test.js\"></script></head><body><div "
    "id=\"root\"></div></body></html>";

constexpr const char* kScript = R"JS(
const ipc = window.__QUILLPOST_IPC__;
const out = {};
(async () => {
  out.version = await ipc.invoke("version");
  try { await ipc.invoke("nope"); } catch (e) { out.notFound = e; }
  try { await ipc.invoke("plugin:fs|write_file", { path: "/tmp/never" }); } catch (e) { out.acl = e; }
  try { await ipc.invoke("plugin:fs|read_file", { path: "/etc/hostname" }); } catch (e) { out.fsRead = e; }
  try { await ipc.invoke("plugin:updater|check"); } catch (e) { out.updater = typeof e; }
  try { await ipc.invoke("plugin:shell|open", { path: "file:///etc/passwd" }); } catch (e) { out.shell = typeof e; }

  const seen = [];
  const handler = ipc.transformCallback((e) => seen.push(e));
  const eventId = await ipc.invoke("plugin:event|listen", { event: "tick", target: { kind: "Any" }, handler });
  out.burst = await ipc.invoke("burst", { count: 100 });
  out.seenAtAnswer = seen.length;
  out.inOrder = seen.every((e, i) => e.payload === i + 1 && e.event === "tick" && e.id === eventId);
  ipc.unregisterListener("tick", eventId);
  await ipc.invoke("burst", { count: 5 });
  out.seenAfterUnlisten = seen.length;

  const answers = await Promise.all([...Array(50).keys()].map((i) => ipc.invoke("echo", { i })));
  out.echoed = answers.every((a, i) => a.i === i);
  out.frozen = Object.isFrozen(ipc);
  await ipc.invoke("report", out);
})().catch((e) => ipc.invoke("report", { error: String(e) }));
)JS";

std::string compress(const std::string& plain) {
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
  std::string out(size, '\0');
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                        reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                        reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// Kills this process's web content processes, as a crash would.
int kill_web_processes() {
  int killed = 0;
  DIR* proc = opendir("/proc");
  while (dirent* entry = readdir(proc)) {
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::string name = line.substr(line.find('(') + 1, close - line.find('(') - 1);
    int ppid = std::atoi(line.c_str() + close + 4);
    if (ppid == getpid() && name.starts_with("WebKitWeb"))
      killed += kill(std::atoi(entry->d_name), SIGKILL) == 0;
  }
  closedir(proc);
  return killed;
}

TEST(BridgeInWebView, PageSeesAnswersEventsAndRefusals) {
  const std::string page = compress(kPage), script = compress(kScript);
  const EmbeddedAsset entries[] = {
      {"/assets/test.js", reinterpret_cast<const std::uint8_t*>(script.data()), script.size()},
      {"/index.html", reinterpret_cast<const std::uint8_t*>(page.data()), page.size()},
  };
  std::uint32_t seed = 0;
  std::vector<std::uint32_t> slots;
  ASSERT_TRUE(find_asset_slots({entries[0].key, entries[1].key}, seed, slots));
  AssetTable table(entries, slots, seed);

  bool setup_ran = false, setup_before_first_call = false, first_call = true;
  nlohmann::json report;
  int reports = 0, killed = 0;
  App* running = nullptr;
  Builder builder;
  builder.plugin(make_shell_plugin())
      .plugin(make_dialog_plugin())
      .plugin(make_fs_plugin())
      .plugin(make_updater_plugin());
  builder.setup([&](const std::shared_ptr<ipc::AppHandle>&) -> Status {
    setup_ran = true;
    return {};
  });
  builder.invoke_handler([&](ipc::Invocation&& call) {
    if (first_call) setup_before_first_call = setup_ran;
    first_call = false;
    if (call.name == "version") {
      call.respond(ipc::Answer::success(nlohmann::json(call.app->package_version()).dump()));
    } else if (call.name == "echo") {
      call.respond(ipc::Answer::success(call.args.dump()));
    } else if (call.name == "burst") {
      int count = call.args.value("count", 0);
      std::thread([call = std::move(call), count] {
        for (int i = 1; i <= count; ++i) call.app->emit("tick", i);
        call.respond(ipc::Answer::success(std::to_string(count)));
      }).detach();
    } else if (call.name == "report") {
      report = call.args;
      call.respond(ipc::Answer::success("null"));
      // The first run ends in a crash of the page's process; the window must load the page again.
      if (++reports == 1) {
        killed = kill_web_processes();
      } else {
        running->quit();
      }
    } else {
      return false;
    }
    return true;
  });
  auto app = builder.build(config::build_app_context(table));
  ASSERT_TRUE(app) << app.error();
  running = app->get();
  g_timeout_add_seconds(
      30,
      [](gpointer data) -> gboolean {
        static_cast<App*>(data)->quit();
        return G_SOURCE_REMOVE;
      },
      running);

  // The window of the configuration exists by the time the page calls.
  int width = 0, height = 0;
  std::string title;
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        auto* out = static_cast<std::tuple<int*, int*, std::string*>*>(data);
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next) {
          if (gtk_widget_get_visible(GTK_WIDGET(w->data))) {
            gtk_window_get_default_size(GTK_WINDOW(w->data), std::get<0>(*out), std::get<1>(*out));
            *std::get<2>(*out) = gtk_window_get_title(GTK_WINDOW(w->data));
          }
        }
        g_list_free(windows);
        delete out;
        return G_SOURCE_REMOVE;
      },
      new std::tuple<int*, int*, std::string*>(&width, &height, &title), nullptr);

  app.value()->run();

  EXPECT_EQ(title, "Quillpost");
  EXPECT_EQ(width, 1200);
  EXPECT_EQ(height, 800);
  EXPECT_TRUE(setup_before_first_call);
  EXPECT_EQ(killed, 1);
  EXPECT_EQ(reports, 2) << "the page did not come back after its process died";
  ASSERT_FALSE(report.is_null()) << "the page never reported";
  EXPECT_FALSE(report.contains("error")) << report.dump();
  EXPECT_EQ(report.value("version", ""), "0.36.2");
  EXPECT_EQ(report.value("notFound", ""), "Command nope not found");
  EXPECT_EQ(report.value("acl", ""), "Command plugin:fs|write_file not allowed by ACL");
  EXPECT_EQ(report.value("fsRead", ""), "forbidden path: /etc/hostname");
  EXPECT_EQ(report.value("updater", ""), "string");
  EXPECT_EQ(report.value("shell", ""), "string");
  EXPECT_EQ(report.value("burst", 0), 100);
  EXPECT_EQ(report.value("seenAtAnswer", 0), 100) << "every event comes before the answer";
  EXPECT_TRUE(report.value("inOrder", false));
  EXPECT_EQ(report.value("seenAfterUnlisten", 0), 100);
  EXPECT_TRUE(report.value("echoed", false));
  EXPECT_TRUE(report.value("frozen", false));
}

}  // namespace
}  // namespace quillpost::framework
