// The command table: 39 names, each decoded in its own argument order and run either on the
// calling thread or as a detached task on the runtime. Every call is answered exactly once.
#include "app/dispatch.h"

#include <exception>
#include <string_view>

#include "app/args.h"
#include "commands/article.h"
#include "commands/categories.h"
#include "commands/desktop.h"
#include "commands/entries.h"
#include "commands/feed_tasks.h"
#include "commands/feeds.h"
#include "commands/opml.h"
#include "commands/settings_db.h"
#include "platform/runtime/runtime.h"
#include "store/db_state.h"

namespace quillpost::app {

namespace {

using ipc::Answer;
using ipc::OrderedJson;

// What a handler sees of the call.
struct Call {
  // The invocation is held by reference. A Call exists only inside run_and_answer, while the
  // invocation it points to is still alive.
  ipc::Invocation& inv;
  Args args;

  // The lookup fails when the invocation carries no application handle or when no DbState was
  // registered. On success it gives the shared handle, not the DbState itself.
  Result<store::DbHandle> state() const {
    auto db = inv.app ? inv.app->state().get<store::DbState>() : nullptr;
    if (!db) return make_error("state not managed for field `state` on command `" + inv.name + "`");
    return db;
  }
};

// JSON forms of answer values. Records carry their own to_json with their key order.
OrderedJson value_json(const std::string& s) { return s; }
OrderedJson value_json(std::uint64_t n) { return n; }
// This is the catch-all for records. The optional and vector overloads below are more specialised,
// so they win for those types.
template <class T>
OrderedJson value_json(const T& record) {
  return commands::to_json(record);
}
template <class T>
OrderedJson value_json(const std::optional<T>& v) {
  return v ? value_json(*v) : OrderedJson(nullptr);
}
template <class T>
OrderedJson value_json(const std::vector<T>& list) {
  OrderedJson a = OrderedJson::array();
  for (const T& item : list) a.push_back(value_json(item));
  return a;
}

// Every answer value is serialised to compact text. Invalid UTF-8 in strings is replaced rather
// than making dump throw.
Answer success(const OrderedJson& value) {
  return Answer::success(value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}
// A successful Status answers JSON null; a failed one answers its error text.
Answer answer(const Status& st) { return st ? success(nullptr) : Answer::failure(st.error()); }
template <class T>
Answer answer(const Result<T>& r) {
  return r ? success(value_json(*r)) : Answer::failure(r.error());
}

// Decodes one argument into `var`, or answers its failure. Later arguments are never looked at.
#define ARG(var, expr) \
  auto var = (expr);   \
  if (!var) return Answer::failure(var.error())

using Handler = Answer (*)(Call&);

// A table row: the page's command name, where it runs, and the handler that decodes arguments and
// builds the answer.
struct Command {
  std::string_view name;
  bool task;  // run as a detached task on the runtime
  Handler run;
};

// Short names keep the table's second column readable: S runs on the calling thread, A runs as a
// spawned task.
constexpr bool S = false;
constexpr bool A = true;

// Lookup is a linear scan that stops at the first row whose name matches.
const Command kCommands[] = {
    {"add_feed", A,
     [](Call& c) {
       // The state is checked before any argument, so a missing state is the answer even when the
       // arguments are also bad.
       ARG(state, c.state());
       ARG(url, c.args.text("url"));
       ARG(category_id, c.args.optional_text("categoryId"));
       // Task commands get the shared handle (*state), which they keep alive on their own.
       // Synchronous ones get the DbState (**state) and finish before the handler returns.
       return answer(commands::add_feed(*state, *url, *category_id));
     }},
    {"remove_feed", A,
     [](Call& c) {
       ARG(state, c.state());
       ARG(feed_id, c.args.text("feedId"));
       return answer(commands::remove_feed(*state, *feed_id));
     }},
    {"remove_multiple_feeds", A,
     [](Call& c) {
       ARG(state, c.state());
       ARG(feed_ids, c.args.text_list("feedIds"));
       return answer(commands::remove_multiple_feeds(*state, *feed_ids));
     }},
    {"list_feeds", S,
     [](Call& c) {
       ARG(state, c.state());
       return answer(commands::list_feeds(**state));
     }},
    {"update_feed", S,
     [](Call& c) {
       ARG(state, c.state());
       ARG(feed_id, c.args.text("feedId"));
       ARG(title, c.args.optional_text("title"));
       ARG(description, c.args.optional_text("description"));
       ARG(site_url, c.args.optional_text("siteUrl"));
       ARG(image_url, c.args.optional_text("imageUrl"));
       ARG(fetch_interval, c.args.optional_i32("fetchInterval"));
       // Arguments are decoded in this order, and the first one that fails becomes the answer.
       return answer(commands::update_feed(**state, *feed_id, *title, *description, *site_url, *image_url,
                                           *fetch_interval));
     }},
    {"rename_feed", S,
     [](Call& c) {
       ARG(state, c.state());
       ARG(subscription_id, c.args.text("subscriptionId"));
       ARG(custom_title, c.args.optional_text("customTitle"));
       return answer(commands::rename_feed(**state, *subscription_id, *custom_title));
     }},
    {"move_feed_to_category", S,
     [](Call& c) {
       ARG(state, c.state());
       ARG(subscription_id, c.args.text("subscriptionId"));
       ARG(category_id, c.args.optional_text("categoryId"));
       return answer(commands::move_feed_to_category(**state, *subscription_id, *category_id));
     }},
    {"reorder_feed", S,
     [](Call& c) {
       ARG(state, c.state());
       ARG(subscription_id, c.args.text("subscriptionId"));
       ARG(sort_order, c.args.i32("sortOrder"));
       return answer(commands::reorder_feed(**state, *subscription_id, *sort_order));
     }},
    {"refresh_feed", A,
     [](Call& c) {
       ARG(state, c.state());
       ARG(feed_id, c.args.text("feedId"));
       return answer(commands::refresh_feed(*state, *feed_id));
     }},
    {"refresh_all_feeds", A,
     [](Call& c) {
       ARG(state, c.state());
       return answer(commands::refresh_all_feeds(*state));
     }},
    {"list_entries", S,
     [](Call& c) {
       ARG(state, c.state());
       // The filter may be given in the object or the 7-element array form that Args::entry_filter
       // accepts.
       ARG(filter, c.args.entry_filter("filter"));
       return answer(commands::list_entries(**state, *filter));
     }},
    {"get_entry", S,
     [](Call& c) {
       ARG(state, c.state());
       ARG(entry_id, c.args.text("entryId"));
       return answer(commands::get_entry(**state, *entry_id));
     }},
    {"mark_read", S,
     [](Call& c) {
       ARG(state, c.state());
       ARG(entry_id, c.args.text("entryId"));
       return answer(commands::mark_read(**state, *entry_id));
     }},
    {"mark_all_read", S,
     [](Call& c) {
       ARG(state, c.state());
       ARG(feed_id, c.args.optional_text("feedId"));
       ARG(category_id, c.args.optional_text("categoryId"));
       return answer(commands::mark_all_read(**state, *feed_id, *category_id));
     }},
    {"toggle_star", S,
     [](Call& c) {
       ARG(state, c.state());
       ARG(entry_id, c.args.text("entryId"));
       return answer(commands::toggle_star(**state, *entry_id));
     }},
    {"get_unread_counts", S,
     [](Call& c) {
       ARG(state, c.state());
       return answer(commands::get_unread_counts(**state));
     }},
    {"get_entry_content", S,
     [](Call& c) {
       ARG(state, c.state());
       ARG(entry_id, c.args.text("entryId"));
       return answer(commands::get_entry_content(**state, *entry_id));
     }},
    {"save_entry_content", S,
     [](Call& c) {
       ARG(state, c.state());
       ARG(entry_id, c.args.text("entryId"));
       ARG(content, c.args.text("content"));
       return answer(commands::save_entry_content(**state, *entry_id, *content));
     }},
    {"fetch_article_content_cmd", A,
     [](Call& c) {
       // No database state is needed; only the url argument is checked.
       ARG(url, c.args.text("url"));
       return answer(commands::fetch_article_content_cmd(*url));
     }},
    {"list_categories", S,
     [](Call& c) {
       ARG(state, c.state());
       return answer(commands::list_categories(**state));
     }},
    {"create_category", S,
     [](Call& c) {
       ARG(state, c.state());
       ARG(name, c.args.text("name"));
       return answer(commands::create_category(**state, *name));
     }},
    {"rename_category", S,
     [](Call& c) {
       ARG(state, c.state());
       ARG(id, c.args.text("id"));
       ARG(name, c.args.text("name"));
       return answer(commands::rename_category(**state, *id, *name));
     }},
    {"delete_category", S,
     [](Call& c) {
       ARG(state, c.state());
       ARG(id, c.args.text("id"));
       return answer(commands::delete_category(**state, *id));
     }},
    {"reorder_category", S,
     [](Call& c) {
       ARG(state, c.state());
       ARG(id, c.args.text("id"));
       ARG(sort_order, c.args.i32("sortOrder"));
       return answer(commands::reorder_category(**state, *id, *sort_order));
     }},
    {"bulk_reorder_categories", S,
     [](Call& c) {
       ARG(state, c.state());
       ARG(items, c.args.reorder_items("items"));
       return answer(commands::bulk_reorder_categories(**state, *items));
     }},
    {"get_setting", S,
     [](Call& c) {
       ARG(state, c.state());
       ARG(key, c.args.text("key"));
       return answer(commands::get_setting(**state, *key));
     }},
    {"set_setting", S,
     [](Call& c) {
       ARG(state, c.state());
       ARG(key, c.args.text("key"));
       ARG(value, c.args.text("value"));
       return answer(commands::set_setting(**state, *key, *value));
     }},
    {"export_opml", S,
     [](Call& c) {
       ARG(state, c.state());
       return answer(commands::export_opml(**state));
     }},
    {"import_opml", A,
     [](Call& c) {
       ARG(state, c.state());
       ARG(content, c.args.text("content"));
       // The application handle is passed along as well, unlike the other database commands.
       return answer(commands::import_opml(*state, *content, c.inv.app));
     }},
    {"run_cleanup_now", S,
     [](Call& c) {
       ARG(state, c.state());
       // The result goes straight to success, so this command has no failure answer of its own.
       return success(commands::run_cleanup_now(**state));
     }},
    {"get_db_size", S,
     [](Call& c) {
       ARG(state, c.state());
       return answer(commands::get_db_size(**state));
     }},
    {"get_current_db_path", S,
     [](Call& c) { return success(commands::db_file_path(c.inv.app->app_identifier())); }},
    {"get_default_db_path", S,
     [](Call& c) { return success(commands::db_file_path(c.inv.app->app_identifier())); }},
    {"check_db_exists", S,
     [](Call& c) {
       // The check's result record is serialised through its own to_json.
       ARG(dir, c.args.text("dir"));
       return success(commands::to_json(commands::check_db_exists(*dir)));
     }},
    {"select_folder", S, [](Call&) { return success(nullptr); }},
    {"open_external", S,
     [](Call& c) {
       ARG(url, c.args.text("url"));
       return answer(commands::open_external(*url));
     }},
    {"get_platform", S, [](Call&) { return success(commands::kPlatform); }},
    {"get_version", S, [](Call& c) { return success(c.inv.app->package_version()); }},
    {"is_dev", S, [](Call&) { return success(false); }},
};

#undef ARG

// The name must match exactly, with case and spelling as in the table; there is no prefix or
// case-folded match.
const Command* find_command(const std::string& name) {
  for (const Command& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

// The whole handler runs inside the try, including the Args built from the invocation. Only
// std::exception is caught, and its what() text becomes the failure answer.
void run_and_answer(const Command& command, ipc::Invocation& inv) {
  // A throw from the host's handle or an allocation must still answer the call; out of a worker
  // task it would otherwise end the process.
  Answer a;
  try {
    Call call{inv, Args(inv.args, inv.name)};
    a = command.run(call);
  } catch (const std::exception& e) {
    a = Answer::failure(e.what());
  }
  // The answer is sent once, after the try, whether the handler returned or threw.
  inv.respond(std::move(a));
}

}  // namespace

// The name is looked up before anything else, so an unknown command is refused without decoding
// any argument.
bool dispatch_command(ipc::Invocation&& call) {
  const Command* command = find_command(call.name);
  if (!command) return false;
  // Synchronous commands are answered before dispatch_command returns.
  if (!command->task) {
    run_and_answer(*command, call);
    return true;
  }
  // The invocation is moved into the task, so `call` must not be used after this line. The command
  // pointer stays valid because it points into the static table.
  runtime::spawn([command, inv = std::move(call)]() mutable { run_and_answer(*command, inv); });
  return true;
}

}  // namespace quillpost::app
