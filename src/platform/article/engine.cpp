// The extractor's JavaScript runs in JavaScriptCore through its C API: one context group (one
// virtual machine) per engine, so nothing is shared between pages.
#include "platform/article/engine.h"

#include <JavaScriptCore/JavaScript.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/article/extract.h"
#include "platform/article/scripts.h"
#include "platform/html/clean_html.h"
#include "platform/html/markup_bounds.h"
#include "platform/text/charset.h"
#include "platform/url/url.h"

namespace quillpost::article {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// UTF-8 to UTF-16, each maximal invalid subpart becoming U+FFFD as the Encoding Standard does.
// JavaScriptCore would turn a whole string with one bad byte into the empty string.
std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  auto push = [&out](char32_t cp) {
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  };
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      out.push_back(byte);
      ++i;
      continue;
    }
    int needed = 0;
    char32_t cp = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
      needed = 1;
      cp = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      needed = 2;
      cp = byte & 0x0F;
      if (byte == 0xE0) low = 0xA0;
      if (byte == 0xED) high = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      needed = 3;
      cp = byte & 0x07;
      if (byte == 0xF0) low = 0x90;
      if (byte == 0xF4) high = 0x8F;
    } else {
      push(kReplacement);
      ++i;
      continue;
    }
    ++i;
    bool complete = true;
    for (int k = 0; k < needed; ++k, low = 0x80, high = 0xBF) {
      if (i >= text.size()) {
        complete = false;
        break;
      }
      auto next = static_cast<unsigned char>(text[i]);
      if (next < low || next > high) {
        complete = false;
        break;
      }
      cp = (cp << 6) | (next & 0x3F);
      ++i;
    }
    push(complete ? cp : kReplacement);
  }
  return out;
}

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string to_utf8(const JSChar* chars, std::size_t length) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    char32_t cp = chars[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length && chars[i + 1] >= 0xDC00 && chars[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    text::append_utf8(out, cp);
  }
  return out;
}

struct StringDeleter {
  void operator()(OpaqueJSString* s) const { JSStringRelease(s); }
};
using JsString = std::unique_ptr<OpaqueJSString, StringDeleter>;

JsString js_string(std::string_view utf8) {
  std::u16string chars = to_utf16(utf8);
  static_assert(sizeof(JSChar) == sizeof(char16_t));
  return JsString(JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(chars.data()), chars.size()));
}

// A page of ASCII only (as clean_html writes it) without NUL bytes becomes a string of one byte
// per character, which the extractor's parser and regular expressions scan faster than two.
JsString js_page_string(const std::string& page) {
  const bool compact =
      std::all_of(page.begin(), page.end(), [](char c) { return c != '\0' && (c & 0x80) == 0; });
  if (compact) return JsString(JSStringCreateWithUTF8CString(page.c_str()));
  return js_string(page);
}

std::string from_js_string(JSStringRef s) {
  return to_utf8(JSStringGetCharactersPtr(s), JSStringGetLength(s));
}

std::optional<std::string> value_to_string(JSContextRef ctx, JSValueRef value) {
  if (!JSValueIsString(ctx, value)) return std::nullopt;
  JsString s(JSValueToStringCopy(ctx, value, nullptr));
  if (!s) return std::nullopt;
  return from_js_string(s.get());
}

// quillpostResolveUrl(input[, base]): the serialised URL, or null when input (against base)
// is not a valid URL. Backs the glue's URL class.
JSValueRef resolve_url(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                       JSValueRef*) {
  if (argc < 1) return JSValueMakeNull(ctx);
  std::optional<std::string> input = value_to_string(ctx, argv[0]);
  if (!input) return JSValueMakeNull(ctx);
  std::optional<url::Url> parsed;
  if (argc >= 2 && !JSValueIsUndefined(ctx, argv[1])) {
    std::optional<std::string> base_text = value_to_string(ctx, argv[1]);
    std::optional<url::Url> base = base_text ? url::parse(*base_text) : std::nullopt;
    if (base) parsed = url::parse(*input, &*base);
  } else {
    parsed = url::parse(*input);
  }
  if (!parsed) return JSValueMakeNull(ctx);
  JsString href = js_string(parsed->href());
  return JSValueMakeString(ctx, href.get());
}

