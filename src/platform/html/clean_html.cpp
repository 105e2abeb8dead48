// The clean serialiser over gumbo's tree; iterative, so no page depth can exhaust the stack.
#include "platform/html/clean_html.h"

#include <gumbo.h>
#include <malloc.h>

#include <cctype>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "platform/html/markup_bounds.h"
#include "platform/text/charset.h"

namespace quillpost::html {
namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':' || c == '.';
}

// A lower-case name the extractor's parser reads back unchanged, or empty when it would not.
std::string safe_name(std::string_view raw) {
  std::string name;
  name.reserve(raw.size());
  for (char c : raw) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!is_name_char(c)) return {};
    name.push_back(c);
  }
  return name;
}

std::string element_name(const GumboElement& element) {
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  GumboStringPiece piece = element.original_tag;
  if (piece.length == 0) return {};
  gumbo_tag_from_original_text(&piece);
  return safe_name(std::string_view(piece.data, piece.length));
}

bool is_void(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_FRAME:
      return true;
    default:
      return false;
  }
}

// The code point of the UTF-8 sequence at text[i] (gumbo's output is valid UTF-8); advances i.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
  ++i;
  for (int k = 0; k < extra && i < text.size(); ++k, ++i) cp = (cp << 6) | (text[i] & 0x3F);
  return cp;
}

void append_reference(std::string& out, char32_t cp) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char digits[8];
  int n = 0;
  do {
    digits[n++] = kHex[cp & 0xF];
    cp >>= 4;
  } while (cp != 0);
  out += "&#x";
  while (n > 0) out.push_back(digits[--n]);
  out.push_back(';');
}

void append_escaped(std::string& out, std::string_view text, bool attribute, Characters characters) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (characters == Characters::kAsciiReferences && static_cast<unsigned char>(c) >= 0x80) {
      append_reference(out, next_code_point(text, i));
      --i;
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        if (attribute) {
          out += "&quot;";
          break;
        }
        [[fallthrough]];
      default:
        out.push_back(c);
    }
  }
}

// Script text is of no use to the extractor except JSON-LD; style text never is.
bool keeps_text(const GumboElement& element) {
  if (element.tag == GUMBO_TAG_STYLE) return false;
  if (element.tag != GUMBO_TAG_SCRIPT) return true;
  const GumboAttribute* type = gumbo_get_attribute(&element.attributes, "type");
  return type != nullptr && std::string_view(type->value) == "application/ld+json";
}

struct Frame {
  const GumboVector* children;
  unsigned int next = 0;
  std::string close;  // the end tag to write when the frame is done; empty for an unwrapped element
  bool keep_text = true;
};

void serialise(const GumboNode* document, std::size_t max_depth, Characters characters, std::string& out,
               MarkupSize& size) {
  bool after_text = false;  // adjacent text is one node to the reader
  std::vector<Frame> stack;
  stack.push_back(Frame{&document->v.document.children, 0, {}, true});
  std::size_t open = 0;  // elements written and not yet closed
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next >= frame.children->length) {
      if (!frame.close.empty()) {
        after_text = false;
        out += "</";
        out += frame.close;
        out += '>';
        --open;
      }
      stack.pop_back();
      continue;
    }
    const auto* node = static_cast<const GumboNode*>(frame.children->data[frame.next++]);
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        if (frame.keep_text && node->v.text.text[0] != '\0') {
          if (!after_text) ++size.texts;
          after_text = true;
          append_escaped(out, node->v.text.text, false, characters);
        }
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        const GumboElement& element = node->v.element;
        bool keep_text = frame.keep_text && keeps_text(element);
        std::string name = open < max_depth ? element_name(element) : std::string();
        if (name.empty()) {
          stack.push_back(Frame{&element.children, 0, {}, keep_text});
          break;
        }
        after_text = false;
        ++size.elements;
        if (open >= kDeepNesting) ++size.deep_elements;
        out += '<';
        out += name;
        for (unsigned int i = 0; i < element.attributes.length; ++i) {
          const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
          std::string attribute_name = safe_name(attribute->name);
          if (attribute_name.empty()) continue;
          ++size.attributes;
          out += ' ';
          out += attribute_name;
          out += "=\"";
          append_escaped(out, attribute->value, true, characters);
          out += '"';
        }
        if (is_void(element.tag)) {
          out += "/>";
          break;
        }
        out += '>';
        ++open;
        stack.push_back(Frame{&element.children, 0, std::move(name), keep_text});
        break;
      }
      case GUMBO_NODE_DOCUMENT:
      case GUMBO_NODE_COMMENT:
        break;
    }
  }
}

