// Pixel work of the renderer that needs no SDL: vector shapes rasterised with smooth edges, the
// drop shadow, soft masks and the alpha conversions, all on plain ARGB buffers. Render.cpp
// uploads and draws what these make.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rt {

class Graphics;
struct DropShadowFilter;

namespace raster {

// The largest side of a raster or layer, in pixels.
constexpr int kMaxSide = 4096;

// ARGB pixels row by row (straight alpha unless said otherwise); (x, y) places the buffer's
// first pixel in the pixels of whatever it was made for.
struct PixelBuffer {
    int x = 0, y = 0, w = 0, h = 0;
    std::vector<std::uint32_t> px;
    bool empty() const { return px.empty(); }
    std::uint32_t at(int col, int row) const { return px[std::size_t(row) * std::size_t(w) + std::size_t(col)]; }
};

// An alpha of 0 to 1 as 0 to 255, clamped.
std::uint8_t to255(double a);

// The shapes of g at sx, sy pixels a unit, over a buffer that holds them with a pixel to spare
// on each side (at most kMaxSide a side); empty when g draws nothing.
PixelBuffer rasteriseGraphics(const Graphics& g, double sx, double sy);

// The filter's shadow under the buffer's pixels, in place; sx, sy scale its distances.
void dropShadow(PixelBuffer& b, const DropShadowFilter& f, double sx, double sy);

// Each pixel's alpha multiplied by the mask's alpha at the same place (equal sizes).
void applyMask(PixelBuffer& b, const PixelBuffer& mask);

// Straight to premultiplied alpha and back, in place, by exact tables.
void premultiply(std::vector<std::uint32_t>& px);
void unpremultiply(std::vector<std::uint32_t>& px);

}  // namespace raster
}  // namespace rt
