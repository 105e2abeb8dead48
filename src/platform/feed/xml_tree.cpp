// Loading feed XML safely and forgivingly, and reading text out of the tree.
#include "platform/feed/xml_tree.h"

#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/feed/field_balance.h"
#include "platform/feed/xml_bytes.h"
#include "platform/text/charset.h"
#include "platform/text/html_text.h"

namespace quillpost::feed::xml {
namespace {

// Never XML_PARSE_NOENT (substitutes external entities), XML_PARSE_DTDLOAD or XML_PARSE_HUGE (lifts
// the entity amplification and nesting bounds along with the size of one text).
constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
constexpr int kMaxEntityDepth = 16;

void init_once() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

struct CtxtFree {
  void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};

struct Attempt {
  DocPtr doc;
  bool well_formed = false;
  // Recovery keeps whatever was built when the input ran out or the parser gave up, so a tree
  // alone does not tell a whole document from a cut one; these do.
  bool root_closed = false;  // the root element's end was parsed
  bool halted = false;       // a bound stopped the parser (entity loop or amplification, depth)
  std::string error;
};

std::string error_text(const xmlError& e) {
  std::string message = e.message ? trim(e.message) : "document is not well-formed XML";
  return e.line > 0 ? "line " + std::to_string(e.line) + ": " + message : message;
}

// libxml2 refuses a text node past 10,000,000 bytes, so one big item would cost the whole feed.
// The body cap bounds a text already; the option is lifted for the tree builder's text alone, never
// for the parser, which keeps its entity and nesting bounds.
template <void (*builder)(void*, const xmlChar*, int)>
void unlimited_text(void* ctx, const xmlChar* text, int len) {
  auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
  const int options = ctxt->options;
  ctxt->options |= XML_PARSE_HUGE;
  builder(ctx, text, len);
  ctxt->options = options;
}

Attempt parse(std::string_view bytes, int options) {
  Attempt a;
  std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    a.error = "document too large";
    return a;
  }
  if (!ctxt || !ctxt->sax) {
    a.error = "out of memory";
    return a;
  }
  // White space too (one callback for both, as libxml2 has when blanks are kept).
  ctxt->sax->characters = ctxt->sax->ignorableWhitespace = &unlimited_text<xmlSAX2Characters>;
  ctxt->sax->cdataBlock = &unlimited_text<xmlSAX2CDataBlock>;
  a.doc.reset(
      xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options));
  a.well_formed = ctxt->wellFormed != 0 && a.doc != nullptr;
  // The name stack empties only when the root's end tag (or its "/>") is parsed. In recovery mode
  // errors leave SAX enabled; only a halted parse disables it.
  a.root_closed = a.well_formed || (a.doc != nullptr && ctxt->nameNr == 0);
  a.halted = ctxt->disableSAX != 0;
  if (!a.well_formed) a.error = error_text(ctxt->lastError);
  return a;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Length of a well-formed reference starting at in[j] == '&' (through ';'), or 0.
std::size_t reference_length(std::string_view in, std::size_t j, std::string_view& name) {
  std::size_t k = j + 1;
  if (k < in.size() && in[k] == '#') {
    ++k;
    const bool hex = k < in.size() && (in[k] == 'x' || in[k] == 'X');
    if (hex) ++k;
    const std::size_t digits = k;
    while (k < in.size() && (hex ? is_hex(in[k]) : (in[k] >= '0' && in[k] <= '9'))) ++k;
    if (k == digits || k >= in.size() || in[k] != ';') return 0;
    name = {};
    return k + 1 - j;
  }
  if (k >= in.size() || !name_start(static_cast<unsigned char>(in[k]))) return 0;
  const std::size_t start = k;
  while (k < in.size() && name_char(static_cast<unsigned char>(in[k]))) ++k;
  if (k >= in.size() || in[k] != ';') return 0;
  name = in.substr(start, k - start);
  return k + 1 - j;
}

// The general entities an internal subset declares ("<!ENTITY name ..."), found once per document.
std::set<std::string, std::less<>> declared_entities(std::string_view doc) {
  std::set<std::string, std::less<>> names;
  constexpr std::string_view kDecl = "<!ENTITY";
  for (std::size_t at = doc.find(kDecl); at != std::string_view::npos; at = doc.find(kDecl, at + 1)) {
    std::size_t k = at + kDecl.size();
    while (k < doc.size() && (doc[k] == ' ' || doc[k] == '\t' || doc[k] == '\n' || doc[k] == '\r')) ++k;
    const std::size_t start = k;
    while (k < doc.size() && name_char(static_cast<unsigned char>(doc[k]))) ++k;
    if (k > start) names.emplace(doc.substr(start, k - start));
  }
  return names;
}

// The encoding named by the XML declaration at the start of doc, lower case; empty when none.
std::string declared_encoding(std::string_view doc) {
  std::size_t i = doc.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  if (doc.compare(i, 5, "<?xml") != 0) return {};
  const std::size_t end = doc.find("?>", i);
  const std::string_view decl = doc.substr(i, end == std::string_view::npos ? 0 : end - i);
  const std::size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return {};
  const std::size_t q = decl.find_first_of("\"'", at);
  if (q == std::string_view::npos) return {};
  const std::size_t q2 = decl.find(decl[q], q + 1);
  if (q2 == std::string_view::npos) return {};
  std::string name(decl.substr(q + 1, q2 - q - 1));
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// Whether bytes hold at least one well-formed multi-byte UTF-8 sequence.
bool has_utf8_sequence(std::string_view s) {
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (n == 0 || c > 0xF4 || i + n > s.size()) continue;
    if (text::is_valid_utf8(s.substr(i, n))) return true;
  }
  return false;
}

// libxml2 takes a NUL byte for the end of its input, so every item after one would be lost. As
// U+FFFD where the text is UTF-8 (the declared encoding has been applied by now when there was
// none); dropped in other encodings, which have no such character in one or two bytes.
void replace_nul_bytes(std::string& doc) {
  if (doc.find('\0') == std::string::npos || !ascii_compatible(doc)) return;
  const std::string declared = declared_encoding(doc);
  const bool utf8 = declared.empty() || declared == "utf-8" || declared == "utf8";
  std::string out;
  out.reserve(doc.size() + 16);
  for (const char c : doc) {
    if (c != '\0') {
      out += c;
    } else if (utf8) {
      out += "\xEF\xBF\xBD";
    }
  }
  doc = std::move(out);
}

// A document that declares no encoding (or UTF-8) but is not UTF-8: legacy single-byte text is
// read as windows-1252, as browsers do; mostly-UTF-8 text keeps its characters and loses only the
// broken bytes.
void fix_undeclared_encoding(std::string& doc) {
  const std::string declared = declared_encoding(doc);
  if (!declared.empty() && declared != "utf-8" && declared != "utf8") return;
  if (text::is_valid_utf8(doc)) return;
  doc = has_utf8_sequence(doc) ? text::make_valid_utf8(doc) : text::decode_as(doc, "windows-1252");
}

std::string qualified_name(const xmlNode* n) {
  std::string name = reinterpret_cast<const char*>(n->name);
  if (n->ns && n->ns->prefix) name = reinterpret_cast<const char*>(n->ns->prefix) + (":" + name);
  return name;
}

}  // namespace

