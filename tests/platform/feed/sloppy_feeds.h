// Complete feed documents of five items, in RSS 2.0, RSS 1.0 (RDF) and Atom, sloppy in one item
// (the first, a middle or the last) the way real publishers are, and the points at which the same
// bytes cut short must be refused. Shared by the parser's tests and the refresh command's.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quillpost::test {

enum class FeedFormat { Rss2, Rdf, Atom };

inline const char* format_name(FeedFormat f) {
  return f == FeedFormat::Rss2 ? "RSS 2.0" : f == FeedFormat::Rdf ? "RSS 1.0" : "Atom";
}

// In the strings of a shape, {root}, {ROOT} (its local name in upper case), {parent} (the element
// that holds the items), {item} and {enclosure} (the format's enclosure, unclosed) stand for the
// format's own.
struct SloppyShape {
  const char* name;
  std::string field;        // the sloppy item's field as written; empty: "plain <n>"
  std::string others = "";  // every other item's field; empty: "plain <n>"
  std::string before_title = "";
  std::string after_title = "";
  std::string before_link = "";
  std::string root_end = "";   // the root's end tag as written; empty: the usual one
  std::string tail = "";       // bytes after the root's end tag
  std::string cut_after = "";  // when given, the cuts are in this text, not after the field's
};

inline const char* const kSloppyItemNames[] = {"one", "two", "three", "four", "five"};

inline std::string fill(std::string s, FeedFormat f) {
  const auto replace = [&s](const std::string& token, const std::string& by) {
    for (std::size_t at = s.find(token); at != std::string::npos; at = s.find(token, at + by.size()))
      s.replace(at, token.size(), by);
  };
  replace("{root}", f == FeedFormat::Rss2 ? "rss" : f == FeedFormat::Rdf ? "rdf:RDF" : "feed");
  replace("{ROOT}", f == FeedFormat::Rss2 ? "RSS" : f == FeedFormat::Rdf ? "RDF" : "FEED");
  replace("{parent}", f == FeedFormat::Rss2 ? "channel" : f == FeedFormat::Rdf ? "rdf:RDF" : "feed");
  replace("{item}", f == FeedFormat::Atom ? "entry" : "item");
  replace("{enclosure}", f == FeedFormat::Atom
                             ? "<link rel=\"enclosure\" type=\"audio/mpeg\" href=\"https://s.example/a.mp3\">"
                             : "<enclosure url=\"https://s.example/a.mp3\" type=\"audio/mpeg\">");
  return s;
}

// The field text item `i` carries (as written, and so as read).
inline std::string sloppy_field(const SloppyShape& shape, FeedFormat f, std::size_t sloppy, std::size_t i) {
  const std::string& written = i == sloppy ? shape.field : shape.others;
  return written.empty() ? "plain " + std::string(kSloppyItemNames[i]) : fill(written, f);
}

inline std::string sloppy_document(const SloppyShape& shape, FeedFormat f, std::size_t sloppy) {
  const char* media = " xmlns:media=\"http://search.yahoo.com/mrss/\"";
  std::string out = "<?xml version=\"1.0\"?>\n";
  if (f == FeedFormat::Rss2) {
    out += std::string("<rss version=\"2.0\"") + media +
           "><channel><title>Sloppy</title><link>https://s.example/</link>\n";
  } else if (f == FeedFormat::Rdf) {
    out += std::string(
               "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
               "xmlns=\"http://purl.org/rss/1.0/\"") +
           media +
           "><channel rdf:about=\"https://s.example/\"><title>Sloppy</title>"
           "<link>https://s.example/</link></channel>\n";
  } else {
    out += std::string("<feed xmlns=\"http://www.w3.org/2005/Atom\"") + media +
           "><title>Sloppy</title><link href=\"https://s.example/\"/>\n";
  }
  for (std::size_t i = 0; i < 5; ++i) {
    const std::string n = kSloppyItemNames[i];
    const std::string link = "https://s.example/" + n;
    const bool here = i == sloppy;
    out += f == FeedFormat::Atom  ? "<entry>"
           : f == FeedFormat::Rdf ? "<item rdf:about=\"" + link + "\">"
                                  : "<item>";
    if (here) out += fill(shape.before_title, f);
    out += "<title>" + n + "</title>";
    if (here) out += fill(shape.after_title, f) + fill(shape.before_link, f);
    const std::string text = sloppy_field(shape, f, sloppy, i);
    if (f == FeedFormat::Atom) {
      out += "<link href=\"" + link + "\"/><content type=\"html\">" + text + "</content></entry>\n";
    } else {
      out += "<link>" + link + "</link><description>" + text + "</description></item>\n";
    }
  }
  if (f == FeedFormat::Rss2) out += "</channel>";
  out += shape.root_end.empty() ? fill("</{root}>", f) : fill(shape.root_end, f);
  return out + shape.tail;
}

