// Bitmap snapshots of display objects, resized bitmaps and deep copies of data.
#pragma once

#include <memory>

#include "runtime/DisplayBitmap.h"
#include "runtime/Value.h"

class Util {
public:
    // The source drawn from its own origin, unscaled and smoothed, into a transparent bitmap
    // of its width x height in whole pixels (fractions cut off; at least 1 x 1).
    static std::shared_ptr<rt::Bitmap> getDisplayObjectImage(const rt::DisplayObject& source);
    // The snapshot resized to w x h (transparent parts come out white).
    static std::shared_ptr<rt::Bitmap> getDisplayObjectBitmap(const rt::DisplayObject& source, double w, double h);
    // A new opaque bitmap of ceil(width * hRatio) x ceil(height * vRatio) on white, with src
    // drawn into it scaled and smoothed.
    static std::shared_ptr<rt::BitmapData> resizeBitmapData(const rt::BitmapData& src, double hRatio, double vRatio);
    // A deep copy through the runtime's serialisation (AMF3): arrays and records survive.
    static rt::Value cloneAr(const rt::Value& source);
};
