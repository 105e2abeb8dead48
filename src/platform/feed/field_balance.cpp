// One pass over the bytes that keeps a stack of the open feed elements only: the fields' HTML is
// read for balance, never kept on a stack of its own beyond the nesting the parser accepts.
#include "platform/feed/field_balance.h"

#include <algorithm>
#include <vector>

#include "platform/feed/xml_bytes.h"

namespace quillpost::feed::xml {
namespace {

// libxml2's own nesting bound: a deeper document is refused by the parser in any case.
constexpr std::size_t kMaxDepth = 256;
constexpr std::size_t npos = std::string_view::npos;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view local_name(std::string_view qname) {
  const std::size_t colon = qname.rfind(':');
  return colon == npos ? qname : qname.substr(colon + 1);
}

// Elements whose children are feed elements rather than content.
bool is_feed_element(std::string_view qname) {
  static constexpr std::string_view kNames[] = {"rss",    "RDF",   "channel", "item",      "items",
                                                "Seq",    "feed",  "entry",   "author",    "contributor",
                                                "source", "group", "image",   "textinput", "textInput"};
  const std::string_view local = local_name(qname);
  for (std::string_view n : kNames) {
    if (local == n) return true;
  }
  return qname == "media:content";  // holds media:thumbnail and the like; Atom's content is a field
}

// HTML has no such element: inside a field, one means the field was never closed.
bool starts_entry(std::string_view qname) {
  const std::string_view local = local_name(qname);
  return local == "item" || local == "entry";
}

// HTML elements that never have an end tag; written bare between fields they are no field. HTML
// names are read in any case, so <Br> is as bare as <br>.
bool is_html_void(std::string_view name) {
  static constexpr std::string_view kVoid[] = {"br",   "img", "hr",    "wbr",   "input", "meta",
                                               "area", "col", "embed", "param", "track"};
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::string_view v : kVoid) {
    if (name.size() == v.size() &&
        std::equal(name.begin(), name.end(), v.begin(), [&](char a, char b) { return lower(a) == b; })) {
      return true;
    }
  }
  return false;
}

enum class Kind { Start, End, Cdata, Other, Declaration, Stray };

struct Tag {
  Kind kind = Kind::Stray;
  std::string_view name;
  bool self_closing = false;
  bool well_formed = true;  // XML syntax (an unquoted or valueless attribute is HTML only)
  std::size_t stop = npos;  // one past the tag; npos when the document ends inside it
};

std::size_t after(std::string_view s, std::size_t from, std::string_view end) {
  const std::size_t at = s.find(end, from);
  return at == npos ? npos : at + end.size();
}

std::size_t read_name(std::string_view s, std::size_t k) {
  while (k < s.size() && name_char(static_cast<unsigned char>(s[k]))) ++k;
  return k;
}

// A DOCTYPE with its internal subset, whose declarations may hold ">" in quotes.
std::size_t doctype_end(std::string_view s, std::size_t at) {
  char quote = 0;
  bool subset = false;
  for (std::size_t k = at + 2; k < s.size(); ++k) {
    const char c = s[k];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      subset = true;
    } else if (c == ']') {
      subset = false;
    } else if (c == '>' && !subset) {
      return k + 1;
    }
  }
  return npos;
}

