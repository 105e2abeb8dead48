// Adding, removing and refreshing feeds. Each body runs in its own runtime task and may block.
#include "commands/feed_tasks.h"

#include "services/add_feed.h"
#include "services/feed_service.h"
#include "services/refresh.h"
#include "services/service_settings.h"
#include "store/queries.h"
#include "store/sqlite.h"

namespace quillpost::commands {
namespace {

// The subscriptions of the feed, then the feed row itself (its entries go with it) unless a
// subscription appeared meanwhile through another connection. One transaction: a failure part
// way leaves the feed as it was.
Status remove_one_feed(const store::DbGuard& db, const std::string& feed_id) {
  return store::in_transaction(db, [&]() -> Status {
    {
      store::Statement del(db, "DELETE FROM subscriptions WHERE feed_id = ?1");
      if (!del.ok()) return make_error(del.error());
      if (auto st = del.bind(1, std::string_view(feed_id)).run(); !st) return st;
    }
    bool subscribed = false;
    {
      store::Statement count(db, "SELECT COUNT(*) FROM subscriptions WHERE feed_id = ?1");
      if (!count.ok()) return make_error(count.error());
      count.bind(1, std::string_view(feed_id));
      if (!count.step()) return make_error(count.failed() ? count.error() : "no count");
      auto n = store::column_int32(count, 0);
      if (!n) return std::move(n).take_error();
      subscribed = *n > 0;
    }
    if (subscribed) return {};
    store::Statement del(db, "DELETE FROM feeds WHERE id = ?1");
    if (!del.ok()) return make_error(del.error());
    return del.bind(1, std::string_view(feed_id)).run();
  });
}

}  // namespace

OrderedJson to_json(const AddFeedResult& r) {
  OrderedJson j = OrderedJson::object();
  j["id"] = r.id;
  j["isNew"] = r.is_new;
  return j;
}

Result<AddFeedResult> add_feed(const store::DbHandle& state, const std::string& url,
                               const std::optional<std::string>& category_id) {
  // Refused before the stored URLs are looked at, so an address the fetch would read otherwise
  // than it is written never gains a subscription.
  if (auto st = services::check_feed_url(url); !st) return std::move(st).take_error();
  {
    auto guard = state->lock();
    auto stored = services::find_feed_by_url(guard, url);
    if (!stored) return std::move(stored).take_error();
    if (*stored) {
      auto sub = store::insert_subscription(guard, **stored, category_id);
      if (!sub) return std::move(sub).take_error();
      return AddFeedResult{**stored, false};
    }
  }
  const auto client = services::new_http_client();
  auto id = services::add_feed_from_url(client, state, url, category_id);
  if (!id) return std::move(id).take_error();
  return AddFeedResult{std::move(id).value(), true};
}

Status remove_feed(const store::DbHandle& state, const std::string& feed_id) {
  auto guard = state->lock();
  return remove_one_feed(guard, feed_id);
}

Status remove_multiple_feeds(const store::DbHandle& state, const std::vector<std::string>& feed_ids) {
  for (const auto& id : feed_ids) {
    auto guard = state->lock();
    if (auto st = remove_one_feed(guard, id); !st) return st;
  }
  return {};
}

Result<std::uint64_t> refresh_feed(const store::DbHandle& state, const std::string& feed_id) {
  const auto client = services::new_http_client();
  return services::refresh_one_feed(client, state, feed_id);
}

Status refresh_all_feeds(const store::DbHandle& state) { return services::refresh_all(state); }

}  // namespace quillpost::commands
