// The hash that places an asset key in its table slot; shared by the build-time embedder and the
// lookup, so it must stay free of dependencies.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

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

// Finds the smallest slot count, then the first seed, for which every key gets a slot of its own;
// `slots[i]` is then the index of the key in that slot, or `keys.size()` for an empty slot.
inline bool find_asset_slots(const std::vector<std::string_view>& keys, std::uint32_t& seed,
                             std::vector<std::uint32_t>& slots) {
  const auto empty = static_cast<std::uint32_t>(keys.size());
  for (std::size_t m = keys.empty() ? 1 : keys.size(); m <= keys.size() * 4 + 4; ++m) {
    for (seed = 0; seed < 200000; ++seed) {
      slots.assign(m, empty);
      bool ok = true;
      for (std::uint32_t i = 0; i < keys.size() && ok; ++i) {
        std::uint32_t& slot = slots[asset_slot_hash(keys[i], seed) % m];
        ok = slot == empty;
        slot = i;
      }
      if (ok) return true;
    }
  }
  return false;
}

}  // namespace quillpost::framework
