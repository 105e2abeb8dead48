// The running application over GTK 3 and WebKitGTK: the loop, window "main" and its web view,
// the asset scheme, the page-call transport, event delivery and the navigation rules.
#include "framework/app.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "framework/downloads.h"
#include "framework/events.h"
#include "framework/main_queue.h"
#include "framework/page_scripts.h"
#include "framework/plugins/args.h"
#include "framework/router.h"
#include "framework/shell_open.h"
#include "platform/fatal.h"
#include "platform/log/log.h"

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

// WebKit hands out null URIs (a view that has loaded nothing yet).
bool is_app_uri(const char* uri) { return uri != nullptr && framework::is_app_uri(std::string_view(uri)); }

constexpr std::string_view kDownloadLog = "quillpost_lib::framework::download";

// An object URL made by the app's own page: "blob:quillpost://localhost/<id>".
bool is_app_blob_uri(std::string_view uri) {
  return uri.starts_with("blob:") && is_app_uri(std::string(uri.substr(5)).c_str());
}

bool opens_outside(std::string_view uri) {
  return uri.starts_with("http://") || uri.starts_with("https://") || uri.starts_with("mailto:") ||
         uri.starts_with("tel:");
}

std::string random_token() {
  std::random_device device;
  std::string token;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) token.push_back(kHex[device() % 16]);
  return token;
}

