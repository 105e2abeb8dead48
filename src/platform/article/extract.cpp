// The extractor's JavaScript runs in JavaScriptCore through its C API: one context group (one
// virtual machine) per call, so nothing is shared between calls or threads.
#include "platform/article/extract.h"

#include <JavaScriptCore/JavaScript.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/article/scripts.h"
#include "platform/html/clean_html.h"
#include "platform/html/markup_bounds.h"
#include "platform/text/charset.h"
#include "platform/url/url.h"

// The engine's watchdog, exported by JavaScriptCore but declared only in its private headers.
extern "C" {
typedef bool (*JSShouldTerminateCallback)(JSContextRef ctx, void* context);
JS_EXPORT void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                                   JSShouldTerminateCallback callback, void* context);
}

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
  JSContextGroupRef group() const { return group_; }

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

// Called by the engine's watchdog on the thread that runs the script, once the time is up.
bool stop_script(JSContextRef, void* timed_out) {
  *static_cast<bool*>(timed_out) = true;
  return true;
}

// The engine's answer, or nullopt; `timed_out` is set when the engine was stopped after `seconds`.
std::optional<std::string> run_extractor(const std::string& clean_page, std::string_view document_url,
                                         double seconds, bool& timed_out) {
  Context context;
  if (!context.ok() || !evaluate_scripts(context.get())) return std::nullopt;
  JSGlobalContextRef ctx = context.get();
  JSContextGroupSetExecutionTimeLimit(context.group(), seconds, stop_script, &timed_out);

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

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_scheme_char(char c) {
  return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

bool is_absolute_document_url(std::string_view url) {
  while (!url.empty() && is_space(url.front())) url.remove_prefix(1);
  while (!url.empty() && is_space(url.back())) url.remove_suffix(1);
  if (url.empty() || !is_alpha(url.front())) return false;
  std::size_t i = 1;
  while (i < url.size() && is_scheme_char(url[i])) ++i;
  constexpr std::string_view kSeparator = "://";
  return url.substr(i, kSeparator.size()) == kSeparator && url.size() > i + kSeparator.size() &&
         !url.ends_with(kSeparator);
}

std::size_t extraction_memory(const html::MarkupSize& size) {
  return size.elements * 1280 + size.deep_elements * 1280 + size.texts * 2560 + size.attributes * 512 +
         size.bytes * 12;
}

bool ExtractionQueue::acquire(std::uint64_t number, runtime::Clock& clock, runtime::TimePoint deadline) {
  // The clock may be a test's, which wakes nobody: the deadline is looked at between short waits.
  constexpr auto kLookAgain = std::chrono::milliseconds(20);
  std::unique_lock lock(mutex_);
  waiting_.insert(number);
  for (;;) {
    if (in_use_ < slots_ && *waiting_.rbegin() == number) {
      waiting_.erase(number);
      ++in_use_;
      changed_.notify_all();  // the next newest may find a slot free as well
      return true;
    }
    if (clock.now() >= deadline) {
      waiting_.erase(number);
      changed_.notify_all();
      return false;
    }
    changed_.wait_for(lock, kLookAgain);
  }
}

void ExtractionQueue::release() {
  {
    std::lock_guard lock(mutex_);
    --in_use_;
  }
  changed_.notify_all();
}

std::size_t ExtractionQueue::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

std::size_t ExtractionQueue::in_use() const {
  std::lock_guard lock(mutex_);
  return in_use_;
}

// Never destroyed: extractions run on detached workers that may still wait on it at exit.
ExtractionQueue& extraction_queue() {
  static ExtractionQueue* queue = new ExtractionQueue(kMaxConcurrentExtractions);
  return *queue;
}

namespace {

std::string megabytes(std::size_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

std::string too_large(const html::MarkupSize& size) {
  return "Page too large to extract: " + std::to_string(size.elements) + " elements, " +
         std::to_string(size.texts) + " text runs, " + std::to_string(size.attributes) + " attributes and " +
         std::to_string(size.bytes) + " bytes of markup would take about " +
         megabytes(extraction_memory(size)) + " (at most " + megabytes(kMaxExtractionMemory) + ")";
}

std::string too_long(runtime::Duration limit) {
  return "Article extraction took too long: not done within " +
         std::to_string(std::chrono::round<std::chrono::seconds>(limit).count()) + " s";
}

class Turn {
 public:
  explicit Turn(ExtractionQueue& queue, const ExtractionTurn& turn)
      : queue_(queue), held_(queue.acquire(turn.number, *turn.clock, turn.deadline)) {}
  ~Turn() {
    if (held_) queue_.release();
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  bool held() const { return held_; }

 private:
  ExtractionQueue& queue_;
  bool held_;
};

}  // namespace

Result<std::optional<std::string>> extract_article(std::string_view page, std::string_view document_url,
                                                   const ExtractionTurn& turn) {
  if (!is_absolute_document_url(document_url)) {
    return make_error("Readability init error: the document URL must be absolute");
  }
  const runtime::TimePoint started = turn.clock->now();
  // Measured on the raw markup, before the HTML5 parser builds a tree of that size.
  const html::BoundedMarkup bounded = html::bound_markup(page);
  if (extraction_memory(bounded.size) > kMaxExtractionMemory) return make_error(too_large(bounded.size));

  Turn slot(extraction_queue(), turn);
  if (!slot.held() || turn.clock->now() >= turn.deadline)
    return make_error(too_long(turn.deadline - started));
  std::optional<html::CleanMarkup> clean =
      html::clean_bounded_html(bounded.text ? std::string_view(*bounded.text) : page, html::kCleanMaxDepth,
                               html::Characters::kAsciiReferences, kMaxParseTreeBytes);
  if (!clean) {
    return make_error("Page too large to extract: its parsed tree takes more than " +
                      megabytes(kMaxParseTreeBytes));
  }
  // The tree can hold more than the markup showed: measured again as the engine will get it.
  if (extraction_memory(clean->size) > kMaxExtractionMemory) return make_error(too_large(clean->size));
  const runtime::TimePoint now = turn.clock->now();
  if (now >= turn.deadline) return make_error(too_long(turn.deadline - started));
  bool timed_out = false;
  std::optional<std::string> content = run_extractor(
      clean->html, document_url, std::chrono::duration<double>(turn.deadline - now).count(), timed_out);
  if (timed_out) return make_error(too_long(turn.deadline - started));
  if (!content) return std::optional<std::string>();
  return std::optional<std::string>(html::restore_references(*content));
}

Result<std::optional<std::string>> extract_article(std::string_view page, std::string_view document_url) {
  runtime::Clock& clock = runtime::system_clock();
  return extract_article(
      page, document_url,
      ExtractionTurn{extraction_queue().take_number(), &clock, clock.now() + kExtractionTimeLimit});
}

}  // namespace quillpost::article
