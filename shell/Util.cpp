#include "shell/Util.h"

#include <algorithm>
#include <cmath>

#include "runtime/Amf3.h"

namespace {

// Whole pixels of a size; at least one, since a bitmap cannot be empty.
int wholePixels(double units) { return std::max(1, int(std::floor(units))); }

// The smallest whole number not below v, forgiving the last bits of a product of ratios.
int ceilPixels(double v) { return std::max(1, int(std::ceil(v - 1e-9))); }

}  // namespace

std::shared_ptr<rt::Bitmap> Util::getDisplayObjectImage(const rt::DisplayObject& source) {
    auto data =
        std::make_shared<rt::BitmapData>(wholePixels(source.width()), wholePixels(source.height()), true, 0x00000000);
    data->draw(source, rt::Matrix{}, true);
    return std::make_shared<rt::Bitmap>(data);
}

std::shared_ptr<rt::Bitmap> Util::getDisplayObjectBitmap(const rt::DisplayObject& source, double w, double h) {
    std::shared_ptr<rt::Bitmap> snap = getDisplayObjectImage(source);
    const rt::BitmapData& data = *snap->bitmapData();
    return std::make_shared<rt::Bitmap>(resizeBitmapData(data, w / data.width(), h / data.height()));
}

std::shared_ptr<rt::BitmapData> Util::resizeBitmapData(const rt::BitmapData& src, double hRatio, double vRatio) {
    auto out = std::make_shared<rt::BitmapData>(ceilPixels(src.width() * hRatio), ceilPixels(src.height() * vRatio),
                                                false, 0xFFFFFFFF);
    out->draw(src, rt::Matrix::scaling(hRatio, vRatio), true);
    return out;
}

rt::Value Util::cloneAr(const rt::Value& source) { return rt::amf3::decode(rt::amf3::encode(source)); }
