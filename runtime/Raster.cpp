/*
 * Turns vector shapes into ARGB pixels and applies masks, shadows and alpha conversions to such
 * pixels in memory. Shapes are painted in list order into a float buffer of premultiplied colour,
 * where a pixel's coverage comes from its signed distance to the outline; only the finished sum is
 * rounded to 8 bits and divided back to straight alpha. The mask and shadow steps take that
 * straight form and keep the buffer's size, so a caller must leave room for a shadow beforehand.
 * The two alpha conversions share one table built on first use.
 */
#include "runtime/Raster.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "runtime/Display.h"

namespace rt::raster {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Channel values by alpha for both conversions, exactly as the division gives them: the
// conversions run over every pixel of every snapshot.
struct AlphaTables {
    // This table truncates while the other rounds, so a round trip can lose a step: at alpha 128 a
    // channel of 200 becomes 100, and comes back as 199.
    std::uint8_t pre[256][256];    // [a][c] = c * a / 255
    std::uint8_t unpre[256][256];  // [a][c] = round(c * 255 / a), at most 255; a > 0
    AlphaTables() {
        for (std::uint32_t a = 0; a < 256; ++a)
            for (std::uint32_t c = 0; c < 256; ++c) {
                pre[a][c] = std::uint8_t(c * a / 255);
                // Adding a / 2 rounds to nearest. The cap matters when a channel exceeds its
                // alpha, which true premultiplied pixels never have: 150 at alpha 100 would give
                // 383.
                unpre[a][c] = a ? std::uint8_t(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a)) : 0;
            }
    }
};

const AlphaTables& alphaTables() {
    static const AlphaTables t;
    return t;
}

// Signed distances to the shapes, for smooth edges.
double sdBox(double px, double py, double cx, double cy, double hx, double hy, double r) {
    // qx and qy measure from the box shrunk by the corner radius. Outside it the hypotenuse rounds
    // the corner; inside, the larger negative value is the nearest edge: half sizes 10 and 5 give
    // -5 at the centre.
    double qx = std::fabs(px - cx) - (hx - r), qy = std::fabs(py - cy) - (hy - r);
    double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - r;
}

double sdEllipse(double px, double py, double cx, double cy, double rx, double ry) {
    double x = px - cx, y = py - cy;
    double k0 = std::sqrt((x / rx) * (x / rx) + (y / ry) * (y / ry));
    double k1 = std::sqrt((x / (rx * rx)) * (x / (rx * rx)) + (y / (ry * ry)) * (y / (ry * ry)));
    // Only the centre gives zero here, and dividing by it would fail; the nearest edge is the
    // smaller radius away.
    if (k1 == 0) return -std::min(rx, ry);
    return k0 * (k0 - 1) / k1;
}

struct Raster {
    int x0 = 0, y0 = 0, w = 0, h = 0;
    std::vector<float> rgba;  // premultiplied
};

// Source-over on premultiplied floats, so overlapping shapes blend without a division at each
// step. The caller keeps x and y inside the raster.
void paint(Raster& ras, int x, int y, std::uint32_t rgb, double a) {
    if (a <= 0) return;
    float* p = &ras.rgba[(std::size_t(y) * ras.w + x) * 4];
    float r = ((rgb >> 16) & 255) / 255.f, g = ((rgb >> 8) & 255) / 255.f, b = (rgb & 255) / 255.f;
    float fa = float(a), k = 1 - fa;
    p[0] = r * fa + p[0] * k;
    p[1] = g * fa + p[1] * k;
    p[2] = b * fa + p[2] * k;
    p[3] = fa + p[3] * k;
}

// Averages k neighbours along each row or column with a running sum, so the cost does not grow
// with k. Places beyond the edge count as zero but still divide by k, which makes the borders
// fade.
void boxBlur(std::vector<float>& a, int w, int h, int k, bool horizontal) {
    if (k <= 1) return;
    int n = horizontal ? w : h, lines = horizontal ? h : w;
    std::vector<float> line(n), out(n);
    // An even window leans one pixel towards the end: k = 4 takes one before and two after.
    int before = (k - 1) / 2, after = k - 1 - before;
    for (int l = 0; l < lines; ++l) {
        for (int i = 0; i < n; ++i) line[i] = horizontal ? a[std::size_t(l) * w + i] : a[std::size_t(i) * w + l];
        double sum = 0;
        for (int i = -before; i <= after; ++i)
            if (i >= 0 && i < n) sum += line[i];
        for (int i = 0; i < n; ++i) {
            out[i] = float(sum / k);
            int drop = i - before, add = i + after + 1;
            if (drop >= 0 && drop < n) sum -= line[drop];
            if (add >= 0 && add < n) sum += line[add];
        }
        for (int i = 0; i < n; ++i) (horizontal ? a[std::size_t(l) * w + i] : a[std::size_t(i) * w + l]) = out[i];
    }
}

}  // namespace