// The markup that opens at s[at] == '<'.
Tag read_tag(std::string_view s, std::size_t at) {
  static constexpr struct {
    std::string_view open, close;
    Kind kind;
  } kDelimited[] = {
      {"<!--", "-->", Kind::Other}, {"<![CDATA[", "]]>", Kind::Cdata}, {"<?", "?>", Kind::Other}};
  Tag t;
  for (const auto& d : kDelimited) {
    if (s.compare(at, d.open.size(), d.open) == 0) {
      t.kind = d.kind;
      t.stop = after(s, at + d.open.size(), d.close);
      return t;
    }
  }
  if (s.compare(at, 9, "<!DOCTYPE") == 0) {
    t.kind = Kind::Declaration;
    t.stop = doctype_end(s, at);
    return t;
  }
  if (s.compare(at, 2, "<!") == 0) {
    t.kind = Kind::Declaration;
    t.stop = after(s, at + 2, ">");
    return t;
  }
  const bool end = at + 1 < s.size() && s[at + 1] == '/';
  std::size_t k = at + (end ? 2 : 1);
  if (k >= s.size() || !name_start(static_cast<unsigned char>(s[k]))) {
    t.stop = at + 1;  // a "<" that starts no markup
    return t;
  }
  const std::size_t name_end = read_name(s, k);
  t.kind = end ? Kind::End : Kind::Start;
  t.name = s.substr(k, name_end - k);
  k = name_end;
  // Attributes in XML form; on the first deviation the tag ends, as in HTML, at the next ">".
  bool in_value = false;  // the deviation is a "<" in a quoted value, which HTML reads as text
  for (;;) {
    const std::size_t before_space = k;
    while (k < s.size() && is_space(s[k])) ++k;
    if (k >= s.size()) return t;
    if (s[k] == '>') {
      t.stop = k + 1;
      return t;
    }
    if (!end && s[k] == '/' && k + 1 < s.size() && s[k + 1] == '>') {
      t.self_closing = true;
      t.stop = k + 2;
      return t;
    }
    if (end || k == before_space || !name_start(static_cast<unsigned char>(s[k]))) break;
    k = read_name(s, k);
    while (k < s.size() && is_space(s[k])) ++k;
    if (k >= s.size() || s[k] != '=') break;
    ++k;
    while (k < s.size() && is_space(s[k])) ++k;
    if (k >= s.size() || (s[k] != '"' && s[k] != '\'')) break;
    const char quote = s[k++];
    while (k < s.size() && s[k] != quote && s[k] != '<') ++k;
    if (k >= s.size() || s[k] != quote) {
      in_value = k < s.size();
      break;
    }
    ++k;
  }
  t.well_formed = false;
  // A "<" before the tag's ">" means the first one opened no tag ("less <than</title>"); reading
  // on to the ">" would swallow the field's own end tag.
  const std::size_t gt = in_value ? s.find('>', k) : s.find_first_of("<>", k);
  if (gt != npos && s[gt] == '<') {
    t = Tag{};
    t.stop = at + 1;
    return t;
  }
  if (gt != npos) {
    t.stop = gt + 1;
    t.self_closing = !end && gt > at && s[gt - 1] == '/';
  }
  return t;
}

// A field's content without its CDATA markers: as one section, the text of a CDATA section and
// the markup around it read alike.
std::string without_cdata_markers(std::string_view content) {
  std::string out;
  out.reserve(content.size());
  std::size_t i = 0;
  // Markup read as the field was read, so that "<![CDATA[" in a comment or an attribute is text.
  for (std::size_t lt = content.find('<'); lt != npos; lt = content.find('<', i)) {
    const Tag t = read_tag(content, lt);
    if (t.stop == npos) break;
    if (t.kind == Kind::Cdata) {
      out.append(content.substr(i, lt - i));
      out.append(content.substr(lt + 9, t.stop - 3 - (lt + 9)));
    } else {
      out.append(content.substr(i, t.stop - i));
    }
    i = t.stop;
  }
  out.append(content.substr(i));
  return out;
}

class Balancer {
 public:
  explicit Balancer(std::string_view doc) : doc_(doc) {}

