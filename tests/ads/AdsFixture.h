// Shared set-up of the advertising tests: a headless harness on a fresh clock, every ad
// object back to a fresh process's state, and a recording stand-in adapter.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ads/AdEvent.h"
#include "ads/AdItem.h"
#include "ads/AdManager.h"
#include "ads/AdRandom.h"
#include "ads/AdShell.h"
#include "ads/GameFeatExtension.h"
#include "ads/IBanner.h"
#include "ads/IInterstitial.h"
#include "ads/MoPubAdapter.h"
#include "runtime/Device.h"
#include "runtime/Harness.h"
#include "runtime/NativeExtension.h"
#include "runtime/Singletons.h"
#include "runtime/sim/SimAds.h"
#include "shell/base/StateMgr.h"
#include "shell/base/Static.h"

// Records every call of the mediation; send() dispatches an adapter event.
class FakeAdapter : public IBanner, public IInterstitial {
public:
    // Both flags are fixed at construction: ownDisplay is what managesOwnDisplay() answers,
    // fullScreenEvents what supportedInterstitial() answers.
    explicit FakeAdapter(bool ownDisplay = true, bool fullScreenEvents = true)
        : ownDisplay_(ownDisplay), fullScreenEvents_(fullScreenEvents) {}

    // Public so that a test can turn supportDevice() to false at any moment.
    bool device = true;
    // Entries stand in call order, as a bare word or as word:argument. The queries, such as
    // getBannerSize(), leave no entry.
    std::vector<std::string> calls;

    bool supportDevice() const override { return device; }
    void setTesting(const std::string& id) override { calls.push_back("testing:" + id); }
    void dispose() override { calls.push_back("dispose"); }

    void openBanner() override { calls.push_back("openBanner"); }
    // Only the fact of the call is kept; the keys themselves are dropped.
    void setBannerKeys(const rt::Value&, const std::string&) override { calls.push_back("bannerKeys"); }
    void showBanner(const AdSize&, int position) override { calls.push_back("showBanner:" + std::to_string(position)); }
    void showBannerAbsolute(const AdSize&, int x, int y) override {
        // x 0 and y 50 give "showBannerAbs:0,50"; the size is not recorded.
        calls.push_back("showBannerAbs:" + std::to_string(x) + "," + std::to_string(y));
    }
    void hideBanner() override { calls.push_back("hideBanner"); }
    AdSize getBannerSize(int) override { return {320, 50}; }
    bool supportedBanner() const override { return true; }

    void openInterstitial(const std::string& t) override { calls.push_back("open:" + t); }
    void setInterstitialKeys(const rt::Value&, const std::string&) override { calls.push_back("keys"); }
    void cacheInterstitial(const std::string& t) override { calls.push_back("cache:" + t); }
    void showInterstitial(const std::string& t) override { calls.push_back("show:" + t); }
    // Ready for every type, even when nothing was cached before.
    bool isInterstitialReady(const std::string&) override { return true; }
    bool supportedInterstitial() const override { return fullScreenEvents_; }
    bool managesOwnDisplay() const override { return ownDisplay_; }

    void send(const char* type, const std::string& adType = "") {
        // The event lives on this stack frame, so a listener must not keep a reference to it.
        AdEvent e(type, adType);
        dispatchEvent(e);
    }
    // Compares whole entries: after "show:x", count("show") is 0 and count("show:x") is 1.
    int count(const std::string& call) const { return int(std::count(calls.begin(), calls.end(), call)); }
    bool has(const std::string& call) const { return count(call) > 0; }

private:
    bool ownDisplay_;
    bool fullScreenEvents_;
};

inline void resetAds() {
    rt::Singletons::resetAll();
    // Seeded after the reset, so that each test starts its draws from seed 1 whatever the reset
    // did.
    AdRandom::instance().seed(1);
    // A plain static flag belonging to no singleton object, hence cleared by hand.
    Static::isHome = false;
}

