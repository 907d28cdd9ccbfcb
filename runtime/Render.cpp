/*
 * Walks the display tree and turns it into SDL copies and filled rectangles, or into records of
 * them. Each node combines its matrix and alpha with its parent's and narrows the clip before its
 * content and children are drawn. Filtered, cached or softly masked objects are first drawn into
 * an offscreen target, read back, finished in memory and uploaded as one layer. Textures are kept
 * by picture and size, by target size, and in the caches of objects and bitmap data, each marked
 * with the renderer generation that made it. Attaching another renderer raises the generation, so
 * older textures are neither drawn nor destroyed through the new one.
 */
#include "runtime/Render.h"

#include <SDL.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "runtime/Display.h"
#include "runtime/DisplayBitmap.h"
#include "runtime/DisplayText.h"
#include "runtime/Image.h"
#include "runtime/Raster.h"
#include "runtime/Stage.h"
#include "runtime/WebView.h"

namespace rt {

namespace {

using raster::to255;
constexpr int kMaxLayerSide = raster::kMaxSide;
constexpr double kPi = 3.14159265358979323846;
// Caches held by objects can outlive the renderer at exit. SDL destroys textures along with their
// renderer, so once this is false the caches only forget their pointers.
bool rendererAlive = false;

// Rows must be packed at w * 4 bytes. The blend mode set here expects straight alpha; the caller
// owns the texture that comes back.
SDL_Texture* upload(SDL_Renderer* r, const std::uint32_t* px, int w, int h) {
    SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (!t) return nullptr;
    SDL_UpdateTexture(t, nullptr, px, w * 4);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    ++Renderer::instance().mutableStats().texturesMade;
    return t;
}

SDL_Texture* uploadSurface(SDL_Renderer* r, SDL_Surface* s) {
    if (!s) return nullptr;
    // upload() assumes packed 32-bit rows, so a surface with padding or another format takes the
    // converting path. Either way the surface itself remains the caller's to free.
    if (s->format->format != SDL_PIXELFORMAT_ARGB8888 || s->pitch != s->w * 4) {
        SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
        if (!c) return nullptr;
        SDL_Texture* t = SDL_CreateTextureFromSurface(r, c);
        SDL_FreeSurface(c);
        if (t) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        ++Renderer::instance().mutableStats().texturesMade;
        return t;
    }
    return upload(r, static_cast<const std::uint32_t*>(s->pixels), s->w, s->h);
}

// Pictures by file and pixel size, for the current SDL renderer: the least recently drawn go
// once they hold more than kBytes (a scene's pictures fit several times over).
struct PictureTextures {
    static constexpr std::size_t kBytes = 32u << 20;
    static constexpr std::size_t kEntries = 600;
    struct Entry {
        SDL_Texture* texture;
        int generation;
        std::uint64_t lastUse;
        std::size_t bytes;
    };
    std::map<std::string, Entry> entries;
    // Rises with each use, so a larger lastUse means more recently drawn. Unlike time, it never
    // gives two entries the same place in the order.
    std::uint64_t clock = 0;
    // The sum of the entries' bytes; whatever adds or removes an entry must adjust it, or eviction
    // starts too early or too late.
    std::size_t bytes = 0;

