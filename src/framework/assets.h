// The embedded asset table (Brotli streams keyed by absolute path) and the answer to one request
// under the application-local scheme.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillpost::framework {

struct EmbeddedAsset {
  std::string_view key;  // "/index.html", "/assets/index-XXXX.js", ...
  const std::uint8_t* data;
  std::size_t size;
};

// A perfect-hash table made at build time: `slots[asset_slot_hash(key, seed) % slots.size()]`
// is the index of the only entry that can hold `key`.
class AssetTable {
 public:
  AssetTable(std::span<const EmbeddedAsset> entries, std::span<const std::uint32_t> slots, std::uint32_t seed)
      : entries_(entries), slots_(slots), seed_(seed) {}

  // The plain bytes of the asset, decompressed again on every call; absent for an unknown key
  // (keys match exactly, case included) or a stream that does not decode.
  std::optional<std::string> get(std::string_view key) const;
  // The entries with their stored (compressed) bytes, in table order.
  std::span<const EmbeddedAsset> entries() const { return entries_; }

 private:
  std::span<const EmbeddedAsset> entries_;
  std::span<const std::uint32_t> slots_;
  std::uint32_t seed_;
};

struct AssetResponse {
  std::string key;  // the asset that answered
  std::string body;
  std::string content_type;
};

// Answers a request for `path_and_query` (everything after the authority of the URL): the path is
// cut at "?" or "#", loses one trailing "/", is percent-decoded; then the key, "{path}.html",
// "{path}/index.html" and finally "/index.html" are tried in turn. Absent only when even the
// document is missing.
std::optional<AssetResponse> resolve_asset(const AssetTable& table, std::string_view path_and_query);

// Content type by file extension ("text/html", "text/javascript", "text/css", ...).
std::string_view content_type_for(std::string_view key);

// Brotli-decodes one whole stream; absent when it is not a complete, valid stream.
std::optional<std::string> brotli_decode(std::span<const std::uint8_t> stream);

}  // namespace quillpost::framework
