// Category commands.
#include "commands/categories.h"

#include "store/queries.h"
#include "store/sqlite.h"

namespace quillpost::commands {

using store::Statement;

// OrderedJson keeps insertion order, so the answer's keys are always id, name, sort_order.
OrderedJson to_json(const Category& c) {
  OrderedJson j = OrderedJson::object();
  j["id"] = c.id;
  j["name"] = c.name;
  j["sort_order"] = c.sort_order;
  return j;
}

// The lock is held for the whole read. Rows come out in ascending sort_order.
Result<std::vector<Category>> list_categories(store::DbState& state) {
  auto db = state.lock();
  Statement stmt(db, "SELECT id, name, sort_order FROM categories ORDER BY sort_order");
  std::vector<Category> out;
  while (stmt.step()) {
    store::RowReader row(stmt);
    Category c{row.text(0), row.text(1), row.int32(2)};
    // A column that cannot be read as the expected type fails the whole list; no partial list is
    // returned.
    if (!row.ok()) return row.error();
    out.push_back(std::move(c));
  }
  // A false step means either the last row or an error; failed() tells the two apart.
  if (stmt.failed()) return make_error(stmt.error());
  return out;
}

Result<std::string> create_category(store::DbState& state, const std::string& name) {
  return store::insert_category(state.lock(), name);
}

// Parameters are bound by number, so ?1 is the name and ?2 the id, the reverse of the argument
// order.
Status rename_category(store::DbState& state, const std::string& id, const std::string& name) {
  auto db = state.lock();
  Statement stmt(db, "UPDATE categories SET name = ?1 WHERE id = ?2");
  stmt.bind(1, std::string_view(name)).bind(2, std::string_view(id));
  return stmt.run();
}

Status delete_category(store::DbState& state, const std::string& id) {
  auto db = state.lock();
  // One statement: the foreign key (ON DELETE SET NULL) uncategorises the subscriptions in the
  // same statement, so a failure leaves both tables as they were.
  Statement stmt(db, "DELETE FROM categories WHERE id = ?1");
  stmt.bind(1, std::string_view(id));
  return stmt.run();
}

// The i32 order is widened to int64 for binding, so no value is lost.
Status reorder_category(store::DbState& state, const std::string& id, std::int32_t sort_order) {
  auto db = state.lock();
  Statement stmt(db, "UPDATE categories SET sort_order = ?1 WHERE id = ?2");
  stmt.bind(1, std::int64_t{sort_order}).bind(2, std::string_view(id));
  return stmt.run();
}

// One prepared statement is reused for every item. Between runs, reset rewinds it, and the next
// bind overwrites both parameters. The first failed item returns its error from the transaction
// body. An empty list runs no update.
Status bulk_reorder_categories(store::DbState& state, const std::vector<ReorderItem>& items) {
  auto db = state.lock();
  return store::in_transaction(db, [&]() -> Status {
    Statement stmt(db, "UPDATE categories SET sort_order = ?1 WHERE id = ?2");
    // A prepare failure is checked here, before any item is bound.
    if (!stmt.ok()) return make_error(stmt.error());
    for (const ReorderItem& item : items) {
      stmt.bind(1, std::int64_t{item.sort_order}).bind(2, std::string_view(item.id));
      if (auto st = stmt.run(); !st) return st;
      (void)stmt.reset();
    }
    return {};
  });
}

}  // namespace quillpost::commands