// Where the same bytes are cut: in the sloppy item after its field's text, after the sloppy
// item's end, and before the root's end tag.
inline std::vector<std::size_t> sloppy_cuts(const SloppyShape& shape, FeedFormat f, std::size_t sloppy,
                                            const std::string& doc) {
  const std::size_t before_root_end =
      doc.rfind(shape.root_end.empty() ? fill("</{root}>", f) : fill(shape.root_end, f));
  if (!shape.cut_after.empty()) {
    // Past the shape's stray end tags only a later item makes the bytes a cut; without one, the
    // third cut is in the sloppy item's title.
    const std::size_t in_stray = doc.find(fill(shape.cut_after, f)) + shape.cut_after.size();
    const std::size_t in_title = doc.find("<title>" + std::string(kSloppyItemNames[sloppy])) + 8;
    return {in_stray, in_stray - 1, sloppy + 1 < std::size(kSloppyItemNames) ? before_root_end : in_title};
  }
  const std::string text = sloppy_field(shape, f, sloppy, sloppy);
  const std::size_t after_text = doc.find(text) + text.size();
  const std::string item_end = f == FeedFormat::Atom ? "</entry>\n" : "</item>\n";
  const std::size_t after_item = doc.find(item_end, after_text) + item_end.size() - 1;
  return {after_text, after_item, before_root_end};
}

// The shapes: end tags of the feed's own elements written as text in a field, junk after the
// root's end tag, a root end tag without its ">" or in another case, empty elements without "/>".
inline std::vector<SloppyShape> sloppy_shapes() {
  return {
      {"the root's end tag as a field's text", "ends with </{root}> here"},
      {"end tags of the items' parent and the root as text", "x</{parent}></{root}>y"},
      {"the item's own end tag as text", "text</{item}>more"},
      {"the root's end tag as text, and a <br> in every other item", "ends with </{root}> here",
       "line<br>two"},
      {"a stray end tag of the item before its link", "", "", "", "</{item}>"},
      // Cut anywhere after the stray text with no later item, the bytes are those of a whole feed
      // whose item lost its end tag (what follows the root's end tag is no part of the feed):
      // plain recovery reads it with all its items, so it is complete by rule. Cut inside the
      // stray text, or before the root's end with a later item after the stray text, it is a cut.
      {"end tags of the items' parent and the root as text between fields", "", "", "",
       "x</{parent}></{root}>y", "", "", "", "x</"},
      {"a <br>, and a script after the root's end tag", "a<br>b", "", "", "", "", "",
       "<script src=x></script>"},
      {"a <br>, and text after the root's end tag", "a<br>b", "", "", "", "", "", "\nhosted for free\n"},
      {"a <br>, and NUL bytes after the root's end tag", "a<br>b", "", "", "", "", "",
       std::string("\0\0x", 3)},
      {"a root end tag without its >", "a<br>b", "", "", "", "", "</{root}"},
      {"a root end tag without its >, then a newline", "a<br>b", "", "", "", "", "</{root}\n"},
      {"a root end tag in upper case", "a<br>b", "", "", "", "", "</{ROOT}>"},
      {"an enclosure without />", "", "", "{enclosure}"},
      {"a media:content without />", "", "",
       "<media:content url=\"https://s.example/v.mp4\" type=\"video/mp4\">"},
      {"a media:thumbnail without /> before the link", "", "", "", "",
       "<media:thumbnail url=\"https://s.example/t.jpg\">"},
  };
}

}  // namespace quillpost::test
