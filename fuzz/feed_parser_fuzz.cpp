// libFuzzer entry over the whole feed road after the network: format detection, XML repair and
// recovery, the readers, and the mapping with its thumbnail search.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/feed/model.h"
#include "platform/feed/parsed_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto parsed = quillpost::feed::parse_feed(bytes);
  if (parsed.ok()) {
    auto mapped = quillpost::feed::map_feed(*parsed, "https://example.test/dir/feed.xml");
    (void)mapped;
  }
  return 0;
}
