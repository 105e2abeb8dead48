// The command interface between whatever hosts the page (the window, or the headless runner) and
// the command table: one call object per command call, answered exactly once.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace quillpost::ipc {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// One answer: on success `json` is the JSON text of the value; on failure it is the JSON text
// of the error value (always a JSON string holding the error text in this program).
struct Answer {
  bool ok = true;
  std::string json;

  static Answer success(std::string json_text) { return Answer{true, std::move(json_text)}; }
  // Failure with an error text; the text is encoded as a JSON string (invalid UTF-8 replaced).
  static Answer failure(const std::string& error_text);
};

// Managed state looked up by type (the database handle, for one).
class StateRegistry {
 public:
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mu_);
    items_[std::type_index(typeid(T))] = std::move(value);
  }
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mu_);
    auto it = items_.find(std::type_index(typeid(T)));
    if (it == items_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> items_;
};

// What commands and background tasks may use of the running application. The window's
// application and the headless runner each provide one.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sends an event to the page; callable from any thread. Events and answers sent from one
  // thread reach the page in the order they were sent.
  virtual void emit(const std::string& event, const Json& payload) = 0;
  virtual std::string package_version() const = 0;
  virtual std::string app_identifier() const = 0;
  virtual StateRegistry& state() = 0;
};

// One-shot: call it exactly once, from any thread.
using Responder = std::function<void(Answer)>;

struct Invocation {
  std::string name;
  Json args;  // normally an object; anything else is decoded as an object without keys
  std::shared_ptr<AppHandle> app;
  Responder respond;
};

// Returns false when the name is not a command it knows; the host then answers
// "Command {name} not found" itself.
using CommandHandler = std::function<bool(Invocation&&)>;

inline std::string not_found_text(const std::string& name) { return "Command " + name + " not found"; }

}  // namespace quillpost::ipc
