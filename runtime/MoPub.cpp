/*
 * Creates ads through two replaceable factory functions and supplies a fallback pair whose ads
 * never fill. The factories sit in one process-wide slot that installMoPub overwrites and the
 * create functions read on each call, so a host must install before the first ad is made. A
 * fallback ad ends each load with a LOAD_FAILED event sent from a loop timer.
 */
#include "runtime/MoPub.h"

#include <stdexcept>

#include "runtime/Loop.h"

namespace rt {
namespace {

// Built on first use with both functions empty, the state that makes the create functions throw.
MoPubPlatform& platform() {
    static MoPubPlatform one;
    return one;
}

// Reports a failed load on a later step, unless the ad is gone by then.
void failLater(EventDispatcher* target, const std::shared_ptr<char>& alive) {
    // The ad holds the strong reference, so an expired token means the ad is destroyed and the raw
    // target must not be touched.
    std::weak_ptr<char> weak = alive;
    // Even with a delay of 0 the event waits for the loop, so a listener added right after load()
    // still hears it. Two loads queue two failures.
    setTimeout(
        [target, weak] {
            if (!weak.expired()) target->dispatchEvent(mopub::LOAD_FAILED);
        },
        0);
}

class UnfilledBanner : public MoPubBanner {
public:
    UnfilledBanner(std::string id, Size size) : id_(std::move(id)), size_(size) {}
    const std::string& adUnitId() const override { return id_; }
    void setAdUnitId(std::string id) override { id_ = std::move(id); }
    Size size() const override { return size_; }
    void load() override { failLater(this, alive_); }
    void show() override { onScreen_ = true; }
    void remove() override { onScreen_ = false; }
    bool onScreen() const override { return onScreen_; }
    bool loaded() const override { return false; }
    double x() const override { return x_; }
    double y() const override { return y_; }
    void setX(double v) override { x_ = v; }
    void setY(double v) override { y_ = v; }
    double width() const override { return w_; }
    double height() const override { return h_; }
    void setWidth(double v) override { w_ = v; }
    void setHeight(double v) override { h_ = v; }
    double creativeWidth() const override { return 0; }
    double creativeHeight() const override { return 0; }
    bool autoRefresh() const override { return false; }
    void setAutoRefresh(bool) override {}

private:
    std::string id_;
    Size size_;
    bool onScreen_ = false;
    double x_ = 0, y_ = 0, w_ = 0, h_ = 0;
    // Only the lifetime of this token matters; its value is never read.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

class UnfilledInterstitial : public MoPubInterstitial {
public:
    explicit UnfilledInterstitial(std::string id) : id_(std::move(id)) {}
    const std::string& adUnitId() const override { return id_; }
    void load() override { failLater(this, alive_); }
    bool isReady() const override { return false; }
    bool show() override { return false; }

private:
    std::string id_;
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace

MoPubPlatform noMoPubNetwork() {
    // The order follows the fields of MoPubPlatform: banner first, then interstitial.
    return {[](std::string id, MoPubBanner::Size size) -> std::unique_ptr<MoPubBanner> {
                return std::make_unique<UnfilledBanner>(std::move(id), size);
            },
            [](std::string id) -> std::unique_ptr<MoPubInterstitial> {
                return std::make_unique<UnfilledInterstitial>(std::move(id));
            }};
}

void installMoPub(MoPubPlatform p) { platform() = std::move(p); }

std::unique_ptr<MoPubBanner> MoPubBanner::create(std::string adUnitId, Size size) {
    // Only the function needed here is tested, so a platform may offer one kind of ad without the
    // other.
    if (!platform().banner) throw std::logic_error("no MoPub platform half is installed");
    return platform().banner(std::move(adUnitId), size);
}

std::unique_ptr<MoPubInterstitial> MoPubInterstitial::create(std::string adUnitId) {
    if (!platform().interstitial) throw std::logic_error("no MoPub platform half is installed");
    return platform().interstitial(std::move(adUnitId));
}

}  // namespace rt
