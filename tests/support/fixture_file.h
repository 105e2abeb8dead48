// Reads a fixture under tests/fixtures/ whole, as bytes.
#pragma once

#include <string>

namespace quillpost::test {

// The bytes of tests/fixtures/<relative>; aborts the test program when the file cannot be read.
std::string read_fixture(const std::string& relative);

}  // namespace quillpost::test
