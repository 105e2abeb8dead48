// A temporary directory for one test, removed with everything in it at the end of its scope.
#pragma once

#include <string>

namespace quillpost::test {

class TempDir {
 public:
  TempDir();  // a new empty directory under $TMPDIR (or /tmp); aborts the test program on failure
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() joined with a relative name.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace quillpost::test
