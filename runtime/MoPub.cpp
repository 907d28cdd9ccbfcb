#include "runtime/MoPub.h"

#include <stdexcept>

namespace rt {
namespace {

MoPubPlatform& platform() {
    static MoPubPlatform one;
    return one;
}

}  // namespace

void installMoPub(MoPubPlatform p) { platform() = std::move(p); }

std::unique_ptr<MoPubBanner> MoPubBanner::create(std::string adUnitId, Size size) {
    if (!platform().banner) throw std::logic_error("no MoPub platform half is installed");
    return platform().banner(std::move(adUnitId), size);
}

std::unique_ptr<MoPubInterstitial> MoPubInterstitial::create(std::string adUnitId) {
    if (!platform().interstitial) throw std::logic_error("no MoPub platform half is installed");
    return platform().interstitial(std::move(adUnitId));
}

}  // namespace rt