// Holds the page's reply object until it is answered, and the JavaScript context the message
// came in: WebKit serialises the answer within the context WebKit itself made for the message, so
// the answer must be a value of that context. A value of a context of our own corrupted the
// engine's heap now and then.
struct PendingReply {
  PendingReply(WebKitScriptMessageReply* r, JSCValue* message)
      : reply(webkit_script_message_reply_ref(r)),
        context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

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
        hub_(queue_, [this](const std::string& event, const std::string& payload,
                            const std::vector<EventTarget>& targets) { deliver(event, payload, targets); }),
        token_(random_token()) {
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
    g_signal_connect(web_context_, "download-started", G_CALLBACK(on_download_started), this);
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
    gtk_main();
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
      if (Status s = create_window(window); !s) fatal("Failed to setup app: " + s.error());
    }
    if (setup_) {
      if (Status s = setup_(shared_from_this()); !s) fatal("Failed to setup app: " + s.error());
    }
  }

  Status create_window(const WindowConfig& config) {
    if (window_) return make_error("only one window is supported");
    label_ = config.label;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_keep_above(window, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
    gtk_window_set_accept_focus(window, TRUE);
    GdkGeometry hints{};
    int mask = 0;
    if (config.min_width || config.min_height) {
      hints.min_width = config.min_width.value_or(0);
      hints.min_height = config.min_height.value_or(0);
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
      hints.max_width = config.max_width.value_or(G_MAXINT);
      hints.max_height = config.max_height.value_or(G_MAXINT);
      mask |= GDK_HINT_MAX_SIZE;
    }
    if (mask) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
    set_icon(window);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       auto* impl = static_cast<Impl*>(self);
                       impl->window_ = nullptr;
                       impl->view_ = nullptr;
                       gtk_main_quit();
                     }),
                     this);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, ("script-message-with-reply-received::" + std::string(kMessageChannel)).c_str(),
                     G_CALLBACK(on_script_message), this);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            content, std::string(kMessageChannel).c_str(), nullptr)) {
      g_object_unref(content);
      return make_error("cannot register the page's message channel");
    }
    add_script(content, bridge_script(token_));
    for (auto& plugin : plugins_) {
      for (const std::string& script : plugin->page_scripts()) add_script(content, script);
    }

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                         "user-content-manager", content, "is-controlled-by-automation",
                                         automation_, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) {
                       return static_cast<GtkWidget*>(nullptr);  // new windows are refused
                     }),
                     nullptr);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

    page_uri_ = app_start_uri(config.url);
    webkit_web_view_load_uri(view_, page_uri_.c_str());
    if (config.maximized) gtk_window_maximize(window);
    if (config.fullscreen) gtk_window_fullscreen(window);
    if (config.visible) {
      gtk_widget_show_all(window_);
      if (config.focus) gtk_window_present(window);
    }
    return {};
  }

  void set_icon(GtkWindow* window) {
    const Icon& icon = context_.icon;
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
      return;
    }
    GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                                  icon.width * 4);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }

  static void add_script(WebKitUserContentManager* content, const std::string& source) {
    const std::vector<std::string> patterns = app_uri_patterns();
    std::vector<const gchar*> allow;
    for (const std::string& pattern : patterns) allow.push_back(pattern.c_str());
    allow.push_back(nullptr);
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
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

  // --- page calls
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self) {
    static_cast<Impl*>(self)->receive(value, reply);
    return TRUE;
  }

  void receive(JSCValue* value, WebKitScriptMessageReply* reply) {
    auto pending = std::make_shared<PendingReply>(reply, value);
    auto sink = [this, pending](const ipc::Answer& answer) {
      std::string envelope = answer.ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":";
      envelope += answer.json.empty() ? "null" : answer.json;
      envelope += "}";
      JSCValue* text = jsc_value_new_string(pending->context, envelope.c_str());
      webkit_script_message_reply_return_value(pending->reply, text);
      g_object_unref(text);
    };

    PageCall call;
    std::string token;
    if (jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
      g_free(text);
      if (message.is_object()) {
        if (auto it = message.find("cmd"); it != message.end() && it->is_string()) call.name = *it;
        if (auto it = message.find("args"); it != message.end()) call.args = *it;
        if (auto it = message.find("token"); it != message.end() && it->is_string()) token = *it;
      }
    }
    // Local means: our bridge script (it alone knows the token) in a main frame that shows the app.
    const bool local = token == token_ && page_local_ && view_ && is_app_uri(webkit_web_view_get_uri(view_));
    call.origin = local ? Origin::Local : Origin::Remote;
    CallSite site{label_, window_ ? GTK_WINDOW(window_) : nullptr};
    router_->handle(std::move(call), site, sink);
  }

  void deliver(const std::string& event, const std::string& payload,
               const std::vector<EventTarget>& targets) {
    if (!view_ || !page_local_) return;
    nlohmann::json list = nlohmann::json::array();
    for (const EventTarget& t : targets) list.push_back({t.event_id, t.handler_id});
    std::string script = event_delivery_script(
        nlohmann::json(event).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), payload,
        list.dump());
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  // --- navigation rules: the main frame stays on the app; outside links go to the desktop opener.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (is_app_uri(uri)) return FALSE;
      std::string_view target = uri ? uri : "";
      if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
        // The page hands out files it made (the OPML export) as links to its own object URLs.
        if (is_app_blob_uri(target)) {
          webkit_policy_decision_download(decision);
          return TRUE;
        }
        if (opens_outside(target)) (void)open_with_desktop(std::string(target));
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      // Frames may load http(s), about: and data: documents; a main frame is stopped at its response.
      if (target.starts_with("http://") || target.starts_with("https://") || target.starts_with("about:") ||
          target.starts_with("data:") || target.starts_with("blob:")) {
        return FALSE;
      }
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const char* uri =
          webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response_decision));
      if (webkit_response_policy_decision_is_main_frame_main_resource(response_decision) &&
          !is_app_uri(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* impl = static_cast<Impl*>(self);
    // A new document: the listeners of the old one are gone with it.
    impl->hub_.clear();
    impl->page_local_ = is_app_uri(webkit_web_view_get_uri(view));
  }

  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer self) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    auto* impl = static_cast<Impl*>(self);
    impl->hub_.clear();
    impl->page_local_ = false;
    webkit_web_view_load_uri(view, impl->page_uri_.c_str());
  }

  // --- downloads: only the app's own page may save files, into the user's download folder.
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    const char* raw = webkit_uri_request_get_uri(webkit_download_get_request(download));
    std::string uri = raw ? raw : "";
    WebKitWebView* from = webkit_download_get_web_view(download);
    const bool own_page = from != nullptr && from == impl->view_ && impl->page_local_ &&
                          is_app_uri(webkit_web_view_get_uri(from));
    if (!own_page || !(is_app_blob_uri(uri) || is_app_uri(uri.c_str()))) {
      QP_LOG_ERROR(kDownloadLog, "Download refused: " + uri);
      webkit_download_cancel(download);
      return;
    }
    webkit_download_set_allow_overwrite(download, FALSE);
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
  }

  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    auto destination = download_destination(user_download_folder(), suggested ? suggested : "");
    if (!destination) {
      QP_LOG_ERROR(kDownloadLog, "Download failed: " + destination.error());
      webkit_download_cancel(download);
      return TRUE;
    }
    gchar* file_uri = g_filename_to_uri(destination->c_str(), nullptr, nullptr);
    if (file_uri == nullptr) {
      QP_LOG_ERROR(kDownloadLog, "Download failed: no file URI for " + destination->string());
      webkit_download_cancel(download);
      return TRUE;
    }
    webkit_download_set_destination(download, file_uri);
    g_free(file_uri);
    return TRUE;
  }

  static void on_download_failed(WebKitDownload* download, GError* error, gpointer) {
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return;
    const char* destination = webkit_download_get_destination(download);
    QP_LOG_ERROR(kDownloadLog, std::string("Download failed: ") + (destination ? destination : "") + ": " +
                                   (error ? error->message : "unknown error"));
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
                       return static_cast<Impl*>(data)->view_;
                     }),
                     impl);
  }

  AppContext context_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_;
  ipc::CommandHandler handler_;
  bool automation_;
  MainQueue queue_;
  EventHub hub_;
  ipc::StateRegistry state_;
  std::unique_ptr<Router> router_;
  std::string token_;
  std::string label_;
  std::string page_uri_;
  bool page_local_ = false;
  WebKitWebContext* web_context_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;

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
