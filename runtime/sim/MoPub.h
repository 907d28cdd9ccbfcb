// The MoPub bridge as the platform package offers it: a banner and full-screen ads, with their
// events. Simulated: loads take SimAds::mopub's delay (or fail), the banner is a strip on the
// stage and a full-screen ad a card with a close button. Positions and sizes are in screen
// pixels of the device profile. Events reach listeners on a later loop step, never during a call.
#pragma once

#include <memory>
#include <string>

#include "runtime/Events.h"
#include "runtime/Loop.h"

namespace rt {

class DisplayObject;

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
    // Refresh period while on screen with automatic refresh on.
    static constexpr double kRefreshMs = 30000;

    MoPubBanner(std::string adUnitId, Size size);
    ~MoPubBanner() override;

    const std::string& adUnitId() const { return adUnitId_; }
    void setAdUnitId(std::string id) { adUnitId_ = std::move(id); }
    Size size() const { return size_; }

    void load();
    // Puts the banner on the screen; its creative shows once one has loaded.
    void show();
    // Takes it off the screen.
    void remove();
    bool onScreen() const { return onScreen_; }
    bool loaded() const { return loaded_; }

    double x() const { return x_; }
    double y() const { return y_; }
    void setX(double v);
    void setY(double v);
    double width() const { return w_; }
    double height() const { return h_; }
    void setWidth(double v);
    void setHeight(double v);
    // The loaded creative's size (the nominal size of the banner's size class; 0 before a load).
    double creativeWidth() const { return loaded_ ? nominalW_ : 0; }
    double creativeHeight() const { return loaded_ ? nominalH_ : 0; }

    bool autoRefresh() const { return autoRefresh_; }
    void setAutoRefresh(bool on);

    // The player taps the creative.
    bool tap();
    // The banner on show (tests), or null.
    static MoPubBanner* shown();

private:
    void redraw();
    void scheduleRefresh();
    void report(const char* type);

    std::string adUnitId_;
    Size size_;
    double x_ = 0, y_ = 0, w_ = 0, h_ = 0, nominalW_ = 0, nominalH_ = 0;
    bool loaded_ = false, loading_ = false, onScreen_ = false, autoRefresh_ = true;
    bool clickedAway_ = false;
    TimerId loadTimer_ = 0, refreshTimer_ = 0;
    ListenerId activateListener_ = 0;
    std::shared_ptr<DisplayObject> view_;
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

class MoPubInterstitial : public EventDispatcher {
public:
    explicit MoPubInterstitial(std::string adUnitId);
    ~MoPubInterstitial() override;

    const std::string& adUnitId() const { return adUnitId_; }
    // A load while one is under way or while ready does nothing.
    void load();
    bool isReady() const { return ready_; }
    // Shows the ad when ready (the app is deactivated while it is up); false otherwise.
    bool show();

    // The player's answers while the ad is up.
    bool tap();
    bool close();
    // The ad on show (tests), or null.
    static MoPubInterstitial* shown();

private:
    void report(const char* type);
    void takeDown();

    std::string adUnitId_;
    bool ready_ = false, loading_ = false, up_ = false;
    TimerId loadTimer_ = 0;
    ListenerId activateListener_ = 0;
    std::shared_ptr<DisplayObject> view_;
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace rt
