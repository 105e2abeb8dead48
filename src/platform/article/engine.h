// The extractor itself: the HTML5 parse of a page and the extractor's JavaScript, run in the
// calling process. The program runs it only in its extractor program (src/extractor/), a process
// whose memory and time extract_article bounds from outside; nothing here stops a runaway script.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace quillpost::article {

// One virtual machine with the extractor's scripts evaluated, for one page: it is made before the
// page arrives, so an extractor program that waits for a page has that work behind it.
class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The article of `bounded_page` (markup as html::bound_markup gives it) as extract_article
  // answers it, or nullopt when there is none. Errors: "Page too large to extract: ..." when the
  // parsed tree passes the bounds of extract.h. Call it once.
  Result<std::optional<std::string>> extract(std::string bounded_page, std::string_view document_url);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillpost::article
