// The running application over GTK 3 and WebKitGTK: the loop, window "main" and its web view, the
// asset scheme and the signals that end the loop; the window, the page-call transport, delivery
// into the page and the navigation rules live in files of their own.
#include "framework/app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstring>

#include "framework/bridge_transport.h"
#include "framework/events.h"
#include "framework/main_queue.h"
#include "framework/navigation_policy.h"
#include "framework/page_channel.h"
#include "framework/plugins/args.h"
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

namespace {

// The built-in "event" plugin: listeners of backend events.
class EventPlugin : public Plugin {
 public:
  explicit EventPlugin(EventHub& hub) : hub_(hub) {}
  std::string name() const override { return "event"; }

  bool handle(const std::string& command, ipc::Invocation&& call, const CallSite&) override {
    if (command != "listen" && command != "unlisten") return false;
    auto event = plugins::string_arg(call.args, command, "event");
    if (!event) {
      call.respond(ipc::Answer::failure(event.error()));
      return true;
    }
    if (!EventHub::valid_name(*event)) {
      call.respond(ipc::Answer::failure("invalid args `event` for command `" + command +
                                        "`: Event name must include only alphanumeric characters, `-`, "
                                        "`/`, `:` and `_`."));
      return true;
    }
    auto id = plugins::id_arg(call.args, command, command == "listen" ? "handler" : "eventId");
    if (!id) {
      call.respond(ipc::Answer::failure(id.error()));
      return true;
    }
    if (command == "listen") {
      call.respond(ipc::Answer::success(std::to_string(hub_.listen(*event, *id))));
    } else {
      hub_.unlisten(*event, *id);
      call.respond(ipc::Answer::success("null"));
    }
    return true;
  }

 private:
  EventHub& hub_;
};

}  // namespace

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
        transport_(page_, [this](PageCall call, ReplySink sink) {
          CallSite site{label_, window_ ? GTK_WINDOW(window_) : nullptr};
          router_->handle(std::move(call), site, std::move(sink));
        }) {
    plugins_.push_back(std::make_unique<EventPlugin>(hub_));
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
    webkit_web_context_register_uri_scheme(
        web_context_, std::string(kAppScheme).c_str(),
        [](WebKitURISchemeRequest* request, gpointer self) { static_cast<Impl*>(self)->serve(request); },
        this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());
    connect_download_policy(web_context_, page_);
    if (automation_) {
      webkit_web_context_set_automation_allowed(web_context_, TRUE);
      g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
    }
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
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view));
    page_.attach(view);

    page_uri_ = app_start_uri(config.url);
    webkit_web_view_load_uri(view, page_uri_.c_str());
    show_window(window_, config);
    return {};
  }

  // --- the asset scheme
  void serve(WebKitURISchemeRequest* request) {
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    // Everything after the authority: "quillpost://localhost/a/b?q" -> "/a/b?q".
    std::string_view rest = uri.substr(uri.find("://") + 3);
    std::size_t path_at = rest.find_first_of("/?#");
    std::string_view path = path_at == std::string_view::npos ? std::string_view() : rest.substr(path_at);
    std::optional<AssetResponse> asset;
    if (context_.assets) asset = resolve_asset(*context_.assets, path);
    if (!asset) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %.*s",
                                  static_cast<int>(path.size()), path.data());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    auto* body = new std::string(std::move(asset->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kAppOrigin).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* impl = static_cast<Impl*>(self);
    // A new document: the listeners and the open calls of the old one are gone with it.
    impl->hub_.clear();
    impl->page_.document_committed(webkit_web_view_get_uri(view));
  }

  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer self) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    auto* impl = static_cast<Impl*>(self);
    impl->hub_.clear();
    impl->page_.document_lost();
    webkit_web_view_load_uri(view, impl->page_uri_.c_str());
  }

  // --- WebDriver sessions drive the one existing web view.
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, impl->context_.config.product_name.c_str());
    const SemVer& v = impl->context_.package.version;
    webkit_application_info_set_version(info, v.major, v.minor, v.patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) {
                       return static_cast<Impl*>(data)->page_.view();
                     }),
                     impl);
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
  ipc::StateRegistry state_;
  std::unique_ptr<Router> router_;
  std::string label_;
  std::string page_uri_;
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
