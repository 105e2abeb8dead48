// Page-call routing: every call is answered exactly once and through the main-thread FIFO, worker
// events and answers keep their order, and the origin and access rules decide before any handler.
#include "framework/router.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "framework/events.h"
#include "framework/shell_open.h"

namespace quillpost::framework {
namespace {

class NullApp : public ipc::AppHandle {
 public:
  void emit(const std::string&, const ipc::Json&) override {}
  std::string package_version() const override { return "0.0.0"; }
  std::string app_identifier() const override { return "test"; }
  ipc::StateRegistry& state() override { return state_; }

 private:
  ipc::StateRegistry state_;
};

class EchoPlugin : public Plugin {
 public:
  std::string name() const override { return "echo"; }
  bool handle(const std::string& command, ipc::Invocation&& call, const CallSite&) override {
    if (command != "say") return false;
    call.respond(ipc::Answer::success(call.args.dump()));
    return true;
  }
};

struct Fixture {
  Fixture() {
    caps.allowed["plugin:echo|say"] = Grant{{"main"}, {}, Origin::Local};
    caps.allowed["plugin:echo|missing"] = Grant{{"main"}, {}, Origin::Local};
    router.add_plugin(&plugin);
  }

  // Routes one call and returns every answer delivered for it once the queue ran.
  std::vector<ipc::Answer> call(const std::string& name, nlohmann::json args = nlohmann::json::object(),
                                Origin origin = Origin::Local) {
    std::vector<ipc::Answer> answers;
    router.handle(PageCall{name, std::move(args), origin}, CallSite{"main", nullptr},
                  [&](const ipc::Answer& a) { answers.push_back(a); });
    EXPECT_TRUE(answers.empty()) << "answers must wait for the main-thread queue";
    settle();
    return answers;
  }

  void settle() {
    for (auto& t : workers) t.join();
    workers.clear();
    queue.drain();
  }

  Capabilities caps;
  MainQueue queue;
  std::shared_ptr<ipc::AppHandle> app = std::make_shared<NullApp>();
  EchoPlugin plugin;
  std::vector<std::thread> workers;
  std::function<bool(ipc::Invocation&&)> handler;
  Router router{caps, queue, app,
                [this](ipc::Invocation&& call) { return handler ? handler(std::move(call)) : false; }};
};

ipc::Answer failure(const std::string& text) { return ipc::Answer::failure(text); }

void expect_one(const std::vector<ipc::Answer>& answers, const ipc::Answer& expected) {
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].ok, expected.ok);
  EXPECT_EQ(answers[0].json, expected.json);
}

TEST(Router, EveryCallIsAnsweredExactlyOnce) {
  Fixture f;
  f.handler = [](ipc::Invocation&& call) {
    call.respond(ipc::Answer::success("1"));
    call.respond(ipc::Answer::success("2"));
    return true;
  };
  expect_one(f.call("twice"), ipc::Answer::success("1"));

  f.handler = [](ipc::Invocation&&) { return true; };  // drops the responder
  expect_one(f.call("dropped"), failure("Command dropped returned no answer"));

  f.handler = [](ipc::Invocation&&) { return false; };
  expect_one(f.call("get_versoin"), failure("Command get_versoin not found"));

  f.handler = [&f](ipc::Invocation&& call) {
    f.workers.emplace_back([call = std::move(call)] { call.respond(ipc::Answer::success("\"late\"")); });
    return true;
  };
  expect_one(f.call("from_worker"), ipc::Answer::success("\"late\""));

  f.handler = [](ipc::Invocation&&) -> bool { throw std::runtime_error("boom"); };
  expect_one(f.call("throws"), failure("boom"));
}

