// Loading feed XML safely and forgivingly, and reading text out of the tree.
#include "platform/feed/xml_tree.h"

#include <libxml/HTMLparser.h>
#include <libxml/entities.h>
#include <libxml/parser.h>

#include <climits>
#include <cstring>
#include <mutex>

namespace quillpost::feed::xml {
namespace {

// Never XML_PARSE_NOENT (substitutes external entities), XML_PARSE_DTDLOAD or XML_PARSE_HUGE.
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
  std::string error;
};

Attempt parse(std::string_view bytes, int options) {
  Attempt a;
  std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
  if (!ctxt) {
    a.error = "out of memory";
    return a;
  }
  a.doc.reset(
      xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options));
  a.well_formed = ctxt->wellFormed != 0 && a.doc != nullptr;
  if (!a.well_formed) {
    const xmlError& e = ctxt->lastError;
    std::string message = e.message ? trim(e.message) : "document is not well-formed XML";
    a.error = e.line > 0 ? "line " + std::to_string(e.line) + ": " + message : message;
  }
  return a;
}

void append_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool name_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}
bool name_char(unsigned char c) { return name_start(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }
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

bool declared_in(std::string_view doc, std::string_view name) {
  std::string needle = "<!ENTITY ";
  needle += name;
  for (std::size_t at = doc.find(needle); at != std::string_view::npos; at = doc.find(needle, at + 1)) {
    const std::size_t after = at + needle.size();
    if (after < doc.size() &&
        (doc[after] == ' ' || doc[after] == '\t' || doc[after] == '\n' || doc[after] == '\r')) {
      return true;
    }
  }
  return false;
}

const htmlEntityDesc* html_entity(std::string_view name) {
  if (name.empty() || name.size() > 16) return nullptr;
  char buf[17];
  std::memcpy(buf, name.data(), name.size());
  buf[name.size()] = '\0';
  return htmlEntityLookup(reinterpret_cast<const xmlChar*>(buf));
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
  const bool has_declarations = in.find("<!ENTITY") != std::string_view::npos;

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
        i = copy_through(i, "]]>");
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
        (has_declarations && declared_in(in, name))) {
      out.append(in.substr(i, len));
    } else if (const htmlEntityDesc* e = html_entity(name)) {
      out += "&#" + std::to_string(e->value) + ";";
    } else {
      out += "&amp;";  // an unknown entity stays readable as the text it was
      ++i;
      continue;
    }
    i += len;
  }
  return out;
}

Result<DocPtr> load(std::string_view bytes, bool (*accepts)(const xmlNode* root)) {
  init_once();
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return make_error("document too large");
  Attempt strict = parse(bytes, kOptions);
  if (strict.well_formed) {
    const xmlNode* root = xmlDocGetRootElement(strict.doc.get());
    if (root && accepts(root)) return std::move(strict.doc);
    return make_error(root ? "not a feed: the root element is <" +
                                 std::string(reinterpret_cast<const char*>(root->name)) + ">"
                           : "document is empty");
  }
  const std::string repaired = repair(bytes);
  Attempt recovered = parse(repaired, kOptions | XML_PARSE_RECOVER);
  const xmlNode* root = recovered.doc ? xmlDocGetRootElement(recovered.doc.get()) : nullptr;
  if (root && accepts(root)) return std::move(recovered.doc);
  if (root) {
    return make_error("not a feed: the root element is <" +
                      std::string(reinterpret_cast<const char*>(root->name)) + "> (" + strict.error + ")");
  }
  return make_error(strict.error);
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
              budget_ = 0;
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
          if (ent->etype == XML_INTERNAL_GENERAL_ENTITY && budget_ > 0 && depth < kMaxEntityDepth) {
            if (ent->children) {
              append(ent->children, out, depth + 1);
            } else if (ent->content) {
              const std::size_t len = std::strlen(reinterpret_cast<const char*>(ent->content));
              if (len > budget_) {
                budget_ = 0;
              } else {
                budget_ -= len;
                out.append(reinterpret_cast<const char*>(ent->content), len);
              }
            }
          }
        } else if (c->name) {
          const std::string_view name = reinterpret_cast<const char*>(c->name);
          if (const htmlEntityDesc* e = html_entity(name)) {
            append_utf8(out, e->value);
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

std::string TextReader::text(const xmlNode* n) {
  std::string out;
  append(n->children, out, 0);
  return out;
}

std::string TextReader::trimmed(const xmlNode* n) { return trim(text(n)); }

std::optional<std::string> TextReader::attribute(const xmlNode* n, const char* name) {
  for (const xmlAttr* a = n->properties; a; a = a->next) {
    if (a->ns == nullptr && std::strcmp(reinterpret_cast<const char*>(a->name), name) == 0) {
      std::string out;
      append(a->children, out, 0);
      return out;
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
  return out;
}

}  // namespace quillpost::feed::xml
