// The one renderer of the display tree, over an SDL renderer: the window's own, or a private
// software renderer for headless runs, snapshots and tests. Both draw through the same code,
// so a headless screenshot shows what the window shows. What it rasterises itself (shapes,
// shadows, soft masks) comes from the SDL-free runtime/Raster.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/DisplayGeometry.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace rt {

class DisplayObject;
class Stage;

// A rectangle of output pixels.
struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    PixelRect united(const PixelRect& o) const;
    PixelRect intersection(const PixelRect& o) const;
    bool operator==(const PixelRect&) const = default;
};

// One copy or fill a frame of the stage makes: what is drawn (the object and the version of
// what it draws), where, through which clip window and how. Two frames with equal records at a
// place show equal pixels there.
struct DrawRecord {
    std::uint64_t serial = 0, version = 0, extra = 0;
    PixelRect dest, clip;
    std::uint8_t alpha = 0;
    bool smooth = false;
    bool scaled = false;  // a scaled copy samples by its whole rectangle: never drawn in part
    bool operator==(const DrawRecord&) const = default;
    // The pixels it can touch.
    PixelRect touched() const { return dest.intersection(clip); }
};

// Textures kept by a display object or a bitmap between frames.
struct RenderCache {
    struct Slot {
        SDL_Texture* texture = nullptr;
        int generation = 0;
        std::uint64_t key = 0;
        double sx = 0, sy = 0;
        Matrix maskPlacement;
        std::uint64_t maskVersion = 0;
        int x = 0, y = 0, w = 0, h = 0;  // layer rectangle relative to the object's pixel origin
        void release();
    };
    Slot content, layer;
    ~RenderCache();
};

class Renderer {
public:
    static Renderer& instance();

    // Draws through the window's renderer from now on; null goes back to the private software
    // renderer. Textures made for the previous one are dropped.
    void attach(SDL_Renderer* r);
    // A private software renderer whose output is w x h pixels, standing in for a window
    // (tests and benchmarks present through it); attach(null) goes back to the default one.
    void attachOffscreenOutput(int w, int h);
    // The current output as ARGB (what a window would show now).
    std::vector<std::uint32_t> outputPixels();
    SDL_Renderer* sdl();
    // Changes whenever the SDL renderer changes: cached textures of another one are stale.
    int generation() const { return generation_; }

    // The stage stretched over the whole current output (the window) of w x h pixels.
    void drawStage(const Stage& stage, int w, int h);
    // The same within area only; the output's pixels outside it are left as they are.
    void drawStageArea(const Stage& stage, int w, int h, const PixelRect& area);
    // What drawStage() would draw, in drawing order (web-view panes left out).
    std::vector<DrawRecord> stageRecords(const Stage& stage, int w, int h);
    // The stage stretched over w x h pixels, read back as ARGB (straight alpha).
    std::vector<std::uint32_t> stagePixels(const Stage& stage, int w, int h);
    // The source's subtree (its own placement left out) drawn through m over pixels (w x h
    // ARGB, straight alpha; treated as transparent unless overPixels), in place. False, and
    // pixels untouched, without a renderer or when the sizes disagree.
    bool drawObject(const DisplayObject& source, const Matrix& m, int w, int h, std::vector<std::uint32_t>& pixels,
                    bool overPixels);
    // An ARGB image (not pixels itself) drawn through m over pixels, in place.
    bool drawImage(const std::vector<std::uint32_t>& image, int iw, int ih, const Matrix& m, bool smoothing, int w,
                   int h, std::vector<std::uint32_t>& pixels);

    // Gives memory freed by earlier frames and snapshots back to the system (the allocator
    // keeps it for speed while drawing goes on): for when the screen has gone still.
    static void releaseFreeMemory();

    // Counters for benchmarks and tests.
    struct Stats {
        std::uint64_t layersRendered = 0;
        std::uint64_t texturesMade = 0;
    };
    const Stats& stats() const { return stats_; }
    // Bytes of picture textures and of idle offscreen targets kept for later frames.
    static std::size_t pictureBytes();
    static std::size_t idleTargetBytes();
    Stats& mutableStats() { return stats_; }

    ~Renderer();

private:
    Renderer() = default;
    void ensureDevice(int w = 4, int h = 4);

    SDL_Renderer* renderer_ = nullptr;
    bool own_ = false;
    void* ownSurface_ = nullptr;
    int generation_ = 1;
    Stats stats_;
};

}  // namespace rt
