// Adding, removing and refreshing feeds.
#include "commands/feed_tasks.h"

namespace quillpost::commands {

OrderedJson to_json(const AddFeedResult& r) {
  OrderedJson j = OrderedJson::object();
  j["id"] = r.id;
  j["isNew"] = r.is_new;
  return j;
}

// NOT IMPLEMENTED YET: the bodies below come with the refresh and add-feed work.
Result<AddFeedResult> add_feed(const store::DbHandle&, const std::string&,
                               const std::optional<std::string>&) {
  return make_error("not implemented");
}
Status remove_feed(const store::DbHandle&, const std::string&) { return make_error("not implemented"); }
Status remove_multiple_feeds(const store::DbHandle&, const std::vector<std::string>&) {
  return make_error("not implemented");
}
Result<std::uint64_t> refresh_feed(const store::DbHandle&, const std::string&) {
  return make_error("not implemented");
}
Status refresh_all_feeds(const store::DbHandle&) { return make_error("not implemented"); }

}  // namespace quillpost::commands
