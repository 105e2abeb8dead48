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

// The feed elements an item holds; any other one starts beside the items.
bool nests_in_item(std::string_view qname) {
  const std::string_view local = local_name(qname);
  return local == "author" || local == "contributor" || local == "source" || local == "group" ||
         qname == "media:content";
}

// HTML has no such element: inside a field, one means the field was never closed.
bool starts_entry(std::string_view qname) {
  const std::string_view local = local_name(qname);
  return local == "item" || local == "entry";
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ci(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower_ascii(x) == lower_ascii(y); });
}

// The formats' elements whose content is in their attributes; written without "/>" they would
// take the item's later fields in as their content.
bool is_empty_kind(std::string_view qname, std::string_view tag) {
  const std::string_view local = local_name(qname);
  if (local == "enclosure" || qname == "media:content" || qname == "media:thumbnail") return true;
  if (local != "link") return false;  // an RSS <link> holds its address as text
  for (std::size_t at = tag.find("href"); at != npos; at = tag.find("href", at + 4)) {
    std::size_t k = at + 4;
    while (k < tag.size() && is_space(tag[k])) ++k;
    if (k < tag.size() && tag[k] == '=' && at > 0 && is_space(tag[at - 1])) return true;
  }
  return false;
}

// HTML elements that never have an end tag; written bare between fields they are no field. HTML
// names are read in any case, so <Br> is as bare as <br>.
bool is_html_void(std::string_view name) {
  static constexpr std::string_view kVoid[] = {"br",   "img", "hr",    "wbr",   "input", "meta",
                                               "area", "col", "embed", "param", "track"};
  for (std::string_view v : kVoid) {
    if (equals_ci(name, v)) return true;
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

struct Open {
  std::string_view name;
  bool holds_fields = false;
  bool holds_items = false;
};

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
        if (t.stop == npos) return cut(r);
        if (t.self_closing) {
          r.shape = Shape::Complete;
          r.bytes = std::string(doc_);
          return r;
        }
        open_.push_back({t.name});
        i = t.stop;
        root_end_ = last_root_end(i);
        break;
      }
      if (t.stop == npos || t.kind == Kind::End || t.kind == Kind::Stray) return r;
      i = t.stop;
    }
    for (;;) {
      const std::size_t lt = doc_.find('<', i);
      if (lt == npos) return cut(r);
      // Before the tag is read: the root's end tag closes the document even without its ">".
      if (lt == root_end_) return close_root(r, lt);
      const Tag t = read_tag(doc_, lt);
      if (t.stop == npos) return cut(r);
      i = t.stop;
      if (t.kind == Kind::Stray) {
        flush(lt);
        out_ += "&lt;";
        mark_ = lt + 1;
      } else if (t.kind == Kind::End) {
        // The root and the channel close at their last end tag only; an item at its last end tag
        // before the next.
        if (is_root_name(t.name) || is_early_channel_end(t.name, lt) || is_stray_entry_end(t)) {
          flush(lt);
          mark_ = t.stop;
        } else {
          close(t, lt);
        }
      } else if (t.kind == Kind::Start && !t.self_closing) {
        if (is_empty_kind(t.name, doc_.substr(lt, t.stop - lt)) && !own_end_follows(t)) {
          // Closed where the next field begins, as an HTML void element is.
          self_close(t);
        } else if (is_feed_element(t.name) && !(starts_entry(t.name) && starts_entry(open_.front().name))) {
          // An item that already holds fields has lost its end tag (or a field in it was never
          // closed) when the next item starts; read as its child, every item after it would be
          // lost. Items written nested with nothing between them are left as they stand. (In a
          // document that is one entry, an entry inside is one of its fields.)
          const Open* same = starts_entry(t.name) ? innermost(t.name) : nullptr;
          if (same && same->holds_fields) close_through(t.name, lt);
          // Nor does an author, image or media group: one left open ends where an item starts, and
          // whatever is left open ends where the channel, the root's child, starts.
          if (starts_entry(t.name)) close_above_items(lt, /*keep_items=*/true);
          if (local_name(t.name) == "channel") close_above_items(lt, /*keep_items=*/false);
          if (open_.size() >= kMaxDepth) return r;
          if (starts_entry(t.name)) open_.back().holds_items = true;
          open_.push_back({t.name});
        } else if (is_html_void(t.name)) {
          // Closed where it stands, so that the fields after it stay fields.
          self_close(t);
        } else {
          open_.back().holds_fields = true;
          const std::size_t next = field(t);
          if (next == npos) return cut(r);
          i = next;
        }
      }
    }
  }

 private:
  static Balanced& cut(Balanced& r) {
    r.shape = Shape::Cut;
    return r;
  }

  bool is_root_name(std::string_view qname) const {
    return equals_ci(local_name(qname), local_name(open_.front().name));
  }

  // Where the last end tag of the root starts: any case, with or without its prefix, and its
  // name complete, with or without the ">". A document cut short lacks one after its items.
  std::size_t last_root_end(std::size_t from) const {
    for (std::size_t at = doc_.rfind("</"); at != npos && at >= from;
         at = at == 0 ? npos : doc_.rfind("</", at - 1)) {
      const std::size_t k = read_name(doc_, at + 2);
      if (k > at + 2 && is_root_name(doc_.substr(at + 2, k - at - 2))) return at;
    }
    return npos;
  }

  // Whether an end tag of the channel that holds the items at `at` is followed by another one
  // before the root's end: the channel, like the root, is closed by its last end tag.
  bool is_early_channel_end(std::string_view qname, std::size_t at) {
    if (local_name(qname) != "channel") return false;
    // An RSS 1.0 channel holds no items: its end tag comes before them.
    const Open* channel = innermost(qname);
    if (!channel || !channel->holds_items) return false;
    if (!channel_end_known_) {
      channel_end_known_ = true;
      const std::string tag = "</" + std::string(qname);
      for (std::size_t k = doc_.rfind(tag, root_end_); k != npos;
           k = k == 0 ? npos : doc_.rfind(tag, k - 1)) {
        if (k + tag.size() >= doc_.size() || !name_char(static_cast<unsigned char>(doc_[k + tag.size()]))) {
          channel_end_ = k;
          break;
        }
      }
    }
    return channel_end_ != npos && at < channel_end_;
  }

  // Whether only white space follows the root's end tag (with or without its ">").
  bool root_end_ends_bytes() const {
    std::size_t k = read_name(doc_, root_end_ + 2);
    while (k < doc_.size() && is_space(doc_[k])) ++k;
    if (k < doc_.size() && doc_[k] == '>') ++k;
    while (k < doc_.size() && is_space(doc_[k])) ++k;
    return k == doc_.size();
  }

  // An item or channel left open at the root's end tag is closed there, as plain recovery closes
  // it: a publisher that drops the last </item> or the </channel> writes a whole feed. Only when a
  // field was read on to the root's end tag, and more than white space follows it, were those end
  // tags the field's text in a document cut short (its own end tag never came). Nothing after the
  // root's end tag may start an item either.
  Balanced& close_root(Balanced& r, std::size_t lt) {
    bool left_open = entry_closed_by_ancestor_;
    for (std::size_t k = 1; k < open_.size(); ++k) {
      if ((starts_entry(open_[k].name) && open_[k].holds_fields) || local_name(open_[k].name) == "channel")
        left_open = true;
    }
    if (left_open && field_reached_root_end_ && !root_end_ends_bytes()) return cut(r);
    for (std::size_t k = read_name(doc_, lt + 2); k < doc_.size();) {
      const std::size_t at = doc_.find('<', k);
      if (at == npos) break;
      const Tag t = read_tag(doc_, at);
      if (t.kind == Kind::Start && starts_entry(t.name)) return cut(r);
      if (t.stop == npos) break;
      k = t.stop;
    }
    flush(lt);
    while (!open_.empty()) {
      out_ += "</";
      out_ += open_.back().name;
      out_ += '>';
      open_.pop_back();
    }
    mark_ = doc_.size();  // what follows the root is no part of the feed
    r.shape = Shape::Complete;
    r.bytes = std::move(out_);
    return r;
  }

  void flush(std::size_t to) {
    out_.append(doc_.substr(mark_, to - mark_));
    mark_ = to;
  }

  void self_close(const Tag& t) {
    flush(t.stop - 1);
    out_ += '/';
    mark_ = t.stop - 1;
  }

  // Whether the next markup after the start tag is its own end tag (or a CDATA section of content).
  bool own_end_follows(const Tag& start) const {
    for (std::size_t k = start.stop;;) {
      const std::size_t at = doc_.find('<', k);
      if (at == npos || at == root_end_) return false;
      const Tag u = read_tag(doc_, at);
      if (u.kind == Kind::Other && u.stop != npos) {
        k = u.stop;
        continue;
      }
      return u.kind == Kind::Cdata || (u.kind == Kind::End && u.name == start.name);
    }
  }

  // An end tag of the one open item that another of its end tags follows before anything ends
  // the item's parent or starts an element beside the items: the item goes on to that one.
  bool is_stray_entry_end(const Tag& end) const {
    if (!starts_entry(end.name)) return false;
    std::size_t open = 0;
    for (const Open& o : open_) open += o.name == end.name;
    if (open != 1) return false;
    for (std::size_t k = end.stop;;) {
      const std::size_t at = doc_.find('<', k);
      if (at == npos || at == root_end_) return false;
      const Tag u = read_tag(doc_, at);
      if (u.stop == npos || (u.kind == Kind::Start && is_feed_element(u.name) && !nests_in_item(u.name)))
        return false;
      if (u.kind == Kind::End) {
        if (u.name == end.name) return true;
        if (is_root_name(u.name) || is_open(u.name)) return false;
      }
      k = u.stop;
    }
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
        if (starts_entry(open_.back().name) && open_.back().holds_fields) entry_closed_by_ancestor_ = true;
        out_ += "</";
        out_ += open_.back().name;
        out_ += '>';
        open_.pop_back();
      }
    }
    open_.pop_back();
  }

  // Closes the open feed elements that hold no items (author, image, media:group, ...) down to the
  // item, channel or root that does; without keep_items, everything down to the root.
  void close_above_items(std::size_t at, bool keep_items) {
    flush(at);
    while (open_.size() > 1 &&
           !(keep_items && (starts_entry(open_.back().name) || local_name(open_.back().name) == "channel"))) {
      out_ += "</";
      out_ += open_.back().name;
      out_ += '>';
      open_.pop_back();
    }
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

  const Open* innermost(std::string_view name) const {
    for (std::size_t k = open_.size(); k > 0; --k) {
      if (open_[k - 1].name == name) return &open_[k - 1];
    }
    return nullptr;
  }

  // Reads the field that `start` opens; where the reading goes on, npos when the document ends
  // inside the field (or the root's end tag is in it).
  std::size_t field(const Tag& start) {
    const std::string_view name = start.name;
    const std::size_t content = start.stop;
    std::vector<std::string_view> inner;
    bool balanced = true;
    std::size_t same_name_open = 0;
    // The first end tag of an open feed element in the field: text when the field's own end tag
    // follows before the next item starts, else where the field ended. A region read ahead in
    // vain is read once more; within it the next field ends at such a tag, so no byte is read
    // ahead twice.
    std::size_t tentative = npos;
    bool balanced_to_tentative = false;
    auto end_at_tentative = [&](std::size_t bound) {
      no_lookahead_before_ = bound;
      if (bound == root_end_) field_reached_root_end_ = true;
      end_field(name, content, tentative, balanced_to_tentative, /*insert_end=*/true);
      return tentative;
    };
    std::size_t j = content;
    for (;;) {
      const std::size_t at = doc_.find('<', j);
      if (at == npos) return npos;
      if (at == root_end_) {
        if (tentative != npos) return end_at_tentative(at);
        // Left open right before the root's end, a field is closed there; one in an item or the
        // channel holds the root's end tag of a document cut short, unless the bytes end with it.
        if (open_.size() > 1 && !root_end_ends_bytes()) return npos;
        end_field(name, content, at, balanced && inner.empty(), /*insert_end=*/true);
        return at;
      }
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
            if (tentative != npos) return end_at_tentative(at);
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
          if (!is_root_name(u.name) && !is_early_channel_end(u.name, at) && is_open(u.name)) {
            if (tentative == npos && at >= no_lookahead_before_) {
              tentative = at;
              balanced_to_tentative = balanced && inner.empty();
            } else if (tentative == npos) {
              end_field(name, content, at, balanced && inner.empty(), /*insert_end=*/true);
              return at;
            }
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
  std::size_t mark_ = 0;         // doc_ is written out up to here
  std::size_t root_end_ = npos;  // the root's last end tag
  std::size_t no_lookahead_before_ = 0;
  std::size_t channel_end_ = npos;  // the channel's last end tag before the root's
  bool channel_end_known_ = false;
  bool entry_closed_by_ancestor_ = false;  // an item with fields left open until its parent's end tag
  bool field_reached_root_end_ = false;    // a field was read on to the root's end tag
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
