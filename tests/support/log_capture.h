// Installs a logger that keeps every record of a test in memory; the default logger is back
// when it goes out of scope.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quillpost::test {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> records() const;
  // The records that contain text.
  std::vector<std::string> matching(std::string_view text) const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> records_;
};

}  // namespace quillpost::test
