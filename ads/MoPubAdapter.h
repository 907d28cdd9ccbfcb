// The MoPub network in the mediation: the banner, and one full-screen ad kept loaded per ad
// type, reloaded on a schedule, given up after LoadTimeoutTime, its events turned into AdEvents.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ads/IBanner.h"
#include "ads/IInterstitial.h"
#include "runtime/Events.h"
#include "runtime/Timer.h"

class MoPubAdapter : public IBanner, public IInterstitial {
public:
    static constexpr double LoadTimeoutTime = 2500;

    static MoPubAdapter& instance();
    // Only instance() should build one; another construction is logged.
    MoPubAdapter();
    ~MoPubAdapter() override;

    bool supportDevice() const override { return true; }
    bool supportedBanner() const override { return true; }
    bool supportedInterstitial() const override { return true; }
    bool managesOwnDisplay() const override { return true; }
    void setTesting(const std::string&) override {}

    void setBannerKeys(const rt::Value& keys, const std::string& signKey = "") override;
    void openBanner() override;
    void showBanner(const AdSize& size, int position) override;
    void showBannerAbsolute(const AdSize& size, int x, int y) override;
    void hideBanner() override;
    // The loaded creative's size, whatever the code.
    AdSize getBannerSize(int sizeCode) override;

    void setInterstitialKeys(const rt::Value& keys, const std::string& signKey = "") override;
    void openInterstitial(const std::string& adType = "") override;
    void cacheInterstitial(const std::string& adType = "") override;
    void showInterstitial(const std::string& adType = "") override;
    bool isInterstitialReady(const std::string& adType = "") override;

    void onAdHandler(rt::Event& e) override;
    void dispose() override;
    void cleanBanner();
    void cleanInterstitial();

    // The banner place (x, y codes of MoPubBannerShell::moveBanner) of a position 1..9.
    static std::pair<int, int> bannerPlace(int position);

    // Restarts the load time-out of a full-screen type (BACK, MIDDLE, EXIT).
    void restartLoadTimeout(const std::string& adType);
    bool waitShow(const std::string& adType) const;

    // Unsubscribed, every timer stopped, pending reloads dropped (tests).
    void resetForTest();

private:
    void onTimeout(const std::string& adType);
    void scheduleLoad(const std::string& adType, double ms);
    void stopTimeout(const std::string& adType);
    void dispatchAd(const char* type, const std::string& adType, const char* cause = nullptr);

    std::map<std::string, bool> waitShow_;
    std::map<std::string, std::unique_ptr<rt::Timer>> timerAr_;
    std::vector<rt::ListenerId> bannerListeners_;
    // Per full-screen type: the ad object listened to and the listener ids.
    std::map<std::string, std::pair<rt::EventDispatcher*, std::vector<rt::ListenerId>>> adListeners_;
    std::uint64_t generation_ = 0;
};
