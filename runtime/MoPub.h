// The MoPub bridge as the platform package offers it: a banner and full-screen ads, with their
// events. The platform half is installed by the host (installMoPub); positions and sizes are in
// screen pixels of the device profile. Events reach listeners on a later loop step, never during
// a call.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "runtime/Events.h"

namespace rt {

namespace mopub {
inline constexpr const char* LOADED = "mopubLoaded";
inline constexpr const char* LOAD_FAILED = "mopubLoadFailed";
inline constexpr const char* CLICKED = "mopubClicked";
// After a click (banner) or a show (full-screen ad), when the app becomes active again.
inline constexpr const char* CLOSED = "mopubClosed";
inline constexpr const char* EXPIRED = "mopubExpired";
}  // namespace mopub

class MoPubBanner : public EventDispatcher {
public:
    enum class Size { Standard, Leaderboard };

    // A banner of the installed platform half; throws std::logic_error when none is installed.
    static std::unique_ptr<MoPubBanner> create(std::string adUnitId, Size size);

    virtual const std::string& adUnitId() const = 0;
    virtual void setAdUnitId(std::string id) = 0;
    virtual Size size() const = 0;

    virtual void load() = 0;
    // Puts the banner on the screen; its creative shows once one has loaded.
    virtual void show() = 0;
    // Takes it off the screen.
    virtual void remove() = 0;
    virtual bool onScreen() const = 0;
    virtual bool loaded() const = 0;

    virtual double x() const = 0;
    virtual double y() const = 0;
    virtual void setX(double v) = 0;
    virtual void setY(double v) = 0;
    virtual double width() const = 0;
    virtual double height() const = 0;
    virtual void setWidth(double v) = 0;
    virtual void setHeight(double v) = 0;
    // The loaded creative's size (0 before a load).
    virtual double creativeWidth() const = 0;
    virtual double creativeHeight() const = 0;

    virtual bool autoRefresh() const = 0;
    virtual void setAutoRefresh(bool on) = 0;
};

class MoPubInterstitial : public EventDispatcher {
public:
    // A full-screen ad of the installed platform half; throws std::logic_error when none is.
    static std::unique_ptr<MoPubInterstitial> create(std::string adUnitId);

    virtual const std::string& adUnitId() const = 0;
    // A load while one is under way or while ready does nothing.
    virtual void load() = 0;
    virtual bool isReady() const = 0;
    // Shows the ad when ready (the app is deactivated while it is up); false otherwise.
    virtual bool show() = 0;
};

// The platform half: how banners and full-screen ads are made.
struct MoPubPlatform {
    std::function<std::unique_ptr<MoPubBanner>(std::string adUnitId, MoPubBanner::Size size)> banner;
    std::function<std::unique_ptr<MoPubInterstitial>(std::string adUnitId)> interstitial;
};
void installMoPub(MoPubPlatform platform);
// A platform without the network (a browser): ads are made, but every load fails on a later step.
MoPubPlatform noMoPubNetwork();

}  // namespace rt
