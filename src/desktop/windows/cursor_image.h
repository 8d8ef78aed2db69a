#pragma once

// The Palmdeck arrow: 32 x 32 pixels, 0xAARRGGBB, row by row from the top left. Plain C++
// (no Qt) so that the Windows cursor code and its cross-build use the same image.

#include <array>
#include <cstdint>

namespace pd::desktop {

inline constexpr int kCursorSize = 32;
inline constexpr int kCursorHotspotX = 6;
inline constexpr int kCursorHotspotY = 5;

using CursorImage = std::array<std::uint32_t, kCursorSize * kCursorSize>;

namespace detail {
struct Pt {
  int x, y;
};
constexpr int sign(Pt p, Pt q, Pt r) { return (p.x - r.x) * (q.y - r.y) - (q.x - r.x) * (p.y - r.y); }
// Inside unless the three signs disagree; points on an edge count as inside.
constexpr bool insideTri(Pt p, Pt a, Pt b, Pt c) {
  const int d1 = sign(p, a, b), d2 = sign(p, b, c), d3 = sign(p, c, a);
  const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
  const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
  return !(negative && positive);
}
}  // namespace detail

// The arrow head (6,5)-(26,12)-(12,26) and the tail patch (20,14)-(28,18)-(22,24)-(17,21),
// each row in its colour of the violet-to-pink gradient.
inline CursorImage buildPDCursorBitmap() {
  using detail::Pt;
  CursorImage pixels{};
  for (int y = 0; y < kCursorSize; ++y) {
    for (int x = 0; x < kCursorSize; ++x) {
      const Pt p{x, y};
      const bool head = detail::insideTri(p, {6, 5}, {26, 12}, {12, 26});
      const bool tail = detail::insideTri(p, {20, 14}, {28, 18}, {22, 24}) ||
                        detail::insideTri(p, {20, 14}, {22, 24}, {17, 21});
      if (!head && !tail) continue;
      const auto r = static_cast<std::uint32_t>(108 + 147 * y / 32.0);
      const auto g = static_cast<std::uint32_t>(99 - 39 * y / 32.0);
      const auto b = static_cast<std::uint32_t>(255 - 83 * y / 32.0);
      pixels[y * kCursorSize + x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  }
  return pixels;
}

}  // namespace pd::desktop