    SDL_Texture* get(SDL_Renderer* r, int gen, const std::string& src, int w, int h) {
        // One file drawn at two sizes makes two entries, for example "a.png|64x32" and
        // "a.png|32x16".
        std::string key = src + '|' + std::to_string(w) + 'x' + std::to_string(h);
        auto it = entries.find(key);
        if (it != entries.end() && it->second.generation == gen) {
            it->second.lastUse = ++clock;
            return it->second.texture;
        }
        // An entry of another generation is only forgotten: its texture belongs to an earlier
        // renderer and must not be destroyed here.
        if (it != entries.end()) {
            bytes -= it->second.bytes;
            entries.erase(it);
        }
        std::size_t size = std::size_t(w) * std::size_t(h) * 4;
        // Room is made before loading. A picture larger than kBytes by itself, such as 4096 x 4096
        // at 64 MiB, empties the cache and is still kept.
        if (entries.size() >= kEntries || bytes + size > kBytes) evict(gen, size);
        // The texture keeps the pixels: the decoded picture is not cached besides.
        SDL_Surface* s = image::load(src, w, h);
        SDL_Texture* t = uploadSurface(r, s);
        SDL_FreeSurface(s);
        // A failed load is stored too, as a null texture of zero bytes, so a missing file is not
        // tried again on every frame.
        entries[key] = {t, gen, ++clock, t ? size : 0};
        bytes += entries[key].bytes;
        return t;
    }
    // Oldest first, until there is room for `incoming` more bytes and a quarter of the entries.
    void evict(int gen, std::size_t incoming) {
        // Keys are copied out because the loop below erases from the map it would otherwise be
        // walking.
        std::vector<std::pair<std::uint64_t, std::string>> order;
        for (auto& [k, e] : entries) order.push_back({e.lastUse, k});
        std::sort(order.begin(), order.end());
        for (auto& [use, k] : order) {
            // Both limits must hold before it stops, so a full cache of 600 entries shrinks to
            // 449. That gap keeps the sort from running at every new picture.
            if (bytes + incoming <= kBytes && entries.size() < kEntries * 3 / 4) break;
            auto& e = entries[k];
            if (e.texture && e.generation == gen && rendererAlive) SDL_DestroyTexture(e.texture);
            bytes -= e.bytes;
            entries.erase(k);
        }
    }
    // Call this while gen still names the renderer that made the textures; after the generation
    // rises they would be forgotten instead of destroyed.
    void dropAll(int gen) {
        for (auto& [k, e] : entries)
            if (e.texture && e.generation == gen && rendererAlive) SDL_DestroyTexture(e.texture);
        entries.clear();
        bytes = 0;
    }
};

PictureTextures& pictureTextures() {
    static PictureTextures p;
    return p;
}

// Scale of a picture's raster relative to the pass: exact when the object is not scaled,
// otherwise rounded up to a quarter octave so that a scale tween reuses a few rasters.
double rasterRatio(double r) {
    if (std::fabs(r - 1) < 1e-6 || r <= 0) return 1;
    // A ratio of 1.1 becomes 2^(1/4), about 1.19, so the raster is not smaller than what is shown.
    // Subtracting 1e-9 keeps exact steps such as 0.5 from being pushed up a step by rounding
    // noise.
    return std::pow(2.0, std::ceil(std::log2(r) * 4 - 1e-9) / 4);
}

SDL_Rect pixelRect(const Rect& r) {
    int x0 = int(std::lround(r.x)), y0 = int(std::lround(r.y));
    int x1 = int(std::lround(r.right())), y1 = int(std::lround(r.bottom()));
    return {x0, y0, x1 - x0, y1 - y0};
}

// Tells masks that a clip rectangle can stand for from those that need a layer. A Clip is refused
// because its picture counts as well as its graphics, and children, filters or a scroll window
// would also change the shape.
bool isRectMask(const DisplayObject& m) {
    if (m.scrollRect() || !m.filters().empty()) return false;
    if (auto* s = dynamic_cast<const Shape*>(&m)) return s->graphics().isPlainRect();
    if (dynamic_cast<const Clip*>(&m)) return false;
    if (auto* s = dynamic_cast<const Sprite*>(&m)) return s->numChildren() == 0 && s->graphics().isPlainRect();
    return false;
}

const Graphics* graphicsOf(const DisplayObject& o) {
    if (auto* s = dynamic_cast<const Shape*>(&o)) return &s->graphics();
    if (auto* s = dynamic_cast<const Sprite*>(&o)) return &s->graphics();
    return nullptr;
}

PixelRect toPixelRect(const SDL_Rect& r) { return {r.x, r.y, r.w, r.h}; }

// One drawing pass into the renderer's current target; a recording pass only notes what it
// would draw where (making the textures it would use, but drawing nothing).
class Pass {
public:
    // globalToTarget takes stage coordinates to target pixels and serves masks and raster scales;
    // nodes get their own matrix as they are drawn. An area narrows the starting clip but leaves
    // output_ whole, so margin covering still knows the full size.
    Pass(SDL_Renderer* r, int w, int h, Matrix globalToTarget, std::vector<DrawRecord>* record = nullptr,
         const SDL_Rect* area = nullptr)
        : r_(r), globalToTarget_(globalToTarget), gen_(Renderer::instance().generation()), record_(record) {
        clip_ = area ? *area : SDL_Rect{0, 0, w, h};
        output_ = SDL_Rect{0, 0, w, h};
        applyClip();
    }

    // Marks this pass as the stage's: a plain rectangle covering the whole design area (a
    // dialog's dimming, a wall's dark layer) covers the margins of the fit as well.
    void setDesignArea(const Matrix& designToOutput) {
        designArea_ = pixelRect(designToOutput.apply(Rect{0, 0, Stage::kDesignWidth, Stage::kDesignHeight}));
    }

    void drawNode(const DisplayObject& o, const Matrix& parent, double alpha) {
        // An object in use as a mask shows only through what it masks, so it is skipped here;
        // drawLayered calls drawInside on it directly.
        if (!o.visible() || o.maskUsers() > 0) return;
        double a = alpha * o.alpha();
        if (a <= 0) return;
        Matrix m = parent * o.localMatrix();
        if (!m.invertible()) return;
        // Siblings share clip_, so whatever the mask and scroll window cut away must be given back
        // at the end, both here and in SDL.
        SDL_Rect saved = clip_;
        DisplayObject* mk = o.mask();
        bool rectMask = mk && isRectMask(*mk);
        if (rectMask) {
            const Graphics* g = graphicsOf(*mk);
            // The mask is placed by its own global matrix, since it need not be a relative of the
            // object. After this cut it is done with, and so drawLayered gets null for it.
            intersectClip(pixelRect((globalToTarget_ * mk->globalMatrix()).apply(g->items()[0].r)));
        }
        if (clip_.w > 0 && clip_.h > 0) {
            bool layered = !o.filters().empty() || o.cacheAsBitmap() || (mk && !rectMask);
            if (layered && m.a > 0 && m.d > 0) drawLayered(o, m, a, rectMask ? nullptr : mk);
            else drawInside(o, m, a);
        }
        clip_ = saved;
        applyClip();
    }

    // The object's scroll window, own drawing and children, through m (own coordinates to
    // target pixels).
    void drawInside(const DisplayObject& o, const Matrix& m, double a) {
        Matrix inner = m;
        if (auto& sr = o.scrollRect()) {
            // The window sits at the object's origin and its content slides beneath: with sr->x at
            // 50, the content's point 50 lands on 0. The clip stays narrowed on return, and
            // drawNode restores it.
            intersectClip(pixelRect(m.apply(Rect{0, 0, sr->width, sr->height})));
            if (clip_.w <= 0 || clip_.h <= 0) return;
            inner = m * Matrix::translation(-sr->x, -sr->y);
        }
        // Names the owner of the records noted next. Children overwrite it and it is not set back,
        // so the object's own content has to be drawn before them.
        current_ = &o;
        drawContent(o, inner, a);
        if (auto* c = dynamic_cast<const DisplayObjectContainer*>(&o))
            for (auto& k : c->children()) drawNode(*k, inner, a);
    }

private:
    // The whole output for a rectangle that covers the design area (to a pixel), else d.
    SDL_Rect coverMargins(const SDL_Rect& d) const {
        if (!designArea_) return d;
        const SDL_Rect& a = *designArea_;
        // One pixel of slack on each side allows for rounding: with a design area starting at 100,
        // a rectangle starting at 101 still counts as covering it.
        const bool covers =
            d.x <= a.x + 1 && d.y <= a.y + 1 && d.x + d.w >= a.x + a.w - 1 && d.y + d.h >= a.y + a.h - 1;
        return covers ? output_ : d;
    }