std::string trim(std::string s) {
  const char* ws = " \t\r\n\f\v";
  const std::size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  const std::size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

std::string repair(std::string_view in) {
  // UTF-16 documents are left alone: the byte-wise fixes below assume an ASCII-compatible encoding.
  if (in.size() >= 2 && ((in[0] == '\xFF' && in[1] == '\xFE') || (in[0] == '\xFE' && in[1] == '\xFF'))) {
    return std::string(in);
  }
  std::size_t i = 0;
  bool bom = false;
  for (;;) {
    if (in.substr(i, 3) == "\xEF\xBB\xBF") {
      bom = true;
      i += 3;
    } else if (i < in.size() && (in[i] == ' ' || in[i] == '\t' || in[i] == '\r' || in[i] == '\n')) {
      ++i;
    } else {
      break;
    }
  }
  std::string out;
  out.reserve(in.size() - i + in.size() / 32 + 8);
  if (bom) out += "\xEF\xBB\xBF";
  const auto declared = declared_entities(in);

  auto copy_through = [&](std::size_t from, std::string_view end) {
    const std::size_t stop = in.find(end, from);
    const std::size_t to = stop == std::string_view::npos ? in.size() : stop + end.size();
    out.append(in.substr(from, to - from));
    return to;
  };

  while (i < in.size()) {
    const std::size_t next = in.find_first_of("&<", i);
    if (next == std::string_view::npos) {
      out.append(in.substr(i));
      break;
    }
    out.append(in.substr(i, next - i));
    i = next;
    if (in[i] == '<') {
      // Markup whose text is not parsed for references is copied as it stands.
      if (in.compare(i, 9, "<![CDATA[") == 0) {
        const std::size_t end = in.find("]]>", i + 9);
        if (end != std::string_view::npos && end - (i + 9) > kMaxCdataSection) {
          append_cdata(out, in.substr(i + 9, end - (i + 9)));  // in sections the parser accepts
          i = end + 3;
        } else {
          i = copy_through(i, "]]>");
        }
      } else if (in.compare(i, 4, "<!--") == 0) {
        i = copy_through(i, "-->");
      } else if (in.compare(i, 2, "<?") == 0) {
        i = copy_through(i, "?>");
      } else {
        out += '<';
        ++i;
      }
      continue;
    }
    std::string_view name;
    const std::size_t len = reference_length(in, i, name);
    if (len == 0) {
      out += "&amp;";  // a stray ampersand
      ++i;
      continue;
    }
    if (name.empty() || name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos" ||
        declared.count(name) != 0) {
      out.append(in.substr(i, len));
    } else if (const auto code_point = text::html_named_character(name)) {
      out += "&#" + std::to_string(*code_point) + ";";
    } else {
      out += "&amp;";  // an unknown entity stays readable as the text it was
      ++i;
      continue;
    }
    i += len;
  }
  return out;
}

Result<Loaded> load(std::string_view bytes, bool (*accepts)(const xmlNode* root)) {
  init_once();
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return make_error("document too large");
  Attempt strict = parse(bytes, kOptions);
  if (strict.well_formed) {
    const xmlNode* root = xmlDocGetRootElement(strict.doc.get());
    if (root && accepts(root)) return Loaded{std::move(strict.doc), false};
    return make_error(root ? "not a feed: the root element is <" + qualified_name(root) + ">"
                           : "document is empty");
  }
  // Told by the bytes: recovery builds a tree for any prefix, and nests the items after an
  // unclosed tag inside it.
  Balanced balanced = balance_fields(bytes);
  if (balanced.shape == Shape::Cut) {
    return make_error("the document ends before its <" + balanced.root + "> element is closed (" +
                      strict.error + ")");
  }
  std::string repaired = repair(balanced.shape == Shape::Complete ? std::string_view(balanced.bytes) : bytes);
  std::string().swap(balanced.bytes);  // one copy of the document at a time beside the tree
  fix_undeclared_encoding(repaired);
  replace_nul_bytes(repaired);
  Attempt recovered = parse(repaired, kOptions | XML_PARSE_RECOVER);
  const xmlNode* root = recovered.doc ? xmlDocGetRootElement(recovered.doc.get()) : nullptr;
  if (!root) return make_error(strict.error);
  const std::string root_name = qualified_name(root);
  if (!accepts(root))
    return make_error("not a feed: the root element is <" + root_name + "> (" + strict.error + ")");
  // What a stopped or cut parse built lacks what came after; reading it would lose items unseen.
  if (recovered.halted && !recovered.root_closed) return make_error("parsing stopped at " + recovered.error);
  if (!recovered.root_closed) {
    return make_error("the document ends before its <" + root_name + "> element is closed (" + strict.error +
                      ")");
  }
  return Loaded{std::move(recovered.doc), true};
}

bool in_ns(const xmlNode* n, const char* ns) {
  if (!n->ns || !n->ns->href) return ns == nullptr;
  return ns != nullptr && std::strcmp(reinterpret_cast<const char*>(n->ns->href), ns) == 0;
}

bool named(const xmlNode* n, const char* local) {
  return n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), local) == 0;
}

