// Feed list and feed editing commands: list_feeds, update_feed, rename_feed,
// move_feed_to_category, reorder_feed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/json_answer.h"
#include "platform/result.h"
#include "store/db_state.h"
#include "store/queries.h"
#include "store/sqlite.h"

namespace quillpost::commands {

// One row of `feeds`.
struct Feed {
  std::string id;
  std::string url;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> site_url;
  std::optional<std::string> image_url;
  std::optional<std::int64_t> last_fetched_at;
  std::optional<std::string> fetch_error;
  std::optional<std::int32_t> fetch_interval;
};

// The columns feed_from_row expects, in its order.
inline constexpr const char* kFeedColumns =
    "id, url, title, description, site_url, image_url, last_fetched_at, fetch_error, fetch_interval";

// Strict mapping: texts must be valid UTF-8 text, integers integers, fetch_interval 32-bit.
Result<Feed> feed_from_row(const store::Statement& row);

struct FeedWithSubscription {
  Feed feed;
  std::optional<std::string> category_id;
  std::optional<std::string> subscription_id;
  std::optional<std::string> custom_title;
  std::int32_t sort_order = 0;
};

// Each feed once, with the first subscription of `subs` (in list order) that names it.
std::vector<FeedWithSubscription> join_feeds_with_subscriptions(std::vector<Feed> feeds,
                                                                const std::vector<store::Subscription>& subs);

OrderedJson to_json(const FeedWithSubscription& f);

Result<std::vector<FeedWithSubscription>> list_feeds(store::DbState& state);
Status update_feed(store::DbState& state, const std::string& feed_id, const std::optional<std::string>& title,
                   const std::optional<std::string>& description, const std::optional<std::string>& site_url,
                   const std::optional<std::string>& image_url, std::optional<std::int32_t> fetch_interval);
Status rename_feed(store::DbState& state, const std::string& subscription_id,
                   const std::optional<std::string>& custom_title);
Status move_feed_to_category(store::DbState& state, const std::string& subscription_id,
                             const std::optional<std::string>& category_id);
Status reorder_feed(store::DbState& state, const std::string& subscription_id, std::int32_t sort_order);

}  // namespace quillpost::commands
