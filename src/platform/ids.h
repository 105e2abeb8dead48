// Row and entry identifiers: random UUID version 4 text and lower-case hex SHA-1.
#pragma once

#include <string>
#include <string_view>

namespace quillpost::ids {

// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx" in lower case, from the system's random generator.
std::string uuid_v4();

// 40 lower-case hexadecimal digits.
std::string sha1_hex(std::string_view text);

}  // namespace quillpost::ids