  Balanced run() {
    Balanced r;
    if (!ascii_compatible(doc_)) return r;
    out_.reserve(doc_.size() + doc_.size() / 64 + 64);
    std::size_t i = 0;
    for (;;) {  // the prolog: declarations, comments, and whatever junk precedes the root
      const std::size_t lt = doc_.find('<', i);
      if (lt == npos) return r;
      const Tag t = read_tag(doc_, lt);
      if (t.kind == Kind::Start) {
        if (!is_feed_element(t.name)) return r;
        r.root = std::string(t.name);
        if (t.stop == npos) {
          r.shape = Shape::Cut;
          return r;
        }
        if (t.self_closing) {
          r.shape = Shape::Complete;
          r.bytes = std::string(doc_);
          return r;
        }
        open_.push_back({t.name});
        i = t.stop;
        break;
      }
      if (t.stop == npos || t.kind == Kind::End || t.kind == Kind::Stray) return r;
      i = t.stop;
    }
    while (!open_.empty()) {
      const std::size_t lt = doc_.find('<', i);
      if (lt == npos) {
        r.shape = Shape::Cut;
        return r;
      }
      const Tag t = read_tag(doc_, lt);
      if (t.stop == npos) {
        r.shape = Shape::Cut;
        return r;
      }
      i = t.stop;
      if (t.kind == Kind::Stray) {
        flush(lt);
        out_ += "&lt;";
        mark_ = lt + 1;
      } else if (t.kind == Kind::End) {
        close(t, lt);
      } else if (t.kind == Kind::Start && !t.self_closing) {
        if (is_feed_element(t.name)) {
          // An item that already holds fields has lost its end tag (or a field in it was never
          // closed) when the next item starts; read as its child, every item after it would be
          // lost. Items written nested with nothing between them are left as they stand.
          if (starts_entry(t.name) && holds_fields(t.name)) close_through(t.name, lt);
          if (open_.size() >= kMaxDepth) return r;
          open_.push_back({t.name});
        } else if (is_html_void(t.name)) {
          // Closed where it stands, so that the fields after it stay fields.
          flush(t.stop - 1);
          out_ += '/';
          mark_ = t.stop - 1;
        } else {
          open_.back().holds_fields = true;
          const std::size_t next = field(t);
          if (next == npos) {
            r.shape = Shape::Cut;
            return r;
          }
          i = next;
        }
      }
    }
    // Markup or text after the root's end tag means that end tag was text in a field ("ends with
    // </rss> here"): what follows may hold items, so the document is not known to be complete.
    if (!only_misc_after(i)) return r;
    flush(doc_.size());
    r.shape = Shape::Complete;
    r.bytes = std::move(out_);
    return r;
  }

 private:
  // Whether nothing but white space, comments and processing instructions follows `from`.
  bool only_misc_after(std::size_t from) const {
    for (std::size_t k = from; k < doc_.size();) {
      if (is_space(doc_[k])) {
        ++k;
        continue;
      }
      if (doc_[k] != '<') return false;
      const Tag t = read_tag(doc_, k);
      if (t.kind != Kind::Other || t.stop == npos) return false;
      k = t.stop;
    }
    return true;
  }

  void flush(std::size_t to) {
    out_.append(doc_.substr(mark_, to - mark_));
    mark_ = to;
  }

  // An end tag between fields: it closes its element and any feed element left open inside it;
  // one that matches no open element is dropped.
  void close(const Tag& t, std::size_t lt) {
    std::size_t k = open_.size();
    while (k > 0 && open_[k - 1].name != t.name) --k;
    if (k == 0) {
      flush(lt);
      mark_ = t.stop;
      return;
    }
    if (k < open_.size()) {
      flush(lt);
      while (open_.size() > k) {
        out_ += "</";
        out_ += open_.back().name;
        out_ += '>';
        open_.pop_back();
      }
    }
    open_.pop_back();
  }

  // Closes `name`, which is open, and every feed element inside it, where no end tag is written.
  void close_through(std::string_view name, std::size_t at) {
    flush(at);
    for (bool last = false; !last;) {
      last = open_.back().name == name;
      out_ += "</";
      out_ += open_.back().name;
      out_ += '>';
      open_.pop_back();
    }
  }

  bool is_open(std::string_view name) const {
    for (const Open& o : open_) {
      if (o.name == name) return true;
    }
    return false;
  }

