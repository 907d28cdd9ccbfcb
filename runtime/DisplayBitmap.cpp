/*
 * Holds ARGB pixel buffers that can be filled, drawn into and saved, and ties each one to the
 * display objects showing it. Positions arrive in units and are multiplied by the density to reach
 * device pixels. Code here that changes pixels finishes with pixelsChanged(), which gives the
 * buffer a new version and refreshes the Bitmaps in shownBy_. A Bitmap shares ownership of its
 * data, while the data keeps plain pointers back, so Bitmaps must add and remove themselves.
 */
#include "runtime/DisplayBitmap.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "runtime/Image.h"
#include "runtime/Render.h"

namespace rt {

namespace {
int& defaultDensityRef() {
    static int d = 1;
    return d;
}
constexpr int kMaxPixelSide = 8192;
}  // namespace

void BitmapData::setDefaultDensity(int d) { defaultDensityRef() = std::clamp(d, 1, 4); }
int BitmapData::defaultDensity() { return defaultDensityRef(); }

BitmapData::BitmapData(int width, int height, bool transparent, std::uint32_t fill, int density)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      density_(density > 0 ? density : defaultDensity()),
      transparent_(transparent) {
    // Widened to 64 bits so the product cannot overflow before the comparison. The limit counts
    // device pixels: 5000 units pass at density 1 but throw at density 2.
    if (std::int64_t(width_) * density_ > kMaxPixelSide || std::int64_t(height_) * density_ > kMaxPixelSide)
        throw std::invalid_argument("bitmap of " + std::to_string(width) + " x " + std::to_string(height) +
                                    " is too large");
    if (!transparent_) fill |= 0xFF000000u;
    pixels_.assign(std::size_t(pixelWidth()) * pixelHeight(), fill);
    // An opaque fill has just gained its alpha bits, so only a transparent bitmap filled with 0 is
    // blank.
    blank_ = fill == 0;
}

BitmapData::~BitmapData() = default;

RenderCache& BitmapData::renderCache() const {
    if (!cache_) cache_ = std::make_unique<RenderCache>();
    return *cache_;
}

std::shared_ptr<BitmapData> BitmapData::fromImage(const std::string& path, int width, int height, int density) {
    auto b = std::make_shared<BitmapData>(width, height, true, 0, density);
    SDL_Surface* s = image::surface(path, b->pixelWidth(), b->pixelHeight());
    if (!s) return nullptr;
    for (int y = 0; y < s->h; ++y)
        std::memcpy(&b->pixels_[std::size_t(y) * s->w], static_cast<const char*>(s->pixels) + y * s->pitch,
                    std::size_t(s->w) * 4);
    b->pixelsChanged();
    return b;
}

std::uint32_t BitmapData::getPixel32(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    // At width 10 and density 2, unit (3, 1) is index 1 * 2 * 20 + 3 * 2 = 46.
    return pixels_[std::size_t(y) * density_ * pixelWidth() + std::size_t(x) * density_];
}

void BitmapData::setPixel32(int x, int y, std::uint32_t argb) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    fillRect(Rect{double(x), double(y), 1, 1}, argb);
}

void BitmapData::fillRect(const Rect& r, std::uint32_t argb) {
    if (!transparent_) argb |= 0xFF000000u;
    // Rounds outwards, so a partly covered device pixel is filled whole: x 0.75 with width 1 at
    // density 2 spans 1.5 to 3.5 and fills pixels 1 to 3. Clamping keeps the loops inside the
    // buffer.
    int x0 = std::max(0, int(std::floor(r.x * density_))), y0 = std::max(0, int(std::floor(r.y * density_)));
    int x1 = std::min(pixelWidth(), int(std::ceil(r.right() * density_)));
    int y1 = std::min(pixelHeight(), int(std::ceil(r.bottom() * density_)));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) pixels_[std::size_t(y) * pixelWidth() + x] = argb;
    pixelsChanged();
}

void BitmapData::draw(const DisplayObject& source, const Matrix& m, bool) {
    if (pixels_.empty()) return;
    Matrix toPixels = Matrix::scaling(density_, density_) * m;
    if (!Renderer::instance().drawObject(source, toPixels, pixelWidth(), pixelHeight(), pixels_, !blank_)) return;
    if (!transparent_)
        for (auto& p : pixels_) p |= 0xFF000000u;
    pixelsChanged();
}

void BitmapData::draw(const BitmapData& source, const Matrix& m, bool smoothing) {
    if (pixels_.empty() || source.pixels_.empty()) return;
    // Read from right to left: source pixels to source units, through m, then to this bitmap's
    // pixels. From density 2 to density 1 with an identity m, pixel 10 lands on 5.
    Matrix toPixels =
        Matrix::scaling(density_, density_) * m * Matrix::scaling(1.0 / source.density_, 1.0 / source.density_);
    // Drawing a bitmap into itself reads from a copy.
    std::vector<std::uint32_t> own;
    if (&source == this) own = source.pixels_;
    if (!Renderer::instance().drawImage(&source == this ? own : source.pixels_, source.pixelWidth(),
                                        source.pixelHeight(), toPixels, smoothing, pixelWidth(), pixelHeight(),
                                        pixels_))
        return;
    if (!transparent_)
        for (auto& p : pixels_) p |= 0xFF000000u;
    pixelsChanged();
}

std::shared_ptr<BitmapData> BitmapData::clone() const {
    auto b = std::make_shared<BitmapData>(width_, height_, transparent_, 0, density_);
    b->pixels_ = pixels_;
    b->pixelsChanged();
    return b;
}

bool BitmapData::savePng(const std::string& path) const {
    if (pixels_.empty()) return false;
    return image::savePng(path, pixels_.data(), pixelWidth(), pixelHeight());
}

void BitmapData::dispose() {
    pixels_.clear();
    pixels_.shrink_to_fit();
    // With no size left, reads return 0, fills loop over nothing and contentBounds() of a showing
    // Bitmap becomes empty.
    width_ = height_ = 0;
    pixelsChanged();
}

void BitmapData::pixelsChanged() {
    // One counter serves all bitmaps, so two changed bitmaps never carry the same version. It
    // starts at 1, the version of an unchanged bitmap, and the first change gets 2.
    static std::uint64_t versions = 1;
    blank_ = false;
    version_ = ++versions;
    for (Bitmap* b : shownBy_) b->refresh();
}

Bitmap::Bitmap(std::shared_ptr<BitmapData> data, bool smoothing) : data_(std::move(data)), smoothing_(smoothing) {
    if (data_) data_->shownBy_.push_back(this);
}

Bitmap::~Bitmap() {
    // Without this the data, which may outlive the Bitmap, would refresh a dangling pointer.
    if (data_) std::erase(data_->shownBy_, this);
}

void Bitmap::setBitmapData(std::shared_ptr<BitmapData> d) {
    // Setting the same data again must not add a second entry to shownBy_, but it still reports a
    // content change.
    if (d != data_) {
        if (data_) std::erase(data_->shownBy_, this);
        data_ = std::move(d);
        if (data_) data_->shownBy_.push_back(this);
    }
    contentChanged();
}

void Bitmap::setSmoothing(bool on) {
    if (on == smoothing_) return;
    smoothing_ = on;
    contentChanged();
}

std::optional<Rect> Bitmap::contentBounds() const {
    if (!data_ || data_->width() <= 0 || data_->height() <= 0) return {};
    return Rect{0, 0, double(data_->width()), double(data_->height())};
}

}  // namespace rt
