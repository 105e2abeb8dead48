// Fixture files for tests and benchmarks.
#include "support/fixture_file.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quillpost::test {

std::string read_fixture(const std::string& relative) {
  // QUILLPOST_FIXTURES_DIR is a compile-time string; for example, a relative name "feeds/a.xml"
  // becomes "<dir>/feeds/a.xml".
  const std::string path = std::string(QUILLPOST_FIXTURES_DIR) + "/" + relative;
  // Binary mode returns the bytes untranslated, and copying rdbuf into the stream reads the whole
  // file at once.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read fixture %s\n", path.c_str());
    std::abort();
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace quillpost::test