  // Whether the innermost open `name` has a field in it.
  bool holds_fields(std::string_view name) const {
    for (std::size_t k = open_.size(); k > 0; --k) {
      if (open_[k - 1].name == name) return open_[k - 1].holds_fields;
    }
    return false;
  }

  // Reads the field that `start` opens; where the reading goes on, npos when the
  // document ends inside the field.
  std::size_t field(const Tag& start) {
    const std::string_view name = start.name;
    const std::size_t content = start.stop;
    std::vector<std::string_view> inner;
    bool balanced = true;
    std::size_t same_name_open = 0;
    std::size_t j = content;
    for (;;) {
      const std::size_t at = doc_.find('<', j);
      if (at == npos) return npos;
      const Tag u = read_tag(doc_, at);
      if (u.stop == npos) return npos;
      j = u.stop;
      switch (u.kind) {
        case Kind::Cdata:
        case Kind::Other:
          break;
        case Kind::Declaration:
        case Kind::Stray:
          balanced = false;
          break;
        case Kind::Start:
          if (starts_entry(u.name)) {
            end_field(name, content, at, balanced && inner.empty(), /*insert_end=*/true);
            return at;
          }
          if (!u.well_formed) balanced = false;
          if (balanced && !u.self_closing) {
            if (open_.size() + inner.size() + 1 >= kMaxDepth) {
              balanced = false;
              inner = {};
            } else {
              inner.push_back(u.name);
              if (u.name == name) ++same_name_open;
            }
          }
          break;
        case Kind::End:
          if (balanced && u.well_formed && !inner.empty() && u.name == inner.back()) {
            if (u.name == name) --same_name_open;
            inner.pop_back();
            break;
          }
          if (u.name == name && (same_name_open == 0 || !balanced)) {
            end_field(name, content, at, balanced && inner.empty(), /*insert_end=*/false);
            return u.stop;
          }
          if (is_open(u.name)) {
            end_field(name, content, at, balanced && inner.empty(), /*insert_end=*/true);
            return at;
          }
          balanced = false;
          break;
      }
    }
  }

  void end_field(std::string_view name, std::size_t content, std::size_t end, bool balanced,
                 bool insert_end) {
    if (!balanced) {
      flush(content);
      append_cdata(out_, without_cdata_markers(doc_.substr(content, end - content)));
      mark_ = end;
    }
    if (insert_end) {
      flush(end);
      out_ += "</";
      out_ += name;
      out_ += '>';
    }
  }

  std::string_view doc_;
  std::string out_;
  std::size_t mark_ = 0;  // doc_ is written out up to here
  struct Open {
    std::string_view name;
    bool holds_fields = false;
  };
  std::vector<Open> open_;
};

}  // namespace

void append_cdata(std::string& out, std::string_view text) {
  out += "<![CDATA[";
  std::size_t section = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 3, "]]>") == 0) {
      out += "]]]]><![CDATA[>";
      section = 1;
      i += 3;
      continue;
    }
    // Between characters only, in whatever ASCII-compatible encoding the bytes are: in UTF-8, GBK,
    // Big5 and Shift_JIS alike a byte below 0x80 never starts a multi-byte character, so one
    // ends the character before the cut.
    if (section >= kMaxCdataSection && static_cast<unsigned char>(text[i - 1]) < 0x80) {
      out += "]]><![CDATA[";
      section = 0;
    }
    const std::size_t room = section < kMaxCdataSection ? kMaxCdataSection - section : 1;
    const std::size_t run_end = std::min(text.size(), i + room);
    std::size_t k = i + 1;
    while (k < run_end && text[k] != ']') ++k;
    out.append(text.substr(i, k - i));
    section += k - i;
    i = k;
  }
  out += "]]>";
}

Balanced balance_fields(std::string_view doc) { return Balancer(doc).run(); }

}  // namespace quillpost::feed::xml