bool is(const xmlNode* n, const char* ns, const char* local) { return named(n, local) && in_ns(n, ns); }

const xmlNode* first_element(const xmlNode* parent) {
  for (const xmlNode* c = parent->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) return c;
  }
  return nullptr;
}

const xmlNode* next_element(const xmlNode* n) {
  for (const xmlNode* c = n->next; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) return c;
  }
  return nullptr;
}

void TextReader::append(const xmlNode* c, std::string& out, int depth) {
  for (; c; c = c->next) {
    switch (c->type) {
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        if (c->content) {
          const std::size_t len = std::strlen(reinterpret_cast<const char*>(c->content));
          if (depth > 0) {
            // Inside an entity: every character comes out of the budget.
            if (len > budget_) {
              exhaust();
              return;
            }
            budget_ -= len;
          }
          out.append(reinterpret_cast<const char*>(c->content), len);
        }
        break;
      case XML_ENTITY_REF_NODE: {
        const auto* ent = reinterpret_cast<const xmlEntity*>(c->children);
        if (ent && ent->type == XML_ENTITY_DECL) {
          // External entities are never loaded (no XXE); only internal ones carry text.
          if (ent->etype != XML_INTERNAL_GENERAL_ENTITY) break;
          if (budget_ == 0 || depth >= kMaxEntityDepth) {
            exhaust();
          } else if (ent->children) {
            append(ent->children, out, depth + 1);
          } else if (ent->content) {
            const std::size_t len = std::strlen(reinterpret_cast<const char*>(ent->content));
            if (len > budget_) {
              exhaust();
            } else {
              budget_ -= len;
              out.append(reinterpret_cast<const char*>(ent->content), len);
            }
          }
        } else if (c->name) {
          const std::string_view name = reinterpret_cast<const char*>(c->name);
          if (const auto code_point = text::html_named_character(name)) {
            text::append_utf8(out, *code_point);
          } else {
            out += '&';
            out += name;
            out += ';';
          }
        }
        break;
      }
      case XML_ELEMENT_NODE:
        append(c->children, out, depth);
        break;
      default:
        break;
    }
  }
}

