// Subscriptions in and out as OPML: the export document, the xmlUrl scan of an imported file,
// and the import loop that adds each found feed in turn.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "store/db_state.h"
#include "store/sqlite.h"

namespace quillpost::services {

// One subscription as the export writes it.
struct OpmlRow {
  std::string url;
  std::optional<std::string> title;
  std::optional<std::string> category_name;
};

// Escapes &, <, >, " and ' for an attribute value and drops every code point that no XML 1.0
// document may hold (the C0 controls other than tab, line feed and carriage return; U+FFFE and
// U+FFFF); bytes that are no UTF-8 become U+FFFD.
std::string escape_xml_attr(std::string_view text);

// Column 0 url, 1 title, 2 category name; strict reads.
Result<OpmlRow> opml_row_from_row(const store::Statement& stmt);

// Every subscription as an OPML 2.0 document: one outline per category name, then the
// subscriptions without a category. The text ends without a newline.
Result<std::string> export_opml(store::DbState& state);

// Every value of an xmlUrl attribute, in document order, found by a plain text scan (the file
// need not be well-formed): `xmlUrl="..."` or `xmlUrl='...'`, exactly so spelled. Character
// references in a value are decoded; duplicates and empty values stay.
std::vector<std::string> find_xml_urls(std::string_view content);

// One feed URL of an imported file and the name of the category outline it stands in.
struct ImportUrl {
  std::string url;
  std::optional<std::string> category;
};

// The URLs of find_xml_urls, the same list in the same order, each with the text (else the
// title) of the innermost enclosing outline that has no xmlUrl: the folder it stands in. The
// outlines are read as leniently as the URLs: a text that is not well-formed gives some nesting,
// never a failure, and a folder without a name is looked through.
std::vector<ImportUrl> find_import_urls(std::string_view content);

// Decodes the five predefined entities and numeric character references; anything else that
// starts with "&" is kept as written.
std::string decode_xml_references(std::string_view text);

struct ImportProgress {
  std::int32_t errors = 0;
  std::int32_t imported = 0;
  std::int32_t total = 0;
};

struct ImportResult {
  std::vector<std::string> errors;  // "URL: reason", in URL order
  std::int32_t imported = 0;
};

// Adds one feed and answers its id or the error text.
using FeedAdder = std::function<Result<std::string>(const ImportUrl& found)>;
using ProgressSink = std::function<void(const ImportProgress&)>;

// Tries each URL in order, one at a time, and reports progress after every one of them.
ImportResult import_feed_urls(const std::vector<ImportUrl>& urls, const FeedAdder& add,
                              const ProgressSink& progress);

// The OPML import: every URL found in content goes through add_feed_from_url with a client of
// its own, into the category named by its folder (reused by name, else made), or none outside
// a folder. Blocks until the last URL has been tried.
ImportResult import_opml(const store::DbHandle& db, std::string_view content, const ProgressSink& progress);

}  // namespace quillpost::services