std::uint8_t to255(double a) { return std::uint8_t(std::lround(std::clamp(a, 0.0, 1.0) * 255)); }

PixelBuffer rasteriseGraphics(const Graphics& g, double sx, double sy) {
    auto b = g.bounds();
    Raster ras;
    if (!b) return {};
    Rect pr{b->x * sx, b->y * sy, b->width * sx, b->height * sy};
    // Room for the half pixel of smoothing outside an edge: bounds from 2.3 to 7.6 give x0 = 1 and
    // a width of 8.
    ras.x0 = int(std::floor(pr.x)) - 1;
    ras.y0 = int(std::floor(pr.y)) - 1;
    ras.w = std::min(kMaxSide, int(std::ceil(pr.right())) + 1 - ras.x0);
    ras.h = std::min(kMaxSide, int(std::ceil(pr.bottom())) + 1 - ras.y0);
    if (ras.w <= 0 || ras.h <= 0) return {};
    ras.rgba.assign(std::size_t(ras.w) * ras.h * 4, 0.f);
    // A line has one width in both directions, so unequal scales are averaged: width 3 at scales 2
    // and 1 is drawn 4.5 pixels wide.
    double lineScale = (sx + sy) / 2;
    for (auto& it : g.items()) {
        double lw = it.lineWidth * lineScale;
        double cx = (it.r.x + it.r.width / 2) * sx - ras.x0, cy = (it.r.y + it.r.height / 2) * sy - ras.y0;
        double hx = it.r.width / 2 * sx, hy = it.r.height / 2 * sy;
        double pad = lw / 2 + 1;
        int ix0 = std::max(0, int(std::floor(cx - hx - pad))), ix1 = std::min(ras.w, int(std::ceil(cx + hx + pad)));
        int iy0 = std::max(0, int(std::floor(cy - hy - pad))), iy1 = std::min(ras.h, int(std::ceil(cy + hy + pad)));
        double rx = it.rx * sx, ry = it.ry * sy;
        for (int y = iy0; y < iy1; ++y) {
            for (int x = ix0; x < ix1; ++x) {
                double px = x + 0.5, py = y + 0.5, sd;
                switch (it.kind) {
                    case Graphics::Kind::Rect: sd = sdBox(px, py, cx, cy, hx, hy, 0); break;
                    case Graphics::Kind::Ellipse: sd = sdEllipse(px, py, cx, cy, hx, hy); break;
                    default: {
                        // Elliptic corners: measure in a space where they are round.
                        double k = ry > 0 ? rx / ry : 1;
                        // Stretching y by k turns corners of rx by ry into circles of radius rx: 8
                        // by 4 gives k = 2. Distances measured there can be k times too long,
                        // hence the division below.
                        sd = sdBox(px, cy + (py - cy) * k, cx, cy, hx, hy * k, rx);
                        if (k > 1) sd /= k;
                        break;
                    }
                }
                // Coverage falls from 1 half a pixel inside the outline to 0 half a pixel outside;
                // a pixel centred on the outline gets 0.5. The line is painted afterwards and so
                // lies over the fill.
                if (it.filled) paint(ras, x, y, it.fillColor, it.fillAlpha * std::clamp(0.5 - sd, 0.0, 1.0));
                if (lw > 0) {
                    // The line straddles the outline. Capping coverage at lw makes a line of 0.3
                    // pixels faint rather than a full pixel strong.
                    double cov = std::clamp(std::min(lw / 2 + 0.5 - std::fabs(sd), lw), 0.0, 1.0);
                    paint(ras, x, y, it.lineColor, it.lineAlpha * cov);
                }
            }
        }
    }
    std::vector<std::uint32_t> out(std::size_t(ras.w) * ras.h);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const float* p = &ras.rgba[i * 4];
        float a = p[3];
        if (a <= 0) {
            out[i] = 0;
            continue;
        }
        auto c = [&](float v) { return std::uint32_t(std::lround(std::clamp(v / a, 0.f, 1.f) * 255)); };
        out[i] = (std::uint32_t(std::lround(a * 255)) << 24) | (c(p[0]) << 16) | (c(p[1]) << 8) | c(p[2]);
    }
    return {ras.x0, ras.y0, ras.w, ras.h, std::move(out)};
}

