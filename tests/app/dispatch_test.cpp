// The command table in process: every one of the 39 names decodes its arguments in its own order
// with the argument-error texts, and every other name is declined without an answer.
#include "app/dispatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <stdexcept>

#include "support/test_database.h"

namespace quillpost::app {
namespace {

using ipc::Json;

class TestApp : public ipc::AppHandle {
 public:
  void emit(const std::string&, const Json&) override {}
  std::string package_version() const override { return "0.36.2"; }
  std::string app_identifier() const override { return "dev.quillpost.test"; }
  ipc::StateRegistry& state() override { return registry; }
  ipc::StateRegistry registry;
};

struct Outcome {
  bool handled = false;
  std::optional<ipc::Answer> answer;
};

Outcome dispatch(const std::shared_ptr<TestApp>& app, const std::string& name, const Json& args) {
  auto promise = std::make_shared<std::promise<ipc::Answer>>();
  auto answered = promise->get_future();
  Outcome out;
  out.handled = dispatch_command(
      ipc::Invocation{name, args, app, [promise](ipc::Answer a) { promise->set_value(std::move(a)); }});
  if (answered.wait_for(std::chrono::seconds(20)) == std::future_status::ready) out.answer = answered.get();
  return out;
}

std::string error_text(const ipc::Answer& a) { return a.ok ? "" : Json::parse(a.json).get<std::string>(); }

struct Case {
  const char* command;
  const char* args;    // JSON text
  const char* key;     // the argument that fails; nullptr: decoding succeeds
  const char* detail;  // nullptr with a key: the missing-key detail
};

// Decoding cases; a command whose arguments decode may still fail in its body, but never with an
// argument error.
const Case kCases[] = {
    {"add_feed", "{}", "url", nullptr},
    {"add_feed", R"({"url": null})", "url", "invalid type: null, expected a string"},
    {"add_feed", R"({"url": "http://127.0.0.1:9/", "categoryId": 7})", "categoryId",
     "invalid type: integer `7`, expected a string"},
    {"remove_feed", "{}", "feedId", nullptr},
    {"remove_feed", R"({"feedId": ["a"]})", "feedId", "invalid type: sequence, expected a string"},
    {"remove_feed", R"({"feedId": "none"})", nullptr, nullptr},
    {"remove_multiple_feeds", R"({"feedIds": "a"})", "feedIds",
     "invalid type: string \"a\", expected a sequence"},
    {"remove_multiple_feeds", R"({"feedIds": ["a", 1]})", "feedIds",
     "invalid type: integer `1`, expected a string"},
    {"remove_multiple_feeds", R"({"feedIds": []})", nullptr, nullptr},
    {"list_feeds", "[]", nullptr, nullptr},
    {"list_feeds", R"({"extra": 1})", nullptr, nullptr},
    {"update_feed", R"({"title": 5})", "feedId", nullptr},
    {"update_feed", R"({"feedId": "f", "imageUrl": false})", "imageUrl",
     "invalid type: boolean `false`, expected a string"},
    {"update_feed", R"({"feedId": "f", "fetchInterval": 1.5})", "fetchInterval",
     "invalid type: floating point `1.5`, expected i32"},
    {"update_feed", R"({"feedId": "f", "fetchInterval": 2147483648})", "fetchInterval",
     "invalid value: integer `2147483648`, expected i32"},
    {"update_feed", R"({"feedId": "f", "title": null, "fetchInterval": null})", nullptr, nullptr},
    {"rename_feed", R"({"subscriptionId": "s"})", nullptr, nullptr},
    {"rename_feed", R"({"subscriptionId": "s", "customTitle": {}})", "customTitle",
     "invalid type: map, expected a string"},
    {"move_feed_to_category", R"({"categoryId": "c"})", "subscriptionId", nullptr},
    {"move_feed_to_category", R"({"subscriptionId": "s", "categoryId": null})", nullptr, nullptr},
    {"reorder_feed", R"({"subscriptionId": "s"})", "sortOrder", nullptr},
    {"reorder_feed", R"({"subscriptionId": "s", "sortOrder": "3"})", "sortOrder",
     "invalid type: string \"3\", expected i32"},
    {"reorder_feed", R"({"subscriptionId": "s", "sortOrder": 1e2})", "sortOrder",
     "invalid type: floating point `100.0`, expected i32"},
    {"reorder_feed", R"({"subscriptionId": "s", "sortOrder": -2147483649})", "sortOrder",
     "invalid value: integer `-2147483649`, expected i32"},
    {"reorder_feed", R"({"subscriptionId": "s", "sortOrder": 2147483647})", nullptr, nullptr},
    {"reorder_feed", R"({"subscriptionId": "s", "sortOrder": -2147483648})", nullptr, nullptr},
    {"refresh_feed", "{}", "feedId", nullptr},
    {"refresh_feed", R"({"feedId": 0})", "feedId", "invalid type: integer `0`, expected a string"},
    {"refresh_all_feeds", "[]", nullptr, nullptr},
    {"list_entries", "{}", "filter", nullptr},
    {"list_entries", R"({"filter": null})", "filter", "invalid type: null, expected struct EntryFilter"},
    {"list_entries", R"({"filter": "x"})", "filter",
     "invalid type: string \"x\", expected struct EntryFilter"},
    {"list_entries", R"({"filter": []})", "filter",
     "invalid length 0, expected struct EntryFilter with 7 elements"},
    {"list_entries", R"({"filter": [null, null, null, null, null, null, null, null]})", "filter",
     "invalid length 8, expected fewer elements in array"},
    {"list_entries", R"({"filter": {"limit": 50.0}})", "filter",
     "invalid type: floating point `50.0`, expected i64"},
    {"list_entries", R"({"filter": {"offset": 9223372036854775808}})", "filter",
     "invalid value: integer `9223372036854775808`, expected i64"},
    {"list_entries", R"({"filter": {"starred": 1}})", "filter",
     "invalid type: integer `1`, expected a boolean"},
    {"list_entries", R"({"filter": [null, null, null, null, 7, null, null]})", "filter",
     "invalid type: integer `7`, expected a string"},
    {"list_entries", R"({"filter": [null, null, null, null, null, null, null]})", nullptr, nullptr},
    {"list_entries", R"({"filter": {"unknown": 1, "limit": -1, "starred": null}})", nullptr, nullptr},
    {"get_entry", R"({"entryId": null})", "entryId", "invalid type: null, expected a string"},
    {"get_entry", "[]", "entryId", nullptr},
    {"mark_read", "{}", "entryId", nullptr},
    {"mark_all_read", R"({"feedId": null, "categoryId": null})", nullptr, nullptr},
    {"mark_all_read", "[1, 2]", nullptr, nullptr},
    {"mark_all_read", R"({"categoryId": 3})", "categoryId", "invalid type: integer `3`, expected a string"},
    {"toggle_star", R"({"entryId": 1})", "entryId", "invalid type: integer `1`, expected a string"},
    {"get_unread_counts", "{}", nullptr, nullptr},
    {"get_entry_content", "{}", "entryId", nullptr},
    {"save_entry_content", R"({"content": "c"})", "entryId", nullptr},
    {"save_entry_content", R"({"entryId": "e"})", "content", nullptr},
    {"fetch_article_content_cmd", "{}", "url", nullptr},
    {"list_categories", "{}", nullptr, nullptr},
    {"create_category", R"({"name": null})", "name", "invalid type: null, expected a string"},
    {"rename_category", R"({"id": "a"})", "name", nullptr},
    {"delete_category", "{}", "id", nullptr},
    {"reorder_category", R"({"id": "a", "sortOrder": 1.5})", "sortOrder",
     "invalid type: floating point `1.5`, expected i32"},
    {"bulk_reorder_categories", R"({"items": {}})", "items", "invalid type: map, expected a sequence"},
    {"bulk_reorder_categories", R"({"items": [{"id": "a"}]})", "items", "missing field `sort_order`"},
    {"bulk_reorder_categories", R"({"items": [{"sort_order": 1}]})", "items", "missing field `id`"},
    {"bulk_reorder_categories", R"({"items": [["a"]]})", "items",
     "invalid length 1, expected struct ReorderItem with 2 elements"},
    {"bulk_reorder_categories", R"({"items": [["a", 1, 2]]})", "items",
     "invalid length 3, expected fewer elements in array"},
    {"bulk_reorder_categories", R"({"items": [5]})", "items",
     "invalid type: integer `5`, expected struct ReorderItem"},
    {"bulk_reorder_categories", R"({"items": [{"id": "a", "sort_order": 2147483648}]})", "items",
     "invalid value: integer `2147483648`, expected i32"},
    {"bulk_reorder_categories", R"({"items": [["a", 3], {"id": "b", "sort_order": 1, "name": "x"}]})",
     nullptr, nullptr},
    {"get_setting", "{}", "key", nullptr},
    {"set_setting", R"({"key": "k"})", "value", nullptr},
    {"set_setting", R"({"key": "k", "value": 1})", "value", "invalid type: integer `1`, expected a string"},
    {"export_opml", "{}", nullptr, nullptr},
    {"import_opml", "{}", "content", nullptr},
    {"run_cleanup_now", "{}", nullptr, nullptr},
    {"get_db_size", "{}", nullptr, nullptr},
    {"get_current_db_path", "{}", nullptr, nullptr},
    {"get_default_db_path", "{}", nullptr, nullptr},
    {"check_db_exists", "{}", "dir", nullptr},
    {"check_db_exists", R"({"dir": 1})", "dir", "invalid type: integer `1`, expected a string"},
    {"select_folder", R"({"anything": 1})", nullptr, nullptr},
    {"open_external", "{}", "url", nullptr},
    {"open_external", R"({"url": 5})", "url", "invalid type: integer `5`, expected a string"},
    {"get_platform", "{}", nullptr, nullptr},
    {"get_version", "{}", nullptr, nullptr},
    {"is_dev", R"({"x": true})", nullptr, nullptr},
};

// The nine commands that never look up the database state.
const std::set<std::string> kStateless = {"fetch_article_content_cmd",
                                          "get_current_db_path",
                                          "get_default_db_path",
                                          "check_db_exists",
                                          "select_folder",
                                          "open_external",
                                          "get_platform",
                                          "get_version",
                                          "is_dev"};

TEST(DispatchDecoding, EveryCommandDecodesInItsOrderWithTheArgumentTexts) {
  auto app = std::make_shared<TestApp>();
  app->registry.manage(test::fresh_database());
  auto bare = std::make_shared<TestApp>();  // no DbState: stateless commands still run
  std::set<std::string> covered;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    covered.insert(c.command);
    auto out = dispatch(kStateless.count(c.command) ? bare : app, c.command, Json::parse(c.args));
    ASSERT_TRUE(out.handled);
    ASSERT_TRUE(out.answer.has_value()) << "no answer";
    const std::string error = error_text(*out.answer);
    if (!c.key) {
      EXPECT_EQ(error.rfind("invalid args", 0), std::string::npos) << error;
      EXPECT_EQ(error.find("state not managed"), std::string::npos) << error;
      continue;
    }
    const std::string detail =
        c.detail ? c.detail : "command " + std::string(c.command) + " missing required key " + c.key;
    EXPECT_EQ(error, "invalid args `" + std::string(c.key) + "` for command `" + c.command + "`: " + detail);
  }
  EXPECT_EQ(covered.size(), 39u);
}

TEST(DispatchDecoding, AnswersAreJsonOfTheValue) {
  auto app = std::make_shared<TestApp>();
  app->registry.manage(test::fresh_database());
  struct Expect {
    const char* command;
    const char* answer;
  } cases[] = {
      {"get_platform", R"("linux")"}, {"is_dev", "false"},      {"select_folder", "null"},
      {"get_version", R"("0.36.2")"}, {"list_feeds", "[]"},     {"get_unread_counts", "{}"},
      {"mark_all_read", "null"},      {"run_cleanup_now", "0"},
  };
  for (const auto& c : cases) {
    auto out = dispatch(app, c.command, Json::object());
    ASSERT_TRUE(out.answer && out.answer->ok) << c.command;
    EXPECT_EQ(out.answer->json, c.answer) << c.command;
  }
}

// An application handle whose state lookup fails by throwing, as a host's own code may.
class ThrowingApp : public TestApp {
 public:
  ipc::StateRegistry& state() override { throw std::runtime_error("state registry unavailable"); }
};

TEST(DispatchDecoding, ACommandThatThrowsIsAnsweredOnceWithItsText) {
  // An exception escaping a task on a worker thread would end the whole process unanswered.
  auto app = std::make_shared<ThrowingApp>();
  for (const char* name : {"remove_feed", "list_feeds"}) {
    auto out = dispatch(app, name, Json{{"feedId", "f"}});
    ASSERT_TRUE(out.handled) << name;
    ASSERT_TRUE(out.answer.has_value()) << name;
    EXPECT_EQ(error_text(*out.answer), "state registry unavailable") << name;
  }
}

TEST(DispatchDecoding, OtherNamesAreDeclinedWithoutAnAnswer) {
  auto app = std::make_shared<TestApp>();
  for (const char* name : {"List_feeds", "list_feed", "list_feedss", "list_feeds ", " list_feeds", "",
                           "check_for_updates", "move_database", "download_update", "install_update"}) {
    bool answered = false;
    EXPECT_FALSE(dispatch_command(
        ipc::Invocation{name, Json::object(), app, [&answered](ipc::Answer) { answered = true; }}))
        << '"' << name << '"';
    EXPECT_FALSE(answered) << name;
  }
}

}  // namespace
}  // namespace quillpost::app