    void applyClip() { SDL_RenderSetClipRect(r_, &clip_); }

    // Clips only ever shrink here. When nothing is left the rectangle is set to zero size, which
    // callers test for before drawing on.
    void intersectClip(const SDL_Rect& r) {
        SDL_Rect out;
        if (!SDL_IntersectRect(&clip_, &r, &out)) out = {0, 0, 0, 0};
        clip_ = out;
        applyClip();
    }

    bool visible(const SDL_Rect& d) const {
        SDL_Rect out;
        return d.w > 0 && d.h > 0 && SDL_IntersectRect(&clip_, &d, &out);
    }

    // The clip is part of the record, so a change that only uncovers or hides pixels is noticed.
    // Alpha is noted in its 8-bit form, so a change too small to show makes no difference.
    void note(const SDL_Rect& d, double a, std::uint64_t version, std::uint64_t extra, bool smooth, bool scaled) {
        DrawRecord rec;
        rec.serial = current_ ? current_->serial() : 0;
        rec.version = version;
        rec.extra = extra;
        rec.dest = toPixelRect(d);
        rec.clip = toPixelRect(clip_);
        rec.alpha = to255(a);
        rec.smooth = smooth;
        rec.scaled = scaled;
        record_->push_back(rec);
    }

    void blit(SDL_Texture* t, const SDL_Rect& d, double a, bool smooth) {
        if (!t || !visible(d)) return;
        if (record_) {
            int tw = 0, th = 0;
            SDL_QueryTexture(t, nullptr, nullptr, &tw, &th);
            // The texture's real size tells whether the copy is stretched, which is why a
            // recording pass still makes textures. Smoothing in a stretched copy lets one changed
            // pixel affect its neighbours.
            note(d, a, current_ ? current_->contentVersion() : 0, 0, smooth, tw != d.w || th != d.h);
            return;
        }
        // Cached textures are shared between draws, so alpha and scale mode left by the last one
        // must be set anew each time.
        SDL_SetTextureAlphaMod(t, to255(a));
        SDL_SetTextureScaleMode(t, smooth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
        SDL_RenderCopy(r_, t, nullptr, &d);
    }

    // Target pixels per stage unit. Dividing a node's scale by it leaves the object's own scale,
    // which is 1 for an object that is not resized, whatever the output size.
    double unitX() const { return std::fabs(globalToTarget_.a); }
    double unitY() const { return std::fabs(globalToTarget_.d); }

    void drawContent(const DisplayObject& o, const Matrix& m, double a) {
        if (const Graphics* g = graphicsOf(o); g && !g->empty()) drawGraphics(o, *g, m, a);
        if (auto* p = dynamic_cast<const Picture*>(&o)) {
            if (auto b = p->contentBounds()) drawPicture(p->source().src, *b, m, a);
        } else if (auto* c = dynamic_cast<const Clip*>(&o)) {
            if (auto r = c->currentPictureRect()) drawPicture(c->currentPicture()->src, *r, m, a);
        } else if (auto* bm = dynamic_cast<const Bitmap*>(&o)) {
            drawBitmap(*bm, m, a);
        } else if (auto* t = dynamic_cast<const TextField*>(&o)) {
            drawText(*t, m, a);
        }
    }

    void drawPicture(const std::string& src, const Rect& r, const Matrix& m, double a) {
        if (r.isEmpty()) return;
        SDL_Rect d = pixelRect(m.apply(r));
        // Tested before the texture is fetched, so a picture outside the clip is never decoded.
        if (!visible(d)) return;
        double rx = rasterRatio(std::fabs(m.a) / unitX()), ry = rasterRatio(std::fabs(m.d) / unitY());
        int pw, ph;
        // The size is rounded by itself, independent of position, to keep one raster while the
        // picture moves: a width of 10.4 is 10 pixels at x = 0, but rounding the edges would make
        // it 11 at x = 0.3.
        if (rx == 1 && ry == 1) {
            pw = std::max(1, int(std::lround(r.width * std::fabs(m.a))));
            ph = std::max(1, int(std::lround(r.height * std::fabs(m.d))));
            d.w = pw;
            d.h = ph;
        } else {
            // Here the raster has a stepped size and SDL fits it to d: 100 units at ratio 1.1 and
            // one pixel a unit give a 119-pixel raster shown 110 wide.
            pw = std::max(1, int(std::lround(r.width * unitX() * rx)));
            ph = std::max(1, int(std::lround(r.height * unitY() * ry)));
        }
        if (pw > kMaxLayerSide || ph > kMaxLayerSide) return;
        blit(pictureTextures().get(r_, gen_, src, pw, ph), d, a, true);
    }

    void drawGraphics(const DisplayObject& o, const Graphics& g, const Matrix& m, double a) {
        bool plain = true;
        for (auto& it : g.items())
            if (it.kind != Graphics::Kind::Rect || it.lineWidth > 0) plain = false;
        // Plain rectangles are filled directly and need no texture. One outline or other shape in
        // the list sends the whole list through the rasteriser, keeping the painting order.
        if (plain) {
            SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
            for (auto& it : g.items()) {
                SDL_Rect d = coverMargins(pixelRect(m.apply(it.r)));
                if (!visible(d)) continue;
                if (record_) {
                    note(d, a * it.fillAlpha, o.contentVersion(), 0, false, false);
                    continue;
                }
                SDL_SetRenderDrawColor(r_, (it.fillColor >> 16) & 255, (it.fillColor >> 8) & 255, it.fillColor & 255,
                                       to255(a * it.fillAlpha));
                SDL_RenderFillRect(r_, &d);
            }
            return;
        }
        double sx = std::fabs(m.a), sy = std::fabs(m.d);
        auto& slot = o.ensureRenderCache().content;
        // The raster depends on content and scale alone, so moving or fading the object reuses it.
        if (!(slot.texture && slot.generation == gen_ && slot.key == o.contentVersion() && slot.sx == sx &&
              slot.sy == sy)) {
            slot.release();
            const raster::PixelBuffer b = raster::rasteriseGraphics(g, sx, sy);
            if (b.empty()) return;
            slot.texture = upload(r_, b.px.data(), b.w, b.h);
            slot.generation = gen_;
            slot.key = o.contentVersion();
            slot.sx = sx;
            slot.sy = sy;
            slot.x = b.x;
            slot.y = b.y;
            slot.w = b.w;
            slot.h = b.h;
        }
        // The raster was made around the object's origin, so only that origin is rounded. The
        // shape moves by whole pixels and is copied without scaling.
        SDL_Rect d{int(std::lround(m.tx)) + slot.x, int(std::lround(m.ty)) + slot.y, slot.w, slot.h};
        blit(slot.texture, d, a, true);
    }

    void drawBitmap(const Bitmap& b, const Matrix& m, double a) {
        auto& data = b.bitmapData();
        if (!data || data->pixelWidth() <= 0 || data->pixelHeight() <= 0) return;
        SDL_Rect d = pixelRect(m.apply(Rect{0, 0, double(data->width()), double(data->height())}));
        if (!visible(d)) return;
        // The slot belongs to the bitmap data, so several Bitmaps showing the same data share one
        // texture. Scale is no part of the key, since the pixels are uploaded at their own size.
        auto& slot = data->renderCache().content;
        if (!(slot.texture && slot.generation == gen_ && slot.key == data->version())) {
            slot.release();
            slot.texture = upload(r_, data->pixels().data(), data->pixelWidth(), data->pixelHeight());
            slot.generation = gen_;
            slot.key = data->version();
        }
        blit(slot.texture, d, a, b.smoothing());
    }

    void drawText(const TextField& t, const Matrix& m, double a) {
        if (t.text().empty()) return;
        double sx = std::fabs(m.a), sy = std::fabs(m.d);
        double rx = rasterRatio(sx / unitX()), ry = rasterRatio(sy / unitY());
        // Unscaled text is rendered at exactly the pass's scale; scaled text uses a stepped one,
        // so a scale tween does not lay out new glyphs on every frame.
        double rsx = (rx == 1 ? sx : unitX() * rx), rsy = (ry == 1 ? sy : unitY() * ry);
        Rect box = *t.contentBounds();
        auto& slot = t.ensureRenderCache().content;
        if (!(slot.texture && slot.generation == gen_ && slot.key == t.contentVersion() && slot.sx == rsx &&
              slot.sy == rsy)) {
            slot.release();
            SDL_Surface* s = t.renderSurface(rsx, rsy);
            if (!s) return;
            slot.texture = uploadSurface(r_, s);
            slot.w = s->w;
            slot.h = s->h;
            SDL_FreeSurface(s);
            slot.generation = gen_;
            slot.key = t.contentVersion();
            slot.sx = rsx;
            slot.sy = rsy;
        }
        // The height comes from the rendered surface and not from the box: 30 pixels at rsy 1.5
        // are 20 units. Unscaled text then takes the surface's exact size, because stretching by
        // even a pixel would blur it.
        SDL_Rect d = pixelRect(m.apply(Rect{box.x, box.y, box.width, slot.h / rsy}));
        if (rx == 1 && ry == 1) {
            d.w = slot.w;
            d.h = slot.h;
        }
        blit(slot.texture, d, a, true);
    }

    void drawLayered(const DisplayObject& o, const Matrix& m, double a, DisplayObject* mask);

    SDL_Renderer* r_;
    Matrix globalToTarget_;
    int gen_;
    std::vector<DrawRecord>* record_;
    const DisplayObject* current_ = nullptr;
    SDL_Rect clip_{};
    // A pass of the stage: where the design area lies in the output, and the whole output.
    std::optional<SDL_Rect> designArea_;
    SDL_Rect output_{};
};

// Target textures kept between offscreen passes of the same size (nested passes each take
// their own).
struct TargetPool {
    static constexpr std::size_t kIdleBytes = 8u << 20;
    struct Entry {
        SDL_Texture* texture;
        int w, h, generation;
        // Set while a pass draws into the target. A busy target is neither handed to a nested pass
        // nor evicted.
        bool busy;
    };
    std::vector<Entry> entries;

