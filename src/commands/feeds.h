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

using store::Feed;
using store::feed_from_row;
using store::kFeedColumns;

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
