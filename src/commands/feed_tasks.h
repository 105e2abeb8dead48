// The feed commands that wait on the network or remove feeds; each runs in its own runtime task:
// add_feed, remove_feed, remove_multiple_feeds, refresh_feed, refresh_all_feeds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/json_answer.h"
#include "platform/result.h"
#include "store/db_state.h"

namespace quillpost::commands {

struct AddFeedResult {
  std::string id;
  bool is_new = false;
};

OrderedJson to_json(const AddFeedResult& r);

Result<AddFeedResult> add_feed(const store::DbHandle& state, const std::string& url,
                               const std::optional<std::string>& category_id);
Status remove_feed(const store::DbHandle& state, const std::string& feed_id);
Status remove_multiple_feeds(const store::DbHandle& state, const std::vector<std::string>& feed_ids);
// The number of entries stored.
Result<std::uint64_t> refresh_feed(const store::DbHandle& state, const std::string& feed_id);
Status refresh_all_feeds(const store::DbHandle& state);

}  // namespace quillpost::commands