    SDL_Texture* take(SDL_Renderer* r, int w, int h, int gen) {
        // Only an exact size will do, because the whole target is read back into a w x h buffer.
        // Its old content remains until the taker clears it.
        for (auto& e : entries)
            if (!e.busy && e.w == w && e.h == h && e.generation == gen) {
                e.busy = true;
                return e.texture;
            }
        SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
        if (!t) return nullptr;
        entries.push_back({t, w, h, gen, true});
        return t;
    }
    // Only a few sizes recur (the screen, the shot, a thumbnail): idle targets are kept, the
    // least recently used going first, up to 8 of them and kIdleBytes.
    void give(SDL_Texture* t) {
        auto it = std::find_if(entries.begin(), entries.end(), [t](const Entry& e) { return e.texture == t; });
        if (it == entries.end()) return;
        // Moving the entry to the back keeps the vector in order of last use, so the trimming
        // below starts with the oldest.
        Entry given = *it;
        given.busy = false;
        entries.erase(it);
        entries.push_back(given);
        std::size_t idle = 0;
        int idleCount = 0;
        for (auto& e : entries)
            if (!e.busy) idle += std::size_t(e.w) * std::size_t(e.h) * 4, ++idleCount;
        int gen = Renderer::instance().generation();
        // A 1024 x 1024 target takes 4 MiB, so two may idle and a third pushes out the oldest. A
        // target that exceeds kIdleBytes alone is dropped as soon as it is returned.
        for (auto i = entries.begin(); i != entries.end() && (idleCount > 8 || idle > kIdleBytes);) {
            if (i->busy) {
                ++i;
                continue;
            }
            idle -= std::size_t(i->w) * std::size_t(i->h) * 4;
            --idleCount;
            if (i->generation == gen && rendererAlive) SDL_DestroyTexture(i->texture);
            i = entries.erase(i);
        }
    }
    void dropAll(int gen) {
        for (auto& e : entries)
            if (e.generation == gen && rendererAlive) SDL_DestroyTexture(e.texture);
        entries.clear();
    }
};

TargetPool& targetPool() {
    static TargetPool p;
    return p;
}

struct Backdrop {
    const std::vector<std::uint32_t>* pixels = nullptr;  // straight alpha, w x h
    std::uint32_t clear = 0;                             // ARGB, when no pixels
};

// Runs draw into a w x h target (over the backdrop) and reads it back with straight alpha
// into px, which may be the backdrop's own pixels (it is read before px is written). Reusing
// the caller's buffer keeps large allocations, and the page faults they cost, out of the
// per-snapshot path. The caller's target is restored; its clip rectangle is for it to re-apply.
void offscreenInto(SDL_Renderer* r, int w, int h, const Backdrop& backdrop, const Matrix& globalToTarget,
                   const std::function<void(Pass&)>& draw, std::vector<std::uint32_t>& px) {
    const std::size_t n = std::size_t(w) * h;
    int gen = Renderer::instance().generation();
    // Layers are built in the middle of another pass, so the target in use must come back
    // afterwards.
    SDL_Texture* prev = SDL_GetRenderTarget(r);
    SDL_Texture* t = targetPool().take(r, w, h, gen);
    if (!t) {
        // Nothing can be drawn: what px holds stays (a fresh buffer comes back transparent).
        if (px.size() != n) px.assign(n, 0);
        return;
    }
    SDL_SetRenderTarget(r, t);
    SDL_RenderSetClipRect(r, nullptr);
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
    std::uint32_t c = backdrop.clear;
    SDL_SetRenderDrawColor(r, (c >> 16) & 255, (c >> 8) & 255, c & 255, c >> 24);
    SDL_RenderClear(r);
    // Drawing over an opaque ground leaves alpha at 255, where straight and premultiplied colour
    // are equal, so the final conversion can be skipped.
    bool opaque = (c >> 24) == 255;
    if (backdrop.pixels && backdrop.pixels->size() == n) {
        static std::vector<std::uint32_t> pm;  // one thread draws; reused between passes
        pm.assign(backdrop.pixels->begin(), backdrop.pixels->end());
        // Blending straight-alpha textures into a target leaves premultiplied colour there. The
        // backdrop has to be in the same form, or its translucent pixels would come out too
        // bright; the readback is converted once at the end.
        raster::premultiply(pm);
        if (SDL_Texture* b = upload(r, pm.data(), w, h)) {
            // Copies colour and alpha as they are; blending would multiply the colour by alpha a
            // second time.
            SDL_SetTextureBlendMode(b, SDL_BLENDMODE_NONE);
            SDL_RenderCopy(r, b, nullptr, nullptr);
            SDL_DestroyTexture(b);
        }
        opaque = false;
    }
    {
        Pass p(r, w, h, globalToTarget);
        draw(p);
    }
    SDL_RenderSetClipRect(r, nullptr);
    px.resize(n);
    SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), w * 4);
    // The target is switched back before t is returned, because give() may destroy it.
    SDL_SetRenderTarget(r, prev);
    targetPool().give(t);
    if (!opaque) raster::unpremultiply(px);
}

std::vector<std::uint32_t> offscreen(SDL_Renderer* r, int w, int h, const Backdrop& backdrop,
                                     const Matrix& globalToTarget, const std::function<void(Pass&)>& draw) {
    std::vector<std::uint32_t> px;
    offscreenInto(r, w, h, backdrop, globalToTarget, draw, px);
    return px;
}

void Pass::drawLayered(const DisplayObject& o, const Matrix& m, double a, DisplayObject* mask) {
    Rect lb = o.localBounds();
    if (lb.isEmpty()) return;
    double sx = m.a, sy = m.d;
    // The position is split off in whole pixels and the layer is built around the origin, so an
    // object that moves keeps its cached layer.
    int ox = int(std::lround(m.tx)), oy = int(std::lround(m.ty));
    Matrix local{sx, sy, 0, 0};
    int mx = 0, my = 0;
    for (auto& f : o.filters()) {
        double rad = f.angle * kPi / 180;
        int q = std::max(1, f.quality);
        // Each pass spreads the shadow by half the blur, and the offset adds to that. Blur 8,
        // quality 2, distance 4 and angle 0 at scale 1 need 8 + 4 + 1 = 13 pixels; the largest
        // need among the filters counts.
        mx = std::max(mx, int(std::ceil(f.blurX * sx * q / 2 + std::fabs(std::cos(rad) * f.distance * sx))) + 1);
        my = std::max(my, int(std::ceil(f.blurY * sy * q / 2 + std::fabs(std::sin(rad) * f.distance * sy))) + 1);
    }
    Rect pr = local.apply(lb);
    int lx = int(std::floor(pr.x)) - mx, ly = int(std::floor(pr.y)) - my;
    int lw = std::min(kMaxLayerSide, int(std::ceil(pr.right())) + mx - lx);
    int lh = std::min(kMaxLayerSide, int(std::ceil(pr.bottom())) + my - ly);
    if (lw <= 0 || lh <= 0) return;
    Matrix layerLocal = Matrix::translation(-lx, -ly) * local;
    // Shifts stage coordinates so that the target pixel at (ox + lx, oy + ly) becomes the layer's
    // first. The mask's placement in the layer follows from it and stays equal when object and
    // mask move together.
    Matrix layerGlobal = Matrix::translation(-(ox + lx), -(oy + ly)) * globalToTarget_;
    Matrix maskPlacement = mask ? layerGlobal * mask->globalMatrix() : Matrix{};
    auto& slot = o.ensureRenderCache().layer;
    bool fresh = slot.texture && slot.generation == gen_ && slot.key == o.version() && slot.sx == sx && slot.sy == sy &&
                 slot.x == lx && slot.y == ly && slot.w == lw && slot.h == lh &&
                 slot.maskVersion == (mask ? mask->version() : 0) && slot.maskPlacement == maskPlacement;
    if (record_) {
        SDL_Rect d{ox + lx, oy + ly, lw, lh};
        if (!visible(d)) return;
        std::hash<double> hd;
        // The object's version does not cover its mask, the mask's placement or the scale, so they
        // are folded in here. The different factors keep equal values, such as sx and sy, from
        // cancelling each other under xor.
        std::uint64_t extra = (mask ? mask->version() : 0) ^ (hd(maskPlacement.a) * 3) ^ (hd(maskPlacement.d) * 5) ^
                              (hd(maskPlacement.tx) * 7) ^ (hd(maskPlacement.ty) * 11) ^ (hd(sx) * 13) ^ (hd(sy) * 17);
        // drawNode comes here without passing through drawInside, so the record's owner must be
        // set first.
        current_ = &o;
        note(d, a, o.version(), extra, false, false);
        return;
    }
    if (!fresh) {
        slot.release();
        ++Renderer::instance().mutableStats().layersRendered;
        raster::PixelBuffer layer{0, 0, lw, lh, offscreen(r_, lw, lh, Backdrop{}, layerGlobal, [&](Pass& p) {
                                      // The layer is drawn at full alpha and faded once when
                                      // copied; fading each child instead would let overlapping
                                      // ones show through each other.
                                      p.drawInside(o, layerLocal, 1.0);
                                  })};
        if (mask) {
            const raster::PixelBuffer shape{0, 0, lw, lh, offscreen(r_, lw, lh, Backdrop{}, layerGlobal, [&](Pass& p) {
                                                // Only the alpha of this drawing is used. It goes
                                                // through drawInside because drawNode skips objects
                                                // that serve as masks.
                                                p.drawInside(*mask, maskPlacement, 1.0);
                                            })};
            raster::applyMask(layer, shape);
        }
        // Filters come after the mask, so a shadow follows the masked outline, and each filter
        // works on the result of the one before.
        for (auto& f : o.filters()) raster::dropShadow(layer, f, sx, sy);
        slot.texture = upload(r_, layer.px.data(), lw, lh);
        slot.generation = gen_;
        slot.key = o.version();
        slot.sx = sx;
        slot.sy = sy;
        slot.x = lx;
        slot.y = ly;
        slot.w = lw;
        slot.h = lh;
        slot.maskVersion = mask ? mask->version() : 0;
        slot.maskPlacement = maskPlacement;
        // The offscreen passes left SDL without a clip rectangle, and the copy below must still
        // respect this pass's.
        applyClip();
    }
    blit(slot.texture, SDL_Rect{ox + lx, oy + ly, lw, lh}, a, false);
}

// Web-view panes over the display (no page is rendered): a framed white panel with an address
// bar. Viewports are in the stage's output pixels from the corner of the design area; k converts
// them to the target's.
void drawWebViews(SDL_Renderer* r, const Stage& stage, double kx, double ky) {
    double unitX = kx * stage.renderScaleX(), unitY = ky * stage.renderScaleY();
    for (WebView* v : WebView::live()) {
        if (!v->onScreen()) continue;
        const Viewport& vp = *v->viewport();
        SDL_Rect d = pixelRect(
            Rect{(stage.viewportX() + vp.x) * kx, (stage.viewportY() + vp.y) * ky, vp.width * kx, vp.height * ky});
        if (d.w <= 0 || d.h <= 0) continue;
        // The address of the previous pane may have left its bar as the clip.
        SDL_RenderSetClipRect(r, nullptr);
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(r, 0x8A, 0x8F, 0x99, 255);
        SDL_RenderFillRect(r, &d);
        // At 1.5 pixels a unit the frame is 3 and the bar 33 pixels, leaving 30 for the address.
        // The minimums keep both at least a pixel high at tiny scales.
        int frame = std::max(1, int(std::lround(2 * unitY)));
        int bar = std::max(frame + 1, int(std::lround(22 * unitY)));
        SDL_Rect top{d.x + frame, d.y + frame, d.w - 2 * frame, bar - frame};
        SDL_Rect body{d.x + frame, d.y + bar, d.w - 2 * frame, d.h - bar - frame};
        SDL_SetRenderDrawColor(r, 0xE9, 0xE4, 0xDA, 255);
        if (top.w > 0 && top.h > 0) SDL_RenderFillRect(r, &top);
        SDL_SetRenderDrawColor(r, 0xFF, 0xFF, 0xFF, 255);
        if (body.w > 0 && body.h > 0) SDL_RenderFillRect(r, &body);
        // Until the view reports a location, the requested address is shown.
        std::string address = v->location().empty() ? v->requestedLocation() : v->location();
        if (address.empty() || top.w <= 0) continue;
        TextField t;
        t.setSize(11);
        t.setColor(0x24324A);
        // The text box is in units, so the bar's pixels are divided by the scale that
        // renderSurface then multiplies back in.
        t.setBox(top.w / unitX, top.h / unitY);
        t.setText(address);
        SDL_Surface* s = t.renderSurface(unitX, unitY);
        if (!s) continue;
        if (SDL_Texture* tex = uploadSurface(r, s)) {
            SDL_Rect td{top.x + int(std::lround(2 * unitX)), top.y, s->w, s->h};
            SDL_RenderSetClipRect(r, &top);
            SDL_RenderCopy(r, tex, nullptr, &td);
            SDL_DestroyTexture(tex);
        }
        SDL_FreeSurface(s);
    }
    SDL_RenderSetClipRect(r, nullptr);
}

}  // namespace

