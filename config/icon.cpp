// The default window icon, drawn once from a few shapes with anti-aliased edges instead of being
// carried as a megabyte of pixels.
#include <algorithm>
#include <cmath>

#include "config/app_config.h"

namespace quillpost::config {

namespace {

constexpr int kSize = 512;
constexpr double kCorner = 104;
// The feed symbol: a dot and two quarter-circle waves centred on it.
constexpr double kDotX = 156, kDotY = 356, kDotRadius = 40;
constexpr double kWaves[][2] = {{118, 168}, {222, 272}};  // inner and outer radius

// Coverage of a pixel whose centre lies `distance` outside a shape's edge.
double coverage(double distance) { return std::clamp(0.5 - distance, 0.0, 1.0); }

double rounded_square_distance(double x, double y) {
  double half = kSize / 2.0;
  double qx = std::abs(x - half) - (half - kCorner);
  double qy = std::abs(y - half) - (half - kCorner);
  double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - kCorner;
}

double symbol_distance(double x, double y) {
  double dx = x - kDotX, dy = y - kDotY;
  double r = std::hypot(dx, dy);
  double d = r - kDotRadius;
  for (const auto& wave : kWaves) {
    double mid = (wave[0] + wave[1]) / 2, half_width = (wave[1] - wave[0]) / 2;
    double ring = std::abs(r - mid) - half_width;
    double quadrant = std::max(-dx, dy);  // up and to the right of the dot
    d = std::min(d, std::max(ring, quadrant));
  }
  return d;
}

}  // namespace

framework::Icon default_window_icon() {
  framework::Icon icon;
  icon.width = icon.height = kSize;
  icon.rgba.resize(static_cast<std::size_t>(kSize) * kSize * 4);
  constexpr double kBack[3] = {24, 24, 27};  // near-black
  std::uint8_t* p = icon.rgba.data();
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x, p += 4) {
      double cx = x + 0.5, cy = y + 0.5;
      double square = coverage(rounded_square_distance(cx, cy));
      double mark = coverage(symbol_distance(cx, cy));
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<std::uint8_t>(std::lround(kBack[c] + (255 - kBack[c]) * mark));
      p[3] = static_cast<std::uint8_t>(std::lround(255 * square));
    }
  }
  return icon;
}

}  // namespace quillpost::config
