// Entry listing, state and content commands: list_entries, get_entry, mark_read, mark_all_read,
// toggle_star, get_unread_counts, get_entry_content, save_entry_content.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/json_answer.h"
#include "platform/http/http_client.h"
#include "platform/result.h"
#include "store/db_state.h"
#include "store/sqlite.h"

namespace quillpost::commands {

// The list_entries filter; every field optional.
struct EntryFilter {
  std::optional<std::string> feed_id;
  std::optional<std::string> category_id;
  std::optional<bool> starred;
  std::optional<bool> unread_only;
  std::optional<std::string> search;
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> offset;
};

struct EntryWithFeed {
  std::string id;
  std::string feed_id;
  std::optional<std::string> title;
  std::optional<std::string> url;
  std::optional<std::string> content;
  std::optional<std::string> readable_content;
  std::optional<std::string> author;
  std::optional<std::int64_t> published_at;
  std::int64_t fetched_at = 0;
  bool has_read = false;
  bool starred = false;
  std::optional<std::string> thumbnail;
  std::optional<std::string> feed_title;
  std::optional<std::string> feed_image_url;
};

Result<EntryWithFeed> entry_with_feed_from_row(const store::Statement& row);
OrderedJson to_json(const EntryWithFeed& e);

// feed id -> unread entries, in the order the database grouped them.
struct UnreadCounts {
  std::vector<std::pair<std::string, std::int64_t>> counts;
};
OrderedJson to_json(const UnreadCounts& counts);

// The largest article copy save_entry_content keeps. The page text that the article fetch
// answers when it finds no article fits whatever the page: its body is at most
// kDefaultMaxBodyBytes, and each byte decodes to at most three bytes of UTF-8. A larger copy is
// refused, and the one saved before stays.
inline constexpr std::size_t kMaxSavedContentBytes = 3 * http::kDefaultMaxBodyBytes;

// A page of entries; readable_content is always null here (see get_entry_content).
Result<std::vector<EntryWithFeed>> list_entries(store::DbState& state, const EntryFilter& filter);
// One entry, with its saved article copy.
Result<std::optional<EntryWithFeed>> get_entry(store::DbState& state, const std::string& entry_id);
Status mark_read(store::DbState& state, const std::string& entry_id);
Status mark_all_read(store::DbState& state, const std::optional<std::string>& feed_id,
                     const std::optional<std::string>& category_id);
Status toggle_star(store::DbState& state, const std::string& entry_id);
Result<UnreadCounts> get_unread_counts(store::DbState& state);
Result<std::optional<std::string>> get_entry_content(store::DbState& state, const std::string& entry_id);
Status save_entry_content(store::DbState& state, const std::string& entry_id, const std::string& content);

}  // namespace quillpost::commands