PixelRect PixelRect::united(const PixelRect& o) const {
    // An empty rectangle must not count, or its 0, 0 corner would stretch the result. {10, 10, 5,
    // 5} with {20, 12, 5, 5} gives {10, 10, 15, 7}.
    if (empty()) return o;
    if (o.empty()) return *this;
    int l = std::min(x, o.x), t = std::min(y, o.y);
    int r = std::max(x + w, o.x + o.w), b = std::max(y + h, o.y + o.h);
    return {l, t, r - l, b - t};
}

PixelRect PixelRect::intersection(const PixelRect& o) const {
    int l = std::max(x, o.x), t = std::max(y, o.y);
    int r = std::min(x + w, o.x + o.w), b = std::min(y + h, o.y + o.h);
    // Rectangles that only touch along an edge share no pixel and give an empty result.
    if (r <= l || b <= t) return {};
    return {l, t, r - l, b - t};
}

// Destroys the texture only while the renderer that made it is still the current one. The other
// fields may stay stale, since users of the slot test the texture first.
void RenderCache::Slot::release() {
    if (texture && rendererAlive && generation == Renderer::instance().generation()) SDL_DestroyTexture(texture);
    texture = nullptr;
}

RenderCache::~RenderCache() {
    content.release();
    layer.release();
}