TEST(Router, OriginAndAccessListDecideFirst) {
  Fixture f;
  int handled = 0;
  f.handler = [&](ipc::Invocation&& call) {
    ++handled;
    call.respond(ipc::Answer::success(call.args.dump()));
    return true;
  };
  expect_one(f.call("list_feeds", nlohmann::json::array({1})), ipc::Answer::success("{}"));
  expect_one(f.call("list_feeds", {}, Origin::Remote), failure("Command list_feeds not allowed by ACL"));
  EXPECT_EQ(handled, 1);

  expect_one(f.call("plugin:echo|say", {{"a", 1}}), ipc::Answer::success(R"({"a":1})"));
  expect_one(f.call("plugin:echo|say", {}, Origin::Remote),
             failure("Command plugin:echo|say not allowed by ACL"));
  expect_one(f.call("plugin:echo|shout"), failure("Command plugin:echo|shout not allowed by ACL"));
  expect_one(f.call("plugin:echo|missing"), failure("Command plugin:echo|missing not found"));
  EXPECT_EQ(handled, 1) << "built-in names never reach the command handler";
}

TEST(EventOrder, WorkerEventsReachThePageBeforeTheAnswer) {
  Fixture f;
  std::vector<std::string> page;  // what the page sees, in order
  EventHub hub(f.queue, [&](const std::string& event, const std::string& payload,
                            const std::vector<EventTarget>& targets) {
    ASSERT_EQ(targets.size(), 1u);
    page.push_back(event + " " + payload);
  });
  hub.listen("progress", 7);
  f.handler = [&](ipc::Invocation&& call) {
    f.workers.emplace_back([&hub, call = std::move(call)] {
      for (int i = 1; i <= 200; ++i) hub.emit("progress", i);
      hub.emit("unheard", nullptr);
      call.respond(ipc::Answer::success("\"done\""));
    });
    return true;
  };
  f.router.handle(PageCall{"import", nlohmann::json::object(), Origin::Local}, CallSite{"main", nullptr},
                  [&](const ipc::Answer& a) { page.push_back("answer " + a.json); });
  f.settle();
  ASSERT_EQ(page.size(), 201u);
  for (int i = 1; i <= 200; ++i) EXPECT_EQ(page[i - 1], "progress " + std::to_string(i));
  EXPECT_EQ(page.back(), "answer \"done\"");
}

TEST(EventHub, UnlistenAndClearStopDelivery) {
  MainQueue queue;
  std::vector<std::uint64_t> handlers;
  EventHub hub(queue, [&](const std::string&, const std::string&, const std::vector<EventTarget>& targets) {
    for (const auto& t : targets) handlers.push_back(t.handler_id);
  });
  auto a = hub.listen("e", 1);
  hub.listen("e", 2);
  EXPECT_NE(a, hub.listen("other", 3));
  hub.emit("e", nullptr);
  queue.drain();
  EXPECT_EQ(handlers, (std::vector<std::uint64_t>{1, 2}));
  hub.unlisten("e", a);
  hub.emit("e", nullptr);
  queue.drain();
  EXPECT_EQ(handlers, (std::vector<std::uint64_t>{1, 2, 2}));
  hub.clear();
  hub.emit("e", nullptr);
  queue.drain();
  EXPECT_EQ(handlers.size(), 3u);
}

TEST(OpenerScope, OnlyWebMailAndPhoneLinks) {
  // A link in an article may be as long as its publisher likes.
  const std::string long_tail(4 << 20, 'b');
  struct {
    std::string url;
    bool allowed;
  } cases[] = {
      {"https://a" + long_tail, true},
      {"mailto:" + long_tail, true},
      {"https://" + std::string(4 << 20, '-'), false},
      {"https://example.com", true},
      {"http://a.b", true},
      {"mailto:me@example.com", true},
      {"tel:123", true},
      {"https://x", false},
      {"https://-x.com", false},
      {"https:///x", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"HTTPS://example.com", false},
      {"", false},
      {"ftp://example.com", false},
      {" https://example.com", false},
      {"https://_a", true},
      {"https://a\n", false},
      {"https://a\rb", false},
      {"https://ab\n", true},
      {"tel:1\u2028", true},
  };
  for (const auto& c : cases) EXPECT_EQ(url_in_open_scope(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace quillpost::framework
