// The running application over GTK 3 and WebKitGTK: the loop, window "main" with its web view, and
// the signals that end the loop. The window, the asset scheme, the page-call transport, delivery
// into the page, page loading, the navigation rules, the context menu, the desktop appearance and
// automation live in files of their own.
#include "framework/app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstring>

#include "framework/asset_scheme.h"
#include "framework/automation.h"
#include "framework/bridge_transport.h"
#include "framework/context_menu.h"
#include "framework/desktop_appearance.h"
#include "framework/events.h"
#include "framework/main_queue.h"
#include "framework/navigation_policy.h"
#include "framework/page_channel.h"
#include "framework/page_loader.h"
#include "framework/router.h"
#include "framework/window.h"
#include "platform/fatal.h"

namespace quillpost::framework {

Status run_on_thread_with_stack(std::size_t stack_bytes, const char* thread_name,
                                std::function<void()> body) {
  struct Job {
    std::function<void()> body;
    const char* name;
  } job{std::move(body), thread_name};
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return make_error(std::strerror(rc));
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  if (rc == 0) {
    rc = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
          auto* j = static_cast<Job*>(arg);
          pthread_setname_np(pthread_self(), j->name);
          j->body();
          return nullptr;
        },
        &job);
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) return make_error(std::strerror(rc));
  if (int join = pthread_join(thread, nullptr); join != 0) return make_error(std::strerror(join));
  return {};
}

class App::Impl : public ipc::AppHandle, public std::enable_shared_from_this<App::Impl> {
 public:
  Impl(AppContext context, std::vector<std::unique_ptr<Plugin>> plugins, SetupHook setup,
       ipc::CommandHandler handler, bool automation)
      : context_(std::move(context)),
        setup_(std::move(setup)),
        handler_(std::move(handler)),
        automation_(automation),
        hub_(queue_,
             [this](const std::string& event, const std::string& payload,
                    const std::vector<EventTarget>& targets) {
               page_.deliver_event(event, payload, targets);
             }),
        transport_(page_,
                   [this](PageCall call, ReplySink sink) {
                     CallSite site{label_, window_ ? GTK_WINDOW(window_) : nullptr};
                     router_->handle(std::move(call), site, std::move(sink));
                   }),
        loader_(page_, [this] { hub_.clear(); }) {
    plugins_.push_back(make_event_plugin(hub_));
    for (auto& p : plugins) plugins_.push_back(std::move(p));
  }

  ~Impl() override {
    if (web_context_) g_object_unref(web_context_);
  }

  // --- ipc::AppHandle
  void emit(const std::string& event, const ipc::Json& payload) override { hub_.emit(event, payload); }
  std::string package_version() const override { return context_.package.version.to_string(); }
  std::string app_identifier() const override { return context_.config.identifier; }
  ipc::StateRegistry& state() override { return state_; }

  Status initialise() {
    for (auto& plugin : plugins_) {
      auto section = context_.config.plugins.find(plugin->name());
      static const nlohmann::json kNone;
      PluginInit init{section != context_.config.plugins.end() ? *section : kNone, context_.capabilities};
      if (Status s = plugin->initialize(init); !s)
        return make_error("plugin " + plugin->name() + ": " + s.error());
    }
    web_context_ = webkit_web_context_new();
    register_asset_scheme(web_context_, context_.assets);
    connect_download_policy(web_context_, page_);
    if (automation_)
      allow_automation(web_context_, context_.config.product_name, context_.package.version, page_);
    // Asked before the window exists; the desktop answers without blocking the loop, so the window
    // may show GTK's default style until that answer is applied.
    appearance_.follow();
    return {};
  }

  int run() {
    router_ = std::make_unique<Router>(context_.capabilities, queue_, weak_from_this(), handler_);
    for (auto& plugin : plugins_) router_->add_plugin(plugin.get());
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer self) -> gboolean {
          static_cast<Impl*>(self)->ready();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    // A request to end the process ends the loop as closing the window does, so that the caller's
    // normal end runs.
    guint stops[3];
    const int kStopSignals[3] = {SIGTERM, SIGINT, SIGHUP};
    for (int i = 0; i < 3; ++i) {
      stops[i] = g_unix_signal_add(
          kStopSignals[i],
          [](gpointer self) -> gboolean {
            static_cast<Impl*>(self)->quit();
            return G_SOURCE_CONTINUE;
          },
          this);
    }
    gtk_main();
    for (guint id : stops) g_source_remove(id);
    return 0;
  }

  void quit() {
    if (window_) {
      gtk_widget_destroy(window_);  // its destroy handler ends the loop
    } else if (gtk_main_level() > 0) {
      gtk_main_quit();
    }
  }

 private:
  // The loop is ready: windows first, then the setup hook. Nothing else runs in between, so no page
  // call is handled before the hook has returned.
  void ready() {
    for (const WindowConfig& window : context_.config.windows) {
      if (Status s = open_window(window); !s) fatal("Failed to setup app: " + s.error());
    }
    if (setup_) {
      if (Status s = setup_(shared_from_this()); !s) fatal("Failed to setup app: " + s.error());
    }
  }

  Status open_window(const WindowConfig& config) {
    if (window_) return make_error("only one window is supported");
    std::vector<std::string> scripts;
    for (auto& plugin : plugins_) {
      for (std::string& script : plugin->page_scripts()) scripts.push_back(std::move(script));
    }
    auto content = transport_.content_manager(scripts);
    if (!content) return std::move(content).take_error();

    label_ = config.label;
    window_ = create_window(config, context_.icon);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       auto* impl = static_cast<Impl*>(self);
                       impl->window_ = nullptr;
                       impl->page_.detach();
                       gtk_main_quit();
                     }),
                     this);

    WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                                       "user-content-manager", *content,
                                                       "is-controlled-by-automation", automation_, nullptr));
    g_object_unref(*content);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    connect_navigation_policy(view);
    connect_context_menu(view);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view));
    page_.attach(view);
    loader_.load(view, app_start_uri(config.url));
    show_window(window_, config);
    return {};
  }

  AppContext context_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_;
  ipc::CommandHandler handler_;
  bool automation_;
  MainQueue queue_;
  PageChannel page_;
  EventHub hub_;
  BridgeTransport transport_;
  PageLoader loader_;
  DesktopAppearance appearance_;
  ipc::StateRegistry state_;
  std::unique_ptr<Router> router_;
  std::string label_;
  WebKitWebContext* web_context_ = nullptr;
  GtkWidget* window_ = nullptr;

  friend class App;
};

Builder::Builder() = default;
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
Builder& Builder::invoke_handler(ipc::CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}
Builder& Builder::automation(bool enabled) {
  automation_ = enabled;
  return *this;
}

Result<std::unique_ptr<App>> Builder::build(AppContext context) {
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");
  auto impl = std::make_shared<App::Impl>(std::move(context), std::move(plugins_), std::move(setup_),
                                          std::move(handler_), automation_);
  if (Status s = impl->initialise(); !s) return std::move(s).take_error();
  return std::make_unique<App>(std::move(impl));
}

App::App(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
App::~App() = default;
int App::run() { return impl_->run(); }
void App::quit() { impl_->quit(); }
std::shared_ptr<ipc::AppHandle> App::handle() const { return impl_; }

}  // namespace quillpost::framework
