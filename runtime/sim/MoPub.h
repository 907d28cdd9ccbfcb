// The simulated MoPub half: loads take SimAds::mopub's delay (or fail), the banner is a strip on
// the stage and a full-screen ad a card with a close button. SimAds::install() installs it.
#pragma once

#include <memory>
#include <string>

#include "runtime/Loop.h"
#include "runtime/MoPub.h"

namespace rt {

class DisplayObject;

class SimMoPubBanner : public MoPubBanner {
public:
    // Refresh period while on screen with automatic refresh on.
    static constexpr double kRefreshMs = 30000;

    SimMoPubBanner(std::string adUnitId, Size size);
    ~SimMoPubBanner() override;

    const std::string& adUnitId() const override { return adUnitId_; }
    void setAdUnitId(std::string id) override { adUnitId_ = std::move(id); }
    Size size() const override { return size_; }

    void load() override;
    // Puts the banner on the screen; its creative shows once one has loaded.
    void show() override;
    // Takes it off the screen.
    void remove() override;
    bool onScreen() const override { return onScreen_; }
    bool loaded() const override { return loaded_; }

    double x() const override { return x_; }
    double y() const override { return y_; }
    void setX(double v) override;
    void setY(double v) override;
    double width() const override { return w_; }
    double height() const override { return h_; }
    void setWidth(double v) override;
    void setHeight(double v) override;
    // The loaded creative's size (the nominal size of the banner's size class; 0 before a load).
    double creativeWidth() const override { return loaded_ ? nominalW_ : 0; }
    double creativeHeight() const override { return loaded_ ? nominalH_ : 0; }

    bool autoRefresh() const override { return autoRefresh_; }
    void setAutoRefresh(bool on) override;

    // The player taps the creative.
    bool tap();
    // The banner on show (tests), or null.
    static SimMoPubBanner* shown();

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

class SimMoPubInterstitial : public MoPubInterstitial {
public:
    explicit SimMoPubInterstitial(std::string adUnitId);
    ~SimMoPubInterstitial() override;

    const std::string& adUnitId() const override { return adUnitId_; }
    // A load while one is under way or while ready does nothing.
    void load() override;
    bool isReady() const override { return ready_; }
    // Shows the ad when ready (the app is deactivated while it is up); false otherwise.
    bool show() override;

    // The player's answers while the ad is up.
    bool tap();
    bool close();
    // The ad on show (tests), or null.
    static SimMoPubInterstitial* shown();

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