// gumbo's memory, counted through its allocator hooks. gumbo cannot be stopped once it runs, so
// an allocation past the budget jumps back to parse_within, which frees whatever gumbo still
// holds: every block is linked into one list behind a small header.
struct alignas(16) BlockHeader {
  BlockHeader* prev;
  BlockHeader* next;
};
static_assert(sizeof(BlockHeader) == 16);

struct TreeBudget {
  explicit TreeBudget(std::size_t max_bytes) : limit(max_bytes) {}
  std::size_t limit;
  std::size_t live = 0;
  BlockHeader* blocks = nullptr;
  std::jmp_buf over{};
};

// No object with a destructor may live in this frame: it is left by longjmp.
void* budget_allocate(void* userdata, std::size_t bytes) {
  auto* budget = static_cast<TreeBudget*>(userdata);
  if (bytes > budget->limit - std::min(budget->live, budget->limit)) std::longjmp(budget->over, 1);
  auto* block = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
  if (block == nullptr) std::longjmp(budget->over, 1);
  budget->live += malloc_usable_size(block);
  block->prev = nullptr;
  block->next = budget->blocks;
  if (block->next) block->next->prev = block;
  budget->blocks = block;
  return block + 1;
}

void budget_free(void* userdata, void* pointer) {
  if (pointer == nullptr) return;
  auto* budget = static_cast<TreeBudget*>(userdata);
  BlockHeader* block = static_cast<BlockHeader*>(pointer) - 1;
  if (block->prev) {
    block->prev->next = block->next;
  } else {
    budget->blocks = block->next;
  }
  if (block->next) block->next->prev = block->prev;
  budget->live -= malloc_usable_size(block);
  std::free(block);
}

// gumbo's tree of `input`, or null when it grew past the budget (everything it held is freed).
GumboOutput* parse_within(TreeBudget& budget, const GumboOptions& options, std::string_view input) {
  if (setjmp(budget.over) != 0) {
    while (budget.blocks != nullptr) {
      BlockHeader* next = budget.blocks->next;
      std::free(budget.blocks);
      budget.blocks = next;
    }
    budget.live = 0;
    return nullptr;
  }
  return gumbo_parse_with_options(&options, input.data(), input.size());
}

}  // namespace

std::string clean_html(std::string_view page, std::size_t max_depth, Characters characters) {
  BoundedMarkup bounded = bound_markup(page);
  std::optional<CleanMarkup> clean =
      clean_bounded_html(bounded.text ? std::string_view(*bounded.text) : page, max_depth, characters,
                         std::numeric_limits<std::size_t>::max());
  return clean ? std::move(clean->html) : std::string();
}

std::optional<CleanMarkup> clean_bounded_html(std::string_view input, std::size_t max_depth,
                                              Characters characters, std::size_t max_tree_bytes) {
  TreeBudget budget(max_tree_bytes);
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // parse errors are of no use here and cost time and memory
  options.allocator = budget_allocate;
  options.deallocator = budget_free;
  options.userdata = &budget;
  GumboOutput* output = parse_within(budget, options, input);
  if (output == nullptr) {
    malloc_trim(0);
    return std::nullopt;
  }
  CleanMarkup clean;
  clean.html.reserve(input.size());
  serialise(output->document, max_depth, characters, clean.html, clean.size);
  clean.size.bytes = clean.html.size();
  gumbo_destroy_output(&options, output);
  // The tree's many small blocks would otherwise stay resident beside the extractor's heap.
  malloc_trim(0);
  return clean;
}

std::string restore_references(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  std::size_t copied = 0;
  for (std::size_t at = html.find("&#x"); at != std::string_view::npos; at = html.find("&#x", at + 1)) {
    std::size_t i = at + 3;
    char32_t cp = 0;
    while (i < html.size() && i - at - 3 < 6 && std::isxdigit(static_cast<unsigned char>(html[i]))) {
      const char d = html[i++];
      cp = cp * 16 + static_cast<char32_t>(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
    }
    // Only references as append_reference writes them: a non-ASCII scalar value.
    if (i == at + 3 || i >= html.size() || html[i] != ';' || cp < 0x80 || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      continue;
    out.append(html.substr(copied, at - copied));
    text::append_utf8(out, cp);
    copied = i + 1;
  }
  out.append(html.substr(copied));
  return out;
}

}  // namespace quillpost::html
