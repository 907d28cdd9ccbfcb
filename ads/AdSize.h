// A banner size in pixels; the mediation only passes it from an adapter's getBannerSize back
// to the same adapter's showBanner or showBannerAbsolute.
#pragma once

struct AdSize {
    int width = 0;
    int height = 0;
    bool operator==(const AdSize& o) const { return width == o.width && height == o.height; }
};
