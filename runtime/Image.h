// Picture files of the app (SVG or PNG) decoded to ARGB pixels at a requested pixel size,
// with a bounded cache keyed by file and size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

struct SDL_Surface;

namespace rt::image {

// The picture's own size in pixels; 0 x 0 when it cannot be read.
std::pair<int, int> naturalSize(const std::string& appRelPath);

// The picture rasterised to exactly w x h pixels (ARGB8888, straight alpha), owned by the
// cache and valid until the next call into it. Null when the file is missing or broken; the
// failure is logged once per file.
SDL_Surface* surface(const std::string& appRelPath, int w, int h);

// The same, decoded afresh and owned by the caller (for a copy that is kept elsewhere, such
// as a texture): nothing stays in the cache but the picture's natural size.
SDL_Surface* load(const std::string& appRelPath, int w, int h);

// Bytes of decoded pixels the cache holds now.
std::size_t cachedBytes();

// Decodes PNG or SVG bytes (SVG at w x h when both are given, else at its own size).
// The caller owns the result; null on failure.
SDL_Surface* decode(const void* data, std::size_t size, int w = 0, int h = 0);

// Writes ARGB8888 pixels as a PNG; false on failure.
bool savePng(const std::string& path, const std::uint32_t* argb, int w, int h);

void clearCache();

}  // namespace rt::image