// The screen state as the scenes set it; the home state comes with its home screen built.
inline void enterScreen(const char* state) {
    StateMgr::instance().setScreenSt(state);
    // The std::string makes this a comparison of text; two bare const char pointers would compare
    // addresses.
    Static::isHome = std::string(state) == StateMgr::SCRN_ST_HOME;
}

class AdsTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::device::setProfile(rt::device::profileFor("android"));
        harness = std::make_unique<rt::Harness>();
        resetAds();
        // The hooks go in after resetAds(), so the reset cannot take them away. They capture the
        // fixture and read lock at each call, so a test may change it midway.
        AdShell::instance().lockFlag = [this] { return lock; };
        AdShell::instance().endUsageSession = [this] { ++sessionsEnded; };
    }
    void TearDown() override {
        resetAds();
        // The shell is reached through a singleton, and hooks left in it would point at a
        // destroyed fixture.
        AdShell::instance().lockFlag = nullptr;
        AdShell::instance().endUsageSession = nullptr;
        // The harness goes only after the ad objects are reset, the reverse of their set-up. The
        // desktop profile is then put back for later tests in the same process.
        harness.reset();
        rt::device::setProfile(rt::device::profileFor("desktop"));
    }

    AdManager& manager() { return AdManager::instance(); }
    AdShell& shell() { return AdShell::instance(); }
    void wait(double ms) { harness->wait(ms); }

    std::unique_ptr<rt::Harness> harness;
    bool lock = true;
    // Goes up by one each time the shell's endUsageSession hook is called.
    int sessionsEnded = 0;
};

// The eleven items of the game, each network and house screen played by a stand-in.
struct FakeNetworks {
    FakeAdapter mopub{true};
    FakeAdapter bead{true};
    // With false as second argument these two answer false to supportedInterstitial(), while
    // evaluate and localnotif below answer false to managesOwnDisplay().
    FakeAdapter backflip{true, false};
    FakeAdapter middleflip{true, false};
    FakeAdapter evaluate{false};
    FakeAdapter localnotif{false};

    AdManager::ItemList items() {
        auto item = [](FakeAdapter& a, const char* name, int weight, const char* type) {
            // Each item receives the address of a member, so this struct must stay alive and
            // unmoved while the list is in use.
            return std::make_shared<AdItem>(&a, name, weight, rt::Value("keys"), "", type, 5);
        };
        // Items of one network share an adapter, so the calls of all four mopub items land in one
        // record. The weights add up to 22 for back (10 + 2 + 10), 20 for middle (4 + 2 + 2 + 10 +
        // 2) and 20 for exit (10 + 10).
        return {item(mopub, "mopub/banner", 10, AdItem::AD_TYPE_BANNER),
                item(mopub, "mopub/interstitial", 10, AdItem::AD_TYPE_BACK),
                item(mopub, "mopub/interstitial", 4, AdItem::AD_TYPE_MIDDLE),
                item(mopub, "mopub/interstitial", 10, AdItem::AD_TYPE_EXIT),
                item(bead, "bead/interstitial", 10, AdItem::AD_TYPE_EXIT),
                item(bead, "beadopt/interstitial", 2, AdItem::AD_TYPE_BACK),
                item(bead, "beadopt/interstitial", 2, AdItem::AD_TYPE_MIDDLE),
                item(backflip, "backflip/interstitial", 10, AdItem::AD_TYPE_BACK),
                item(middleflip, "middleflip/interstitial", 2, AdItem::AD_TYPE_MIDDLE),
                item(evaluate, "evaluate/interstitial", 10, AdItem::AD_TYPE_MIDDLE),
                item(localnotif, "localnotif/interstitial", 2, AdItem::AD_TYPE_MIDDLE)};
    }
    void clear() {
        // Empties the records only; a device flag that a test has changed stays changed.
        for (FakeAdapter* a : {&mopub, &bead, &backflip, &middleflip, &evaluate, &localnotif}) a->calls.clear();
    }
};
