// Bitmaps: pixel buffers (transparent or opaque) that display objects and other bitmaps can be
// drawn into with scaling and smoothing, and the display object that shows one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/Display.h"

namespace rt {

class Bitmap;

// Width and height are in whole pixels of the bitmap's own units. A density above 1 keeps
// that many device pixels per unit (sharper on scaled screens); every reading and writing
// operation still works in units.
class BitmapData {
public:
    BitmapData(int width, int height, bool transparent = true, std::uint32_t fillArgb = 0xFFFFFFFF, int density = 0);
    ~BitmapData();
    BitmapData(const BitmapData&) = delete;
    BitmapData& operator=(const BitmapData&) = delete;

    // Density of new bitmaps that do not give one (1 unless the host raises it).
    static void setDefaultDensity(int d);
    static int defaultDensity();

    // The picture rasterised at width x height units; null when unreadable.
    static std::shared_ptr<BitmapData> fromImage(const std::string& appRelPath, int width, int height, int density = 0);

    int width() const { return width_; }
    int height() const { return height_; }
    int density() const { return density_; }
    int pixelWidth() const { return width_ * density_; }
    int pixelHeight() const { return height_ * density_; }
    bool transparent() const { return transparent_; }

    // 0xAARRGGBB of the unit's top-left device pixel; 0 outside.
    std::uint32_t getPixel32(int x, int y) const;
    std::uint32_t getPixel(int x, int y) const { return getPixel32(x, y) & 0xFFFFFF; }
    void setPixel32(int x, int y, std::uint32_t argb);
    void fillRect(const Rect& r, std::uint32_t argb);

    // Draws the source's subtree (its own position, scale and alpha left out) over this
    // bitmap through m. Content left of or above the source's origin falls outside.
    void draw(const DisplayObject& source, const Matrix& m = {}, bool smoothing = false);
    void draw(const BitmapData& source, const Matrix& m = {}, bool smoothing = false);

    std::shared_ptr<BitmapData> clone() const;
    bool savePng(const std::string& path) const;
    void dispose();

    // Device pixels, ARGB with straight alpha, row by row. Call pixelsChanged() after writing.
    const std::vector<std::uint32_t>& pixels() const { return pixels_; }
    std::vector<std::uint32_t>& pixels() {
        blank_ = false;
        return pixels_;
    }
    void pixelsChanged();
    std::uint64_t version() const { return version_; }
    RenderCache& renderCache() const;

private:
    friend class Bitmap;
    int width_, height_, density_;
    bool transparent_;
    bool blank_ = false;  // transparent and untouched since made: drawing needs no backdrop
    std::vector<std::uint32_t> pixels_;
    std::uint64_t version_ = 1;
    mutable std::unique_ptr<RenderCache> cache_;
    // The display objects showing this bitmap: told when its pixels change.
    std::vector<Bitmap*> shownBy_;
};

class Bitmap : public DisplayObject {
public:
    explicit Bitmap(std::shared_ptr<BitmapData> data = {}, bool smoothing = false);
    ~Bitmap() override;
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    const char* kind() const override { return "bitmap"; }
    const std::shared_ptr<BitmapData>& bitmapData() const { return data_; }
    void setBitmapData(std::shared_ptr<BitmapData> d);
    bool smoothing() const { return smoothing_; }
    void setSmoothing(bool on);
    // After writing into the bitmap data in place: redraws what shows it.
    void refresh() { contentChanged(); }
    std::optional<Rect> contentBounds() const override;

private:
    std::shared_ptr<BitmapData> data_;
    bool smoothing_;
};

}  // namespace rt