void dropShadow(PixelBuffer& b, const DropShadowFilter& f, double sx, double sy) {
    std::vector<std::uint32_t>& px = b.px;
    const int w = b.w, h = b.h;
    std::vector<float> a(px.size());
    for (std::size_t i = 0; i < px.size(); ++i) a[i] = (px[i] >> 24) / 255.f;
    int kx = int(std::lround(f.blurX * sx)), ky = int(std::lround(f.blurY * sy));
    // Repeated box passes approach a Gaussian blur. Sizes that round to 0 or 1 leave the alpha as
    // it was.
    for (int q = 0; q < std::max(1, f.quality); ++q) {
        boxBlur(a, w, h, kx, true);
        boxBlur(a, w, h, ky, false);
    }
    double rad = f.angle * kPi / 180;
    // The offset is in whole pixels, with y pointing down: angle 45 and distance 4 at scale 1 give
    // 2.83, so 3 each way.
    int dx = int(std::lround(std::cos(rad) * f.distance * sx));
    int dy = int(std::lround(std::sin(rad) * f.distance * sy));
    float sr = ((f.color >> 16) & 255) / 255.f, sg = ((f.color >> 8) & 255) / 255.f, sb = (f.color & 255) / 255.f;
    std::vector<std::uint32_t> out(px.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int srcX = x - dx, srcY = y - dy;
            float s = 0;
            if (srcX >= 0 && srcX < w && srcY >= 0 && srcY < h) s = a[std::size_t(srcY) * w + srcX];
            // Strength acts before the clamp and alpha after it: coverage 0.4 at strength 2 and
            // alpha 0.5 ends as 0.4, and no strength can exceed the filter's alpha.
            s = std::clamp(float(s * f.strength), 0.f, 1.f) * float(f.alpha);
            std::uint32_t c = px[std::size_t(y) * w + x];
            float ca = (c >> 24) / 255.f;
            float cr = ((c >> 16) & 255) / 255.f, cg = ((c >> 8) & 255) / 255.f, cb = (c & 255) / 255.f;
            if (f.hideObject) ca = 0;
            if (f.knockout) {
                s *= 1 - ca;
                ca = 0;
            }
            // The object lies over its shadow; mix divides by this combined alpha to return to
            // straight colour.
            float oa = ca + s * (1 - ca);
            std::uint32_t o = 0;
            if (oa > 0) {
                auto mix = [&](float cc, float sc) {
                    return std::uint32_t(std::lround(std::clamp((cc * ca + sc * s * (1 - ca)) / oa, 0.f, 1.f) * 255));
                };
                o = (std::uint32_t(std::lround(oa * 255)) << 24) | (mix(cr, sr) << 16) | (mix(cg, sg) << 8) |
                    mix(cb, sb);
            }
            out[std::size_t(y) * w + x] = o;
        }
    }
    px.swap(out);
}

void applyMask(PixelBuffer& b, const PixelBuffer& mask) {
    std::vector<std::uint32_t>& px = b.px;
    const std::vector<std::uint32_t>& mp = mask.px;
    for (std::size_t i = 0; i < px.size(); ++i) {
        std::uint32_t ca = px[i] >> 24, ma = mp[i] >> 24;
        // Adding 127 rounds to nearest, as 128 by 128 gives 64. Colour stays untouched because
        // alpha is straight.
        px[i] = (((ca * ma + 127) / 255) << 24) | (px[i] & 0xFFFFFF);
    }
}

void premultiply(std::vector<std::uint32_t>& px) {
    const AlphaTables& t = alphaTables();
    for (auto& p : px) {
        std::uint32_t a = p >> 24;
        if (a == 255) continue;
        const std::uint8_t* row = t.pre[a];
        p = (a << 24) | (std::uint32_t(row[(p >> 16) & 255]) << 16) | (std::uint32_t(row[(p >> 8) & 255]) << 8) |
            row[p & 255];
    }
}

void unpremultiply(std::vector<std::uint32_t>& px) {
    const AlphaTables& t = alphaTables();
    for (auto& p : px) {
        std::uint32_t a = p >> 24;
        if (a == 255) continue;
        if (a == 0) {
            p = 0;
            continue;
        }
        const std::uint8_t* row = t.unpre[a];
        p = (a << 24) | (std::uint32_t(row[(p >> 16) & 255]) << 16) | (std::uint32_t(row[(p >> 8) & 255]) << 8) |
            row[p & 255];
    }
}

}  // namespace rt::raster
