// Category commands: list, create, rename, delete, reorder one, reorder in bulk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/json_answer.h"
#include "platform/result.h"
#include "store/db_state.h"

namespace quillpost::commands {

struct Category {
  std::string id;
  std::string name;
  std::int32_t sort_order = 0;
};

struct ReorderItem {
  std::string id;
  std::int32_t sort_order = 0;
};

OrderedJson to_json(const Category& c);

Result<std::vector<Category>> list_categories(store::DbState& state);
// Answers the new category's id; it goes after every existing category.
Result<std::string> create_category(store::DbState& state, const std::string& name);
Status rename_category(store::DbState& state, const std::string& id, const std::string& name);
// Its subscriptions stay, uncategorised.
Status delete_category(store::DbState& state, const std::string& id);
Status reorder_category(store::DbState& state, const std::string& id, std::int32_t sort_order);
// All items or none.
Status bulk_reorder_categories(store::DbState& state, const std::vector<ReorderItem>& items);

}  // namespace quillpost::commands