namespace {

// Snapshots come and go as pixel buffers of a few hundred KB each. By default glibc maps
// each one separately, or trims the freed heap back to the system, so every snapshot pays
// page faults for fresh memory; keep freed buffers in the heap for the next one instead.
void keepPixelBuffersInTheHeap() {
#if defined(__GLIBC__)
    // Requests below 8 MiB come from the heap, and free memory at its end goes back to the system
    // only beyond 32 MiB. Setting these also stops glibc from adjusting the thresholds by itself.
    mallopt(M_MMAP_THRESHOLD, 8 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
#endif
}

}  // namespace

std::size_t Renderer::pictureBytes() { return pictureTextures().bytes; }

std::size_t Renderer::idleTargetBytes() {
    std::size_t n = 0;
    for (auto& e : targetPool().entries)
        if (!e.busy) n += std::size_t(e.w) * std::size_t(e.h) * 4;
    return n;
}

void Renderer::releaseFreeMemory() {
#if defined(__GLIBC__)
    // The counterpart of the high trim threshold: hands freed buffers back at a moment the caller
    // chooses.
    malloc_trim(0);
#endif
}

Renderer& Renderer::instance() {
    // The comma expression runs the tuning once, before the renderer and its first pixel buffers
    // exist.
    static const bool tuned = (keepPixelBuffersInTheHeap(), true);
    (void)tuned;
    static Renderer r;
    return r;
}

Renderer::~Renderer() {
    // At exit: textures go with their SDL renderer.
    rendererAlive = false;
    if (own_ && renderer_) SDL_DestroyRenderer(renderer_);
    if (ownSurface_) SDL_FreeSurface(static_cast<SDL_Surface*>(ownSurface_));
}

void Renderer::ensureDevice(int w, int h) {
    // An existing renderer is kept whatever its size, so w and h count only when one is made.
    if (renderer_) return;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    // The software renderer draws into this surface's memory, so the surface has to be freed after
    // the renderer.
    ownSurface_ = s;
    renderer_ = SDL_CreateSoftwareRenderer(s);
    own_ = true;
    rendererAlive = renderer_ != nullptr;
}

void Renderer::attach(SDL_Renderer* r) {
    // Both caches are emptied while generation_ still names the old renderer and it still exists.
    // Slots in objects cannot be reached from here; raising the generation below makes them stale.
    pictureTextures().dropAll(generation_);
    targetPool().dropAll(generation_);
    if (own_ && renderer_) SDL_DestroyRenderer(renderer_);
    if (ownSurface_) SDL_FreeSurface(static_cast<SDL_Surface*>(ownSurface_));
    ownSurface_ = nullptr;
    renderer_ = nullptr;
    own_ = false;
    ++generation_;
    if (r) {
        // The given renderer still belongs to the caller, and own_ stays false so that it is not
        // destroyed here. Null returns to a software renderer of this class's own.
        renderer_ = r;
        rendererAlive = true;
    } else {
        ensureDevice();
    }
}

void Renderer::attachOffscreenOutput(int w, int h) {
    // This leaves a renderer of the default size, which the lines below replace with one of the
    // wanted size. The generation rises again because that is another renderer.
    attach(nullptr);
    pictureTextures().dropAll(generation_);
    targetPool().dropAll(generation_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (ownSurface_) SDL_FreeSurface(static_cast<SDL_Surface*>(ownSurface_));
    ownSurface_ = nullptr;
    renderer_ = nullptr;
    ++generation_;
    ensureDevice(std::max(1, w), std::max(1, h));
}

std::vector<std::uint32_t> Renderer::outputPixels() {
    SDL_Renderer* r = sdl();
    int w = 0, h = 0;
    if (!r || SDL_GetRendererOutputSize(r, &w, &h) != 0 || w <= 0 || h <= 0) return {};
    SDL_Texture* prev = SDL_GetRenderTarget(r);
    // Reading works on the current target, so the output itself is selected and the earlier target
    // put back afterwards.
    SDL_SetRenderTarget(r, nullptr);
    std::vector<std::uint32_t> px(std::size_t(w) * h);
    SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), w * 4);
    SDL_SetRenderTarget(r, prev);
    return px;
}

