// The in-memory log sink of LogCapture.
#include "support/log_capture.h"

#include <optional>
#include <utility>

#include "platform/log/log.h"

namespace quillpost::test {

// The configuration has a single directive with no name at Info level. Its sink may be called from
// any logging thread, so appends to records_ happen under mu_, the same mutex that records()
// takes.
LogCapture::LogCapture() {
  log::Config config;
  config.directives = {{std::nullopt, log::Level::Info}};
  config.sink = [this](std::string_view record) {
    std::lock_guard lock(mu_);
    records_.emplace_back(record);
  };
  log::install(std::move(config));
}

// Installing a default Config replaces the capturing sink before this object is destroyed, so the
// sink's captured this is no longer installed.
LogCapture::~LogCapture() { log::install(log::Config{}); }

// Returns a copy taken under the lock, so callers never see records_ while it is changing.
std::vector<std::string> LogCapture::records() const {
  std::lock_guard lock(mu_);
  return records_;
}

// This filters a snapshot copy by substring, so moving strings out of it leaves records_
// untouched.
std::vector<std::string> LogCapture::matching(std::string_view text) const {
  std::vector<std::string> out;
  for (auto& r : records()) {
    if (r.find(text) != std::string::npos) out.push_back(std::move(r));
  }
  return out;
}

}  // namespace quillpost::test
