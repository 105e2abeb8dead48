// The hash that places an asset key in its table slot; shared by the build-time embedder and the
// lookup, so it must stay free of dependencies.
#pragma once

#include <cstdint>
#include <string_view>

namespace quillpost::framework {

// FNV-1a over the key, started from a seed that the embedder picks so that no two keys collide.
constexpr std::uint32_t asset_slot_hash(std::string_view key, std::uint32_t seed) {
  std::uint32_t h = 2166136261u ^ seed;
  for (unsigned char c : key) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

}  // namespace quillpost::framework