SDL_Renderer* Renderer::sdl() {
    ensureDevice();
    return renderer_;
}

void Renderer::drawStage(const Stage& stage, int w, int h) {
    SDL_Renderer* r = sdl();
    if (!r || w <= 0 || h <= 0) return;
    SDL_SetRenderTarget(r, nullptr);
    SDL_RenderSetClipRect(r, nullptr);
    std::uint32_t c = stage.color();
    SDL_SetRenderDrawColor(r, (c >> 16) & 255, (c >> 8) & 255, c & 255, 255);
    SDL_RenderClear(r);
    Matrix m = Stage::designToOutput(w, h);
    {
        Pass p(r, w, h, m);
        p.setDesignArea(m);
        // The stage starts with drawInside and not drawNode, because m already is its full
        // placement in the output.
        p.drawInside(stage, m, 1.0);
    }
    drawWebViews(r, stage, double(w) / stage.outputWidth(), double(h) / stage.outputHeight());
}

void Renderer::drawStageArea(const Stage& stage, int w, int h, const PixelRect& area) {
    SDL_Renderer* r = sdl();
    if (!r || w <= 0 || h <= 0) return;
    SDL_Rect a{area.x, area.y, area.w, area.h}, whole{0, 0, w, h}, inside;
    // An area wholly outside the output draws nothing, and one that sticks out is cut to it.
    if (!SDL_IntersectRect(&a, &whole, &inside)) return;
    SDL_SetRenderTarget(r, nullptr);
    SDL_RenderSetClipRect(r, &inside);
    std::uint32_t c = stage.color();
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(r, (c >> 16) & 255, (c >> 8) & 255, c & 255, 255);
    // SDL_RenderClear ignores the clip rectangle and would wipe the pixels to be kept, so the area
    // is filled instead.
    SDL_RenderFillRect(r, &inside);
    Matrix m = Stage::designToOutput(w, h);
    {
        Pass p(r, w, h, m, nullptr, &inside);
        p.setDesignArea(m);
        p.drawInside(stage, m, 1.0);
    }
    drawWebViews(r, stage, double(w) / stage.outputWidth(), double(h) / stage.outputHeight());
}

