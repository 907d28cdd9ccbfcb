// Banner side of an adapter.
#pragma once

#include <string>

#include "ads/AdSize.h"
#include "ads/IAdapter.h"
#include "runtime/Value.h"

class IBanner : public virtual IAdapter {
public:
    // Creates the banner and starts loading it.
    virtual void openBanner() = 0;
    virtual void setBannerKeys(const rt::Value& keys, const std::string& signKey = "") = 0;
    // position: 1..9, the grid of the banner places (top left to bottom right).
    virtual void showBanner(const AdSize& size, int position) = 0;
    // x, y: the banner's top-left corner.
    virtual void showBannerAbsolute(const AdSize& size, int x, int y) = 0;
    virtual void hideBanner() = 0;
    // The size this adapter uses for a size code.
    virtual AdSize getBannerSize(int sizeCode) = 0;
    virtual bool supportedBanner() const = 0;
};