// One virtual machine and global context, released together.
class Context {
 public:
  Context() : group_(JSContextGroupCreate()), ctx_(JSGlobalContextCreateInGroup(group_, nullptr)) {}
  ~Context() {
    if (ctx_) JSGlobalContextRelease(ctx_);
    if (group_) JSContextGroupRelease(group_);
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  bool ok() const { return group_ != nullptr && ctx_ != nullptr; }
  JSGlobalContextRef get() const { return ctx_; }

 private:
  JSContextGroupRef group_;
  JSGlobalContextRef ctx_;
};

bool evaluate_scripts(JSGlobalContextRef ctx) {
  JSObjectRef global = JSContextGetGlobalObject(ctx);
  JsString resolver_name(JSStringCreateWithUTF8CString("quillpostResolveUrl"));
  JSObjectRef resolver = JSObjectMakeFunctionWithCallback(ctx, resolver_name.get(), resolve_url);
  JSObjectSetProperty(ctx, global, resolver_name.get(), resolver, kJSPropertyAttributeDontEnum, nullptr);
  for (const EmbeddedScript& script : embedded_scripts()) {
    JsString source = js_string(script.text);
    JsString source_url(JSStringCreateWithUTF8CString(script.name));
    JSValueRef exception = nullptr;
    JSEvaluateScript(ctx, source.get(), nullptr, source_url.get(), 1, &exception);
    if (exception) return false;
  }
  return true;
}

// The engine's answer, or nullopt.
std::optional<std::string> run_extractor(const Context& context, const std::string& clean_page,
                                         std::string_view document_url) {
  JSGlobalContextRef ctx = context.get();
  JsString extract_name(JSStringCreateWithUTF8CString("quillpostExtract"));
  JSValueRef extract = JSObjectGetProperty(ctx, JSContextGetGlobalObject(ctx), extract_name.get(), nullptr);
  if (!JSValueIsObject(ctx, extract)) return std::nullopt;
  JSObjectRef function = JSValueToObject(ctx, extract, nullptr);
  if (!function || !JSObjectIsFunction(ctx, function)) return std::nullopt;

  JsString page = js_page_string(clean_page);
  JsString url = js_string(document_url);
  JSValueRef args[] = {JSValueMakeString(ctx, page.get()), JSValueMakeString(ctx, url.get())};
  JSValueRef exception = nullptr;
  JSValueRef result = JSObjectCallAsFunction(ctx, function, nullptr, 2, args, &exception);
  if (exception || !result) return std::nullopt;
  return value_to_string(ctx, result);
}

}  // namespace

struct Engine::Impl {
  Context context;
  bool ready = false;
};

Engine::Engine() : impl_(std::make_unique<Impl>()) {
  impl_->ready = impl_->context.ok() && evaluate_scripts(impl_->context.get());
}

Engine::~Engine() = default;

Result<std::optional<std::string>> Engine::extract(std::string bounded_page, std::string_view document_url) {
  std::optional<html::CleanMarkup> clean = html::clean_bounded_html(
      bounded_page, html::kCleanMaxDepth, html::Characters::kAsciiReferences, kMaxParseTreeBytes);
  // The engine gets the parsed copy: the markup's memory goes back before the engine takes its own.
  std::string().swap(bounded_page);
  if (!clean) return make_error(parsed_tree_too_large());
  // The tree can hold more than the markup showed: measured again as the engine will get it.
  if (extraction_memory(clean->size) > kMaxExtractionMemory) return make_error(too_large(clean->size));
  if (!impl_->ready) return std::optional<std::string>();
  std::optional<std::string> content = run_extractor(impl_->context, clean->html, document_url);
  if (!content) return std::optional<std::string>();
  return std::optional<std::string>(html::restore_references(*content));
}

}  // namespace quillpost::article