std::vector<DrawRecord> Renderer::stageRecords(const Stage& stage, int w, int h) {
    std::vector<DrawRecord> out;
    SDL_Renderer* r = sdl();
    if (!r || w <= 0 || h <= 0) return out;
    SDL_Texture* prev = SDL_GetRenderTarget(r);
    Matrix m = Stage::designToOutput(w, h);
    {
        // Follows the same path as a real draw, so records come in drawing order. Web-view panes
        // are not among them; a caller comparing frames has to track those separately.
        Pass p(r, w, h, m, &out);
        p.setDesignArea(m);
        p.drawInside(stage, m, 1.0);
    }
    // A recording pass draws nothing but still sets SDL's clip as it goes.
    SDL_RenderSetClipRect(r, nullptr);
    SDL_SetRenderTarget(r, prev);
    return out;
}

std::vector<std::uint32_t> Renderer::stagePixels(const Stage& stage, int w, int h) {
    SDL_Renderer* r = sdl();
    if (!r || w <= 0 || h <= 0) return {};
    Backdrop bg;
    // Forcing alpha to 255 makes the result opaque and spares the conversion back to straight
    // alpha.
    bg.clear = stage.color() | 0xFF000000u;
    Matrix m = Stage::designToOutput(w, h);
    return offscreen(r, w, h, bg, m, [&](Pass& p) {
        p.setDesignArea(m);
        p.drawInside(stage, m, 1.0);
        // Drawn inside the callback, while the offscreen target is still selected and not yet read
        // back.
        drawWebViews(r, stage, double(w) / stage.outputWidth(), double(h) / stage.outputHeight());
    });
}

bool Renderer::drawObject(const DisplayObject& source, const Matrix& m, int w, int h,
                          std::vector<std::uint32_t>& pixels, bool overPixels) {
    SDL_Renderer* r = sdl();
    if (!r || w <= 0 || h <= 0 || pixels.size() != std::size_t(w) * h) return false;
    Matrix g = source.globalMatrix();
    // m starts from the object's own coordinates, but masks are placed from the stage's. Undoing
    // the object's global matrix first joins the two: with the object at stage x = 100 and m the
    // identity, stage 100 maps to 0.
    Matrix globalToTarget = g.invertible() ? m * g.inverted() : m;
    Backdrop bg;
    if (overPixels) bg.pixels = &pixels;
    offscreenInto(
        r, w, h, bg, globalToTarget, [&](Pass& p) { p.drawInside(source, m, 1.0); }, pixels);
    return true;
}

bool Renderer::drawImage(const std::vector<std::uint32_t>& image, int iw, int ih, const Matrix& m, bool smoothing,
                         int w, int h, std::vector<std::uint32_t>& pixels) {
    SDL_Renderer* r = sdl();
    if (!r || w <= 0 || h <= 0 || iw <= 0 || ih <= 0 || pixels.size() != std::size_t(w) * h) return false;
    if (&image == &pixels) return false;
    Backdrop bg;
    bg.pixels = &pixels;
    offscreenInto(
        r, w, h, bg, m,
        [&](Pass&) {
            // The image must hold iw * ih packed pixels in straight alpha. Its texture lives for
            // this one copy, since nothing here could tell when the caller's pixels change.
            SDL_Texture* t = upload(r, image.data(), iw, ih);
            if (!t) return;
            SDL_SetTextureScaleMode(t, smoothing ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
            SDL_Rect d = pixelRect(m.apply(Rect{0, 0, double(iw), double(ih)}));
            SDL_RenderCopy(r, t, nullptr, &d);
            SDL_DestroyTexture(t);
        },
        pixels);
    return true;
}

}  // namespace rt
