// Feed list and feed editing commands.
#include "commands/feeds.h"

#include <string_view>
#include <unordered_map>

namespace quillpost::commands {

using store::Statement;

std::vector<FeedWithSubscription> join_feeds_with_subscriptions(
    std::vector<Feed> feeds, const std::vector<store::Subscription>& subs) {
  // The first subscription of each feed in list order, found once instead of a scan per feed.
  std::unordered_map<std::string_view, const store::Subscription*> first;
  first.reserve(subs.size());
  for (const store::Subscription& s : subs) first.try_emplace(s.feed_id, &s);
  std::vector<FeedWithSubscription> out;
  out.reserve(feeds.size());
  for (Feed& feed : feeds) {
    FeedWithSubscription item;
    if (auto it = first.find(feed.id); it != first.end()) {
      item.category_id = it->second->category_id;
      item.subscription_id = it->second->id;
      item.custom_title = it->second->custom_title;
      item.sort_order = it->second->sort_order;
    }
    item.feed = std::move(feed);
    out.push_back(std::move(item));
  }
  return out;
}

OrderedJson to_json(const FeedWithSubscription& f) {
  OrderedJson j = OrderedJson::object();
  j["id"] = f.feed.id;
  j["url"] = f.feed.url;
  j["title"] = optional_json(f.feed.title);
  j["description"] = optional_json(f.feed.description);
  j["site_url"] = optional_json(f.feed.site_url);
  j["image_url"] = optional_json(f.feed.image_url);
  j["last_fetched_at"] = optional_json(f.feed.last_fetched_at);
  j["fetch_error"] = optional_json(f.feed.fetch_error);
  j["fetch_interval"] = optional_json(f.feed.fetch_interval);
  j["category_id"] = optional_json(f.category_id);
  j["subscription_id"] = optional_json(f.subscription_id);
  j["custom_title"] = optional_json(f.custom_title);
  j["sort_order"] = f.sort_order;
  return j;
}

Result<std::vector<FeedWithSubscription>> list_feeds(store::DbState& state) {
  auto db = state.lock();
  auto subs = store::list_subscriptions(db);
  if (!subs) return std::move(subs).take_error();
  if (subs->empty()) return std::vector<FeedWithSubscription>{};

  std::string sql = std::string("SELECT ") + kFeedColumns + " FROM feeds WHERE id IN (";
  for (std::size_t i = 0; i < subs->size(); ++i) sql += i == 0 ? "?" : ",?";
  sql += ")";
  Statement stmt(db, sql);
  if (!stmt.ok()) return make_error(stmt.error());
  for (std::size_t i = 0; i < subs->size(); ++i)
    stmt.bind(static_cast<int>(i + 1), std::string_view((*subs)[i].feed_id));
  std::vector<Feed> feeds;
  while (stmt.step()) {
    auto feed = feed_from_row(stmt);
    if (!feed) return std::move(feed).take_error();
    feeds.push_back(std::move(*feed));
  }
  if (stmt.failed()) return make_error(stmt.error());
  return join_feeds_with_subscriptions(std::move(feeds), *subs);
}

Status update_feed(store::DbState& state, const std::string& feed_id, const std::optional<std::string>& title,
                   const std::optional<std::string>& description, const std::optional<std::string>& site_url,
                   const std::optional<std::string>& image_url, std::optional<std::int32_t> fetch_interval) {
  auto db = state.lock();
  Statement stmt(db,
                 "UPDATE feeds SET title = COALESCE(?1, title), description = COALESCE(?2, description), "
                 "site_url = COALESCE(?3, site_url), image_url = COALESCE(?4, image_url), "
                 "fetch_interval = COALESCE(?5, fetch_interval) WHERE id = ?6");
  if (!stmt.ok()) return make_error(stmt.error());
  std::optional<std::int64_t> interval;
  if (fetch_interval) interval = *fetch_interval;
  stmt.bind(1, title)
      .bind(2, description)
      .bind(3, site_url)
      .bind(4, image_url)
      .bind(5, interval)
      .bind(6, std::string_view(feed_id));
  return stmt.run();
}

Status rename_feed(store::DbState& state, const std::string& subscription_id,
                   const std::optional<std::string>& custom_title) {
  auto db = state.lock();
  Statement stmt(db, "UPDATE subscriptions SET custom_title = ?1 WHERE id = ?2");
  if (!stmt.ok()) return make_error(stmt.error());
  stmt.bind(1, custom_title).bind(2, std::string_view(subscription_id));
  return stmt.run();
}

Status move_feed_to_category(store::DbState& state, const std::string& subscription_id,
                             const std::optional<std::string>& category_id) {
  auto db = state.lock();
  auto order = store::next_subscription_order(db, category_id);
  if (!order) return std::move(order).take_error();
  Statement stmt(db, "UPDATE subscriptions SET category_id = ?1, sort_order = ?2 WHERE id = ?3");
  if (!stmt.ok()) return make_error(stmt.error());
  stmt.bind(1, category_id).bind(2, std::int64_t{*order}).bind(3, std::string_view(subscription_id));
  return stmt.run();
}

Status reorder_feed(store::DbState& state, const std::string& subscription_id, std::int32_t sort_order) {
  auto db = state.lock();
  Statement stmt(db, "UPDATE subscriptions SET sort_order = ?1 WHERE id = ?2");
  if (!stmt.ok()) return make_error(stmt.error());
  stmt.bind(1, std::int64_t{sort_order}).bind(2, std::string_view(subscription_id));
  return stmt.run();
}

}  // namespace quillpost::commands
