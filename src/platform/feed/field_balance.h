// Feed documents that are complete but whose item fields hold HTML that does not balance as XML
// (an unescaped <br>, an unclosed <p>, stray end tags), made well-formed without moving any item;
// and documents that really end early, told apart from them by what the bytes hold.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillpost::feed::xml {

// Length past which a CDATA section written out is cut at the next safe point: a margin well
// inside libxml2's bound on one text (10,000,000 bytes without XML_PARSE_HUGE, an option that
// also lifts its entity and nesting bounds), since a cut waits for a byte below 0x80.
inline constexpr std::size_t kMaxCdataSection = 1u << 20;

enum class Shape {
  Complete,  // every item is closed before the root's end tag; `bytes` holds the balanced document
  Cut,       // the bytes end before the root element (or an item, a field, a comment, CDATA
             // section or tag in it) is closed, or an item starts after the root's end tag
  Unknown,   // not read: no feed root, an encoding that is not ASCII-compatible, nesting too deep
};

struct Balanced {
  Shape shape = Shape::Unknown;
  std::string root;   // the root element's name as written
  std::string bytes;  // Complete only
};

// Reads the element structure byte by byte. Feed elements (rss, channel, item, feed, entry, ...)
// are structure; every other element inside them is a field. A field whose content does not
// balance keeps that content as written, as one CDATA section up to the field's own end tag (or
// up to the end tag of an enclosing feed element, or the next item or entry, when the field is
// never closed). An end tag of an enclosing feed element inside a field whose own end tag
// follows before the next item is the field's text. The root is closed by its last end tag in
// the bytes (any case, with or without prefix or ">"), and what follows that tag is dropped.
// Stray end tags between fields are dropped, an item runs to the last of its end tags before the
// next item, feed elements left open are closed at their parent's end tag, and the formats' empty
// elements (enclosure, media:content, media:thumbnail, Atom's link) written without "/>" close
// where the next markup begins, so no item nests inside another and no field swallows the next.
// Linear in the input.
Balanced balance_fields(std::string_view doc);

// Appends text as CDATA sections: a "]]>" inside is split, and a long text is written as
// sections cut past kMaxCdataSection bytes, after a byte below 0x80 (so between characters).
void append_cdata(std::string& out, std::string_view text);

}  // namespace quillpost::feed::xml
