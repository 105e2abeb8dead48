// Hardened libxml2 loading for feed documents and the small tree reads the format readers share.
// No network, no external entities or DTDs, and a bounded budget for expanding internal entities.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace quillpost::feed::xml {

inline constexpr const char* kAtom = "http://www.w3.org/2005/Atom";
inline constexpr const char* kAtom03 = "http://purl.org/atom/ns#";
inline constexpr const char* kContent = "http://purl.org/rss/1.0/modules/content/";
inline constexpr const char* kDublinCore = "http://purl.org/dc/elements/1.1/";
inline constexpr const char* kRss10 = "http://purl.org/rss/1.0/";
inline constexpr const char* kRss090 = "http://my.netscape.com/rdf/simple/0.9/";
inline constexpr const char* kXhtml = "http://www.w3.org/1999/xhtml";

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

struct Loaded {
  DocPtr doc;
  bool recovered = false;  // the tree came from the repairing second attempt
};

// Parses strictly; when that fails, repairs what real feeds get wrong (undefined HTML entities,
// stray ampersands, junk before the XML declaration, undeclared non-UTF-8 text) and parses again
// in recovery mode, keeping the result only if accepts(root) says it is a feed. The error is the
// strict parse's reason.
Result<Loaded> load(std::string_view bytes, bool (*accepts)(const xmlNode* root));

// The repairs of the second attempt, on their own (exposed for the tests).
std::string repair(std::string_view bytes);

bool in_ns(const xmlNode* n, const char* ns);  // ns == nullptr: no namespace
bool named(const xmlNode* n, const char* local);
bool is(const xmlNode* n, const char* ns, const char* local);
const xmlNode* first_element(const xmlNode* parent);
const xmlNode* next_element(const xmlNode* n);

// Character data of the node and its descendants. Internal entities are expanded from a budget
// shared by the whole document (see exhausted); HTML entities left undefined in a document with an external
// DTD are decoded, other undefined ones stay as written. C1 controls come out as the windows-1252
// characters they stand for in HTML ("&#146;" as U+2019).
class TextReader {
 public:
  // check_utf8: a recovered tree may hold bytes libxml2 could not decode; repair them on the way out.
  TextReader(std::size_t entity_budget, bool check_utf8) : budget_(entity_budget), check_utf8_(check_utf8) {}

  std::string text(const xmlNode* n);
  std::string trimmed(const xmlNode* n);
  std::optional<std::string> attribute(const xmlNode* n, const char* name);
  // The children serialised as markup (XHTML content).
  std::string inner_xml(const xmlNode* n);
  // HTML written unescaped, as element children, is the author's markup: inner_xml then, else text.
  std::string markup_or_text(const xmlNode* n) { return first_element(n) ? inner_xml(n) : text(n); }
  // Whether some entity was left unexpanded because the budget or the nesting bound ran out.
  bool exhausted() const { return exhausted_; }

 private:
  void exhaust() {
    budget_ = 0;
    exhausted_ = true;
  }
  void append(const xmlNode* first_child, std::string& out, int depth);
  std::string checked(std::string s) const;
  std::size_t budget_;
  bool check_utf8_;
  bool exhausted_ = false;
};

std::string trim(std::string s);

}  // namespace quillpost::feed::xml
