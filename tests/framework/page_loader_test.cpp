// A start page on a server that is not up yet, as a development build meets it before its
// development server: the failure is said once on standard error, the engine's error page never
// becomes the window's document, and the page shows once the server answers.
#include "framework/page_loader.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "framework/page_channel.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"

namespace quillpost::framework {
namespace {

// A port nothing listens on at the moment: one a server had until it ended.
int free_port() {
  test::LoopbackServer probe;
  return probe.port();
}

// Runs the GTK loop until `done` holds or `seconds` have passed; whether it holds.
bool spin_until(const std::function<bool()>& done, int seconds) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(PageLoader, KeepsAskingAServerThatIsNotUpAndSaysSoOnce) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  test::LogCapture log;
  const int port = free_port();
  const std::string uri = "http://127.0.0.1:" + std::to_string(port) + "/index.html";

  GtkWidget* window = gtk_offscreen_window_new();
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  PageChannel page;
  page.attach(view);
  int documents_ended = 0;
  {
    PageLoader loader(page, [&] { ++documents_ended; });
    loader.load(view, uri);

    const std::string said = "Failed to load " + uri + ": ";
    ASSERT_TRUE(spin_until([&] { return !log.matching(said).empty(); }, 30));
    // Several tries go by while the server stays away.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    spin_until([] { return false; }, PageLoader::kRetrySeconds * 3);
    EXPECT_EQ(log.matching(said).size(), 1u);
    EXPECT_NE(log.matching(said)[0].find("trying again"), std::string::npos);
    EXPECT_EQ(documents_ended, 0) << "an error page became the document";
    EXPECT_EQ(page.document(), 0u);

    httplib::Server server;
    server.Get("/index.html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<!doctype html><title>up</title><p>page", "text/html");
    });
    std::thread serving([&] { server.listen("127.0.0.1", port); });
    const bool shown = spin_until(
        [&] {
          const char* title = webkit_web_view_get_title(view);
          return title && std::string(title) == "up";
        },
        30);
    server.stop();
    serving.join();
    EXPECT_TRUE(shown);
    EXPECT_EQ(documents_ended, 1);
    EXPECT_EQ(log.matching(said).size(), 1u);
  }
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace quillpost::framework
