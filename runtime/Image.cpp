/*
 * Decodes pictures into ARGB8888 surfaces and keeps recently used ones in memory. surface() is the
 * cached way in: on a miss it calls load(), which reads the file and has decode() bring it to
 * exactly the size asked for. naturalSize() decodes without a target size and remembers only the
 * dimensions. Both store failed lookups like successful ones in the single shared Cache, which
 * also notes the paths already warned about until clearCache().
 */
#include "runtime/Image.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cmath>
#include <map>
#include <set>

#include "runtime/Files.h"
#include "runtime/Log.h"

namespace rt::image {

namespace {

struct Entry {
    SDL_Surface* surface = nullptr;
    std::uint64_t lastUse = 0;
    std::size_t bytes = 0;
};

// Decoded pictures kept for bitmaps made from them (the renderer keeps its own textures).
constexpr std::size_t kCacheBytes = 16u << 20;

struct Cache {
    std::map<std::string, Entry> entries;
    std::map<std::string, std::pair<int, int>> natural;
    std::set<std::string> reported;
    std::size_t bytes = 0;
    std::uint64_t clock = 0;
    ~Cache() {
        for (auto& [k, e] : entries) SDL_FreeSurface(e.surface);
    }
};

Cache& cache() {
    static Cache c;
    return c;
}

bool looksLikeSvg(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    std::string head(p, std::min<std::size_t>(size, 512));
    return head.find("<svg") != std::string::npos || head.find("<?xml") != std::string::npos;
}

// Takes ownership of s: it is either returned as is or freed, also when the conversion fails.
SDL_Surface* toArgb(SDL_Surface* s) {
    if (!s) return nullptr;
    if (s->format->format == SDL_PIXELFORMAT_ARGB8888) return s;
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(s);
    return c;
}

SDL_Surface* stretchTo(SDL_Surface* s, int w, int h) {
    if (!s || (s->w == w && s->h == h)) return s;
    SDL_Surface* d = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!d) {
        SDL_FreeSurface(s);
        return nullptr;
    }
    // Without this the alpha channel would be blended into the empty target instead of copied.
    SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);
    if (SDL_SoftStretchLinear(s, nullptr, d, nullptr) != 0) SDL_BlitScaled(s, nullptr, d, nullptr);
    SDL_FreeSurface(s);
    return d;
}

void reportOnce(const std::string& path, const std::string& why) {
    if (cache().reported.insert(path).second) rt::log::warn("picture " + path + ": " + why);
}

// Five 1024x1024 pictures of 4194304 bytes each come to 20971520, above the limit of 16777216;
// dropping the least recently used one brings the sum to exactly the limit, which is allowed.
void evictIfNeeded() {
    Cache& c = cache();
    while (c.bytes > kCacheBytes && !c.entries.empty()) {
        auto oldest = c.entries.begin();
        for (auto it = c.entries.begin(); it != c.entries.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse) oldest = it;
        c.bytes -= oldest->second.bytes;
        SDL_FreeSurface(oldest->second.surface);
        c.entries.erase(oldest);
    }
}

}  // namespace

SDL_Surface* decode(const void* data, std::size_t size, int w, int h) {
    SDL_RWops* rw = SDL_RWFromConstMem(data, int(size));
    if (!rw) return nullptr;
    SDL_Surface* s = nullptr;
    if (looksLikeSvg(data, size)) {
        if (w > 0 && h > 0) {
            // Rasterise big enough for both sides (the loader keeps the aspect ratio), then
            // stretch to the exact size.
            SDL_Surface* natural = IMG_LoadSVG_RW(rw);
            int nw = natural ? natural->w : 0, nh = natural ? natural->h : 0;
            SDL_FreeSurface(natural);
            if (nw > 0 && nh > 0) {
                // The larger ratio covers both sides: a 100x50 drawing asked for at 30x30 gives
                // max(0.3, 0.6) = 0.6, is drawn at 60x30 and then squeezed to 30x30. Subtracting
                // 1e-6 stops a rounding error such as 30.0000000001 from becoming 31.
                double sc = std::max(double(w) / nw, double(h) / nh);
                // The first load has used up the stream.
                SDL_RWseek(rw, 0, RW_SEEK_SET);
                s = IMG_LoadSizedSVG_RW(rw, std::max(1, int(std::ceil(nw * sc - 1e-6))),
                                        std::max(1, int(std::ceil(nh * sc - 1e-6))));
            }
        } else {
            s = IMG_LoadSVG_RW(rw);
        }
    } else {
        // The 0 leaves the stream open, as SDL_RWclose() below closes it for every branch.
        s = IMG_Load_RW(rw, 0);
    }
    SDL_RWclose(rw);
    s = toArgb(s);
    if (s && w > 0 && h > 0) s = stretchTo(s, w, h);
    return s;
}

std::pair<int, int> naturalSize(const std::string& path) {
    Cache& c = cache();
    auto it = c.natural.find(path);
    if (it != c.natural.end()) return it->second;
    std::pair<int, int> size{0, 0};
    try {
        Bytes b = files::readApp(path);
        if (SDL_Surface* s = decode(b.data(), b.size())) {
            size = {s->w, s->h};
            SDL_FreeSurface(s);
        } else {
            reportOnce(path, "cannot be decoded");
        }
    } catch (const FileError& e) {
        reportOnce(path, e.reason());
    }
    c.natural[path] = size;
    return size;
}

// Bypasses the cache; the caller owns the surface and frees it.
SDL_Surface* load(const std::string& path, int w, int h) {
    if (w <= 0 || h <= 0 || path.empty()) return nullptr;
    SDL_Surface* s = nullptr;
    try {
        Bytes b = files::readApp(path);
        s = decode(b.data(), b.size(), w, h);
        if (!s) reportOnce(path, "cannot be decoded");
    } catch (const FileError& e) {
        reportOnce(path, e.reason());
    }
    return s;
}

std::size_t cachedBytes() { return cache().bytes; }

// The surface belongs to the cache: the caller must not free it, and a later miss or clearCache()
// may.
SDL_Surface* surface(const std::string& path, int w, int h) {
    if (w <= 0 || h <= 0 || path.empty()) return nullptr;
    Cache& c = cache();
    std::string key = path + '|' + std::to_string(w) + 'x' + std::to_string(h);
    auto it = c.entries.find(key);
    if (it != c.entries.end()) {
        it->second.lastUse = ++c.clock;
        return it->second.surface;
    }
    SDL_Surface* s = load(path, w, h);
    Entry e;
    e.surface = s;
    e.lastUse = ++c.clock;
    e.bytes = std::size_t(w) * std::size_t(h) * 4;
    c.bytes += e.bytes;
    // Runs before the insert, so the new picture cannot be evicted by its own arrival. One larger
    // than the whole limit empties the cache and is still kept.
    evictIfNeeded();
    c.entries[key] = e;
    return s;
}

// The surface borrows the caller's pixels, tightly packed rows of w * 4 bytes, and freeing it
// leaves them alone.
bool savePng(const std::string& path, const std::uint32_t* argb, int w, int h) {
    SDL_Surface* s =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(argb), w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return false;
    bool ok = IMG_SavePNG(s, path.c_str()) == 0;
    SDL_FreeSurface(s);
    return ok;
}

void clearCache() {
    Cache& c = cache();
    for (auto& [k, e] : c.entries) SDL_FreeSurface(e.surface);
    c.entries.clear();
    c.natural.clear();
    c.reported.clear();
    c.bytes = 0;
}

}  // namespace rt::image
