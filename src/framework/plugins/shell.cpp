// The URL opener: hands URLs inside its scope to the desktop's opener, and sends clicks on
// "_blank" links to itself instead of letting the web view navigate.
#include <glib.h>

#include <string_view>

#include "framework/plugin.h"
#include "framework/plugins/args.h"
#include "framework/shell_open.h"

namespace quillpost::framework {

namespace {

constexpr const char* kLinkScript = R"JS((() => {
  const schemes = ["http://", "https://", "mailto:", "tel:"];
  function onClick(e) {
    let node = e.target;
    while (node && !(node.tagName && node.tagName.toLowerCase() === "a")) node = node.parentNode;
    if (!node) return;
    const href = node.href;
    if (!href || node.target !== "_blank" || !schemes.some((s) => href.startsWith(s))) return;
    e.preventDefault();
    window.__QUILLPOST_IPC__.invoke("plugin:shell|open", { path: href });
  }
  const attach = () => document.body && document.body.addEventListener("click", onClick);
  if (document.body) attach();
  else document.addEventListener("DOMContentLoaded", attach, { once: true });
})();
)JS";

class ShellPlugin : public Plugin {
 public:
  std::string name() const override { return "shell"; }
  std::vector<std::string> page_scripts() const override { return {kLinkScript}; }

  bool handle(const std::string& command, ipc::Invocation&& call, const CallSite&) override {
    if (command != "open") return false;
    auto path = plugins::string_arg(call.args, command, "path");
    if (!path) {
      call.respond(ipc::Answer::failure(path.error()));
      return true;
    }
    // Naming another program than the desktop's default handler is not supported.
    if (auto with = call.args.find("with"); with != call.args.end() && !with->is_null()) {
      call.respond(ipc::Answer::failure("Opening with a named program is not supported"));
      return true;
    }
    Status opened = open_with_desktop(*path);
    call.respond(opened ? ipc::Answer::success("null") : ipc::Answer::failure(opened.error()));
    return true;
  }
};

}  // namespace

// Read by hand rather than with std::regex, whose matcher recurses once per character: a link of
// some 100 KB in an article would exhaust the stack. Backtracking of \w+ leaves one rule: a word
// character right after the prefix, then any character that is not a line break.
bool url_in_open_scope(const std::string& url) {
  std::string_view rest = url;
  bool prefixed = false;
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (rest.starts_with(prefix)) {
      rest.remove_prefix(prefix.size());
      prefixed = true;
      break;
    }
  }
  // ASCII, as \w is, whatever locale GTK has set.
  auto word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  return prefixed && rest.size() >= 2 && word(rest[0]) && rest[1] != '\n' && rest[1] != '\r';
}

Status open_with_desktop(const std::string& url) {
  if (!url_in_open_scope(url)) return make_error("URL is outside the opener's scope: " + url);
  // An argument list, never a shell; the URL cannot start with "-" inside the scope.
  const char* openers[][3] = {{"xdg-open", url.c_str(), nullptr}, {"gio", "open", url.c_str()}};
  std::string last_error = "no opener program found";
  for (auto& opener : openers) {
    gchar* argv[4] = {const_cast<gchar*>(opener[0]), const_cast<gchar*>(opener[1]),
                      const_cast<gchar*>(opener[2]), nullptr};
    GError* error = nullptr;
    if (g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) {
      return {};
    }
    last_error = error->message;
    g_error_free(error);
  }
  return make_error("Failed to open URL: " + last_error);
}

std::unique_ptr<Plugin> make_shell_plugin() { return std::make_unique<ShellPlugin>(); }

}  // namespace quillpost::framework
