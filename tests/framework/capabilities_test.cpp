// The access list of window "main": the three commands the page uses and the other defaults are
// granted to the local page only; writes, processes and window changes are not.
#include "framework/capabilities.h"

#include <gtest/gtest.h>

#include "config/app_config.h"

namespace quillpost::framework {
namespace {

TEST(MainWindowCapabilities, GrantsAndRefusals) {
  const Capabilities caps = config::main_window_capabilities();
  const char* allowed[] = {
      "plugin:event|listen", "plugin:event|unlisten",
      "plugin:shell|open",   "plugin:dialog|message",
      "plugin:fs|read_file", "plugin:window|is_maximized",
      "plugin:path|join",    "plugin:updater|check",
      "plugin:app|version",  "plugin:menu|set_as_windows_menu_for_nsapp",
  };
  for (const char* name : allowed) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(command_allowed(caps, name, "main", Origin::Local));
    EXPECT_FALSE(command_allowed(caps, name, "main", Origin::Remote));
    EXPECT_FALSE(command_allowed(caps, name, "other", Origin::Local));
  }
  const char* refused[] = {
      "plugin:fs|write_file", "plugin:fs|remove",       "plugin:shell|execute",  "plugin:shell|spawn",
      "plugin:window|close",  "plugin:window|set_size", "plugin:dialog|confirm", "plugin:nosuch|open",
      "plugin:event",         "plugin:eventlisten",     "plugin:event|listen ",  "plugin:Event|listen",
      "list_feeds",
  };
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(command_allowed(caps, name, "main", Origin::Local));
  }
}

TEST(MainWindowCapabilities, ListIsCompleteAndFsScopeEmpty) {
  const Capabilities caps = config::main_window_capabilities();
  EXPECT_EQ(caps.allowed.size(), 107u);
  EXPECT_TRUE(caps.denied.empty());
  for (const auto& [name, grant] : caps.allowed) {
    EXPECT_TRUE(name.starts_with("plugin:")) << name;
    EXPECT_EQ(grant.windows, std::vector<std::string>{"main"}) << name;
    EXPECT_TRUE(grant.webviews.empty()) << name;
  }
  ASSERT_EQ(caps.global_scopes.size(), 1u);
  EXPECT_TRUE(caps.global_scopes.at("fs").allow.empty());
  EXPECT_TRUE(caps.global_scopes.at("fs").deny.empty());
}

TEST(GlobMatch, Patterns) {
  struct {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"main", "main", true},   {"main", "main2", false}, {"main", "mai", false}, {"*", "", true},
      {"m*", "main", true},     {"*n", "main", true},     {"m?in", "main", true}, {"m*x", "main", false},
      {"a*b*c", "aXbYc", true}, {"a*b*c", "aXbY", false},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

}  // namespace
}  // namespace quillpost::framework
