// Argument decoding with the JSON reader's mismatch texts.
#include "app/args.h"

#include <limits>

namespace quillpost::app {

using ipc::Json;

namespace {

std::string invalid_type(const Json& v, const std::string& expected) {
  return "invalid type: " + describe_json(v) + ", expected " + expected;
}

// Only a JSON string is accepted; a number or boolean is refused with the type-mismatch text
// rather than being turned into text.
Result<std::string> to_text(const Json& v) {
  if (!v.is_string()) return make_error(invalid_type(v, "a string"));
  return v.get<std::string>();
}

// Only true or false pass; 0, 1 and "true" are refused, e.g. "invalid type: string \"true\",
// expected a boolean".
Result<bool> to_bool(const Json& v) {
  if (!v.is_boolean()) return make_error(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

// Whole JSON integers only: a number written with a fraction or an exponent is refused even when
// its value is whole.
template <class Int>
Result<Int> to_int(const Json& v, const char* expected) {
  // Unsigned integers are checked only against the upper bound. For example, 3000000000 as i32 is
  // above 2147483647, so it gives "invalid value: integer `3000000000`, expected i32".
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
      return make_error("invalid value: " + describe_json(v) + ", expected " + expected);
    return static_cast<Int>(u);
  }
  // Negative integers come here and are checked against both bounds. -3000000000 fails for i32 but
  // fits i64.
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i < std::numeric_limits<Int>::min() || i > std::numeric_limits<Int>::max())
      return make_error("invalid value: " + describe_json(v) + ", expected " + expected);
    return static_cast<Int>(i);
  }
  // Floats, strings and every other kind land here, so 5.0 gives "invalid type: floating point
  // `5.0`, expected i32".
  return make_error(invalid_type(v, expected));
}

// The name passed in ("i32", "i64") is the one that appears after "expected" in both mismatch
// texts.
Result<std::int32_t> to_i32(const Json& v) { return to_int<std::int32_t>(v, "i32"); }
Result<std::int64_t> to_i64(const Json& v) { return to_int<std::int64_t>(v, "i64"); }

// A record field that may be null or absent.
template <class T, class Decode>
Result<std::optional<T>> field(const Json* v, Decode decode) {
  // A missing member (nullptr) and JSON null both give an empty optional. Only a present, non-null
  // value is decoded, and its error is passed up unchanged.
  if (!v || v->is_null()) return std::optional<T>{};
  auto r = decode(*v);
  if (!r) return std::move(r).take_error();
  return std::optional<T>(std::move(*r));
}

// When there are too many elements, the record is not named. With want 7, 9 elements give "invalid
// length 9, expected fewer elements in array", while 3 give "invalid length 3, expected struct
// EntryFilter with 7 elements".
std::string length_error(std::size_t got, const std::string& record, std::size_t want) {
  if (got > want) return "invalid length " + std::to_string(got) + ", expected fewer elements in array";
  return "invalid length " + std::to_string(got) + ", expected " + record + " with " + std::to_string(want) +
         " elements";
}

// The filter may be an object keyed by these names, with unknown keys ignored, or a 7-element
// array in the same order. Every field is optional, so {} gives a filter with nothing set.
Result<commands::EntryFilter> to_entry_filter(const Json& v) {
  const char* keys[] = {"feed_id", "category_id", "starred", "unread_only", "search", "limit", "offset"};
  const Json* f[7] = {};
  if (v.is_object()) {
    for (int i = 0; i < 7; ++i) {
      auto it = v.find(keys[i]);
      if (it != v.end()) f[i] = &*it;
    }
  } else if (v.is_array()) {
    // The length must match exactly. A null element then counts as "not given", the same as an
    // absent key in the object form.
    if (v.size() != 7) return make_error(length_error(v.size(), "struct EntryFilter", 7));
    for (int i = 0; i < 7; ++i) f[i] = &v[static_cast<std::size_t>(i)];
  } else {
    return make_error(invalid_type(v, "struct EntryFilter"));
  }
  commands::EntryFilter out;
  // Fields are decoded in key order and the first failure is returned, so a bad feed_id hides a
  // bad limit.
  auto feed_id = field<std::string>(f[0], to_text);
  if (!feed_id) return std::move(feed_id).take_error();
  auto category_id = field<std::string>(f[1], to_text);
  if (!category_id) return std::move(category_id).take_error();
  auto starred = field<bool>(f[2], to_bool);
  if (!starred) return std::move(starred).take_error();
  auto unread_only = field<bool>(f[3], to_bool);
  if (!unread_only) return std::move(unread_only).take_error();
  auto search = field<std::string>(f[4], to_text);
  if (!search) return std::move(search).take_error();
  auto limit = field<std::int64_t>(f[5], to_i64);
  if (!limit) return std::move(limit).take_error();
  auto offset = field<std::int64_t>(f[6], to_i64);
  if (!offset) return std::move(offset).take_error();
  return commands::EntryFilter{std::move(*feed_id),
                               std::move(*category_id),
                               *starred,
                               *unread_only,
                               std::move(*search),
                               *limit,
                               *offset};
}

// Both fields are required here. A missing id is reported before a missing sort_order. A present
// null is not "missing": it reaches to_text or to_i32 and fails as "invalid type: null, ...".
Result<commands::ReorderItem> to_reorder_item(const Json& v) {
  const Json* id = nullptr;
  const Json* order = nullptr;
  if (v.is_object()) {
    if (auto it = v.find("id"); it != v.end()) id = &*it;
    if (auto it = v.find("sort_order"); it != v.end()) order = &*it;
    if (!id) return make_error("missing field `id`");
    if (!order) return make_error("missing field `sort_order`");
  } else if (v.is_array()) {
    if (v.size() != 2) return make_error(length_error(v.size(), "struct ReorderItem", 2));
    id = &v[0];
    order = &v[1];
  } else {
    return make_error(invalid_type(v, "struct ReorderItem"));
  }
  auto id_text = to_text(*id);
  if (!id_text) return std::move(id_text).take_error();
  auto sort_order = to_i32(*order);
  if (!sort_order) return std::move(sort_order).take_error();
  return commands::ReorderItem{std::move(*id_text), *sort_order};
}

// The first failing element aborts the whole list with that element's own text, which carries no
// index. An empty array gives an empty vector.
template <class T, class Decode>
Result<std::vector<T>> to_list(const Json& v, Decode decode) {
  if (!v.is_array()) return make_error(invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const Json& element : v) {
    auto r = decode(element);
    if (!r) return std::move(r).take_error();
    out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace

// Strings are shown with JSON quoting and escapes. Thanks to error_handler_t::replace, invalid
// UTF-8 is replaced instead of making dump throw. The default branch covers the binary kind.
std::string describe_json(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "bytes";
  }
}

// When the arguments are not an object (an array, null, a number), every key counts as absent, so
// each required key fails as missing.
const Json* Args::find(const char* key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

// For key "url" of add_feed with detail D, this gives "invalid args `url` for command `add_feed`:
// D".
Error Args::fail(const char* key, const std::string& detail) const {
  return make_error("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + detail);
}

template <class T, class Decode>
Result<T> Args::required(const char* key, Decode decode) const {
  const Json* v = find(key);
  // The missing-key detail repeats the command and the key, e.g. "command add_feed missing
  // required key url". A present null is not caught here; the decoder refuses it.
  if (!v) return fail(key, "command " + command_ + " missing required key " + key);
  auto r = decode(*v);
  if (!r) return fail(key, r.error());
  return std::move(r).value();
}

template <class T, class Decode>
Result<std::optional<T>> Args::optional(const char* key, Decode decode) const {
  // Absent or null keys succeed as nullopt; only a present value that fails to decode is wrapped
  // by fail.
  auto r = field<T>(find(key), decode);
  if (!r) return fail(key, r.error());
  return std::move(r).value();
}

Result<std::string> Args::text(const char* key) const { return required<std::string>(key, to_text); }

Result<std::optional<std::string>> Args::optional_text(const char* key) const {
  return optional<std::string>(key, to_text);
}

Result<std::int32_t> Args::i32(const char* key) const { return required<std::int32_t>(key, to_i32); }

Result<std::optional<std::int32_t>> Args::optional_i32(const char* key) const {
  return optional<std::int32_t>(key, to_i32);
}

// Each element must be a string; one non-string fails the whole key.
Result<std::vector<std::string>> Args::text_list(const char* key) const {
  return required<std::vector<std::string>>(key,
                                            [](const Json& v) { return to_list<std::string>(v, to_text); });
}

Result<commands::EntryFilter> Args::entry_filter(const char* key) const {
  return required<commands::EntryFilter>(key, to_entry_filter);
}

Result<std::vector<commands::ReorderItem>> Args::reorder_items(const char* key) const {
  return required<std::vector<commands::ReorderItem>>(
      key, [](const Json& v) { return to_list<commands::ReorderItem>(v, to_reorder_item); });
}

}  // namespace quillpost::app