std::string TextReader::checked(std::string s) const {
  if (check_utf8_ && !text::is_valid_utf8(s)) s = text::make_valid_utf8(s);
  return text::map_c1_controls(std::move(s));
}

std::string TextReader::text(const xmlNode* n) {
  std::string out;
  append(n->children, out, 0);
  return checked(std::move(out));
}

std::string TextReader::trimmed(const xmlNode* n) { return trim(text(n)); }

std::optional<std::string> TextReader::attribute(const xmlNode* n, const char* name) {
  for (const xmlAttr* a = n->properties; a; a = a->next) {
    if (a->ns == nullptr && std::strcmp(reinterpret_cast<const char*>(a->name), name) == 0) {
      std::string out;
      append(a->children, out, 0);
      return checked(std::move(out));
    }
  }
  return std::nullopt;
}

std::string TextReader::inner_xml(const xmlNode* n) {
  std::string out;
  xmlBuffer* buf = xmlBufferCreate();
  if (!buf) return out;
  for (xmlNode* c = n->children; c; c = c->next) {
    xmlBufferEmpty(buf);
    if (xmlNodeDump(buf, n->doc, c, 0, 0) >= 0) {
      out.append(reinterpret_cast<const char*>(xmlBufferContent(buf)),
                 static_cast<std::size_t>(xmlBufferLength(buf)));
    }
  }
  xmlBufferFree(buf);
  return checked(std::move(out));
}

}  // namespace quillpost::feed::xml
