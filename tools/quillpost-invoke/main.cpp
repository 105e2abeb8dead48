// quillpost-invoke: drives the real command table without a window. Reads one JSON request per
// line on stdin, {"cmd": NAME, "args": OBJECT}, and writes one line per answer,
// {"ok": true, "value": V} or {"ok": false, "error": TEXT}, plus {"event": NAME, "payload": P}
// for every event. Requests run one at a time: each answer is written before the next line is read.
//
//   quillpost-invoke [--tasks]    --tasks also starts the background tasks (cleanup, refresh)
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "app/dispatch.h"
#include "app/setup.h"
#include "config/app_identity.h"
#include "platform/fatal.h"
#include "platform/ipc/invocation.h"
#include "platform/ipc/message.h"
#include "platform/log/log.h"
#include "services/service_settings.h"

namespace {

using quillpost::ipc::Answer;
using quillpost::ipc::Json;

// Every output line is written whole, under one lock, whichever thread sends it.
class Output {
 public:
  void line(const std::string& text) {
    std::lock_guard lock(mu_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mu_;
};

// Tests point the outside hosts of the feed services at their loopback servers:
// QUILLPOST_YOUTUBE_DOMAIN, QUILLPOST_YOUTUBE_HOST, QUILLPOST_FAVICON_HOST, and QUILLPOST_CA_FILE
// (the only CA the clients then trust).
void apply_service_overrides() {
  auto settings = quillpost::services::default_service_settings();
  auto take = [](const char* name, std::string& into) {
    if (const char* v = std::getenv(name); v && *v) into = v;
  };
  take("QUILLPOST_YOUTUBE_DOMAIN", settings.youtube_domain);
  take("QUILLPOST_YOUTUBE_HOST", settings.youtube_web_host);
  take("QUILLPOST_FAVICON_HOST", settings.favicon_host);
  take("QUILLPOST_CA_FILE", settings.client_options.ca_file);
  quillpost::services::set_service_settings(std::move(settings));
}

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

class HeadlessApp : public quillpost::ipc::AppHandle {
 public:
  explicit HeadlessApp(Output& out) : out_(out) {}
  void emit(const std::string& event, const Json& payload) override {
    out_.line("{\"event\":" + dump(Json(event)) + ",\"payload\":" + dump(payload) + "}");
  }
  std::string package_version() const override { return std::string(quillpost::config::kPackageVersion); }
  std::string app_identifier() const override { return std::string(quillpost::config::kAppIdentifier); }
  quillpost::ipc::StateRegistry& state() override { return state_; }

 private:
  Output& out_;
  quillpost::ipc::StateRegistry state_;
};

// Waits for the one answer of a call, from whichever thread gives it.
class Pending {
 public:
  void set(Answer a) {
    std::lock_guard lock(mu_);
    answer_ = std::move(a);
    cv_.notify_all();
  }
  Answer wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return answer_.has_value(); });
    return std::move(*answer_);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Answer> answer_;
};

std::string answer_line(const Answer& a) {
  // a.json is already JSON text: the value, or the error as a JSON string.
  return a.ok ? "{\"ok\":true,\"value\":" + a.json + "}" : "{\"ok\":false,\"error\":" + a.json + "}";
}

Answer run_request(const std::string& line, const std::shared_ptr<HeadlessApp>& app) {
  quillpost::ipc::ParsedMessage parsed = quillpost::ipc::parse_message(line);
  if (!parsed.error.empty()) return Answer::failure(parsed.error);
  Json& request = parsed.value;
  if (request.is_discarded() || !request.is_object()) return Answer::failure("request is not a JSON object");
  auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) return Answer::failure("request has no \"cmd\" string");
  auto args = request.find("args");

  auto pending = std::make_shared<Pending>();
  quillpost::ipc::Invocation call{cmd->get<std::string>(),
                                  args == request.end() ? Json::object() : std::move(*args), app,
                                  [pending](Answer a) { pending->set(std::move(a)); }};
  std::string name = call.name;
  if (!quillpost::app::dispatch_command(std::move(call)))
    return Answer::failure(quillpost::ipc::not_found_text(name));
  return pending->wait();
}

}  // namespace

int main(int argc, char** argv) {
  bool tasks = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--tasks") {
      tasks = true;
    } else {
      quillpost::write_stderr("usage: quillpost-invoke [--tasks] < requests\n");
      return 2;
    }
  }
  // As in the program: a closed pipe is an error to the writer, not the end of the process.
  std::signal(SIGPIPE, SIG_IGN);
  quillpost::log::init_from_environment();
  apply_service_overrides();

  Output out;
  auto app = std::make_shared<HeadlessApp>(out);
  if (tasks) {
    quillpost::app::app_setup(app);
  } else {
    (void)quillpost::app::setup_database(app);
    QP_LOG_INFO(quillpost::log::targets::kLib, "Quillpost initialized");
  }

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    out.line(answer_line(run_request(line, app)));
  }
  // Tasks may still run: end without unwinding them, as the program does.
  std::fflush(stdout);
  _exit(0);
}
