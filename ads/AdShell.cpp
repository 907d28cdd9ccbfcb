/*
 * Stands between the screens and the ad mediation: a request passes only when lockOn() holds and
 * manager() yields a configured mediation, which manager() builds on demand once initAdmanager has
 * asked for ads. Back and middle ads are then requested from a timer, exit ads and banners at
 * once. The same object listens to the app's back key, leaving and returning, and shares
 * bDoingBeadExit with BeadAdapter to tell whether leaving the app answers the exit dialog. No
 * request can succeed before initAdmanager has run; initAppMonitor does not depend on it.
 */
#include "ads/AdShell.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "ads/AdItem.h"
#include "ads/AdManager.h"
#include "ads/BackFlipAdapter.h"
#include "ads/BeadAdapter.h"
#include "ads/EvaluateAdapter.h"
#include "ads/GameFeat.h"
#include "ads/LocalNotifAdapter.h"
#include "ads/LockApi.h"
#include "ads/MiddleFlipAdapter.h"
#include "ads/MoPubAdapter.h"
#include "runtime/AppLife.h"
#include "runtime/Device.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "shell/base/Env.h"
#include "shell/base/StateMgr.h"
#include "shell/base/Static.h"

namespace {
constexpr int kShowCap = 5;
}

AdShell::AdShell() : Singleton("AdShell") {}

// Asked afresh on each call and not kept, so a flag that changes during the run counts from the
// next request on.
bool AdShell::lockOn() const { return lockFlag ? lockFlag() : LockApi::instance().lock_flag(); }

std::string AdShell::screenOnShow() const {
    const std::string& st = StateMgr::instance().screenSt();
    if (st == StateMgr::SCRN_ST_HOME && !Static::isHome) return {};
    return st;
}

bool AdShell::onBackRequestScreen() const { return backRequestScreen.empty() || screenOnShow() == backRequestScreen; }

void AdShell::initAdmanager() {
    // Set before anything that may fail or wait: manager() configures later only if this is true.
    adsWanted_ = true;
    try {
        GameFeat::instance();
    } catch (const std::exception& e) {
        rt::log::warn(std::string("ads: GameFeat: ") + e.what());
    }
    if (lockOn()) configure();
    else rt::log::record("ads", rt::Record{{"event", "waitingForBootFlag"}});
}

AdManager* AdShell::manager() {
    // A configuration that threw leaves adManager null, so the next request tries again.
    if (!adManager && adsWanted_ && lockOn()) configure();
    return adManager;
}

void AdShell::configure() {
    if (adManager) return;
    try {
        AdManager& mediation = AdManager::instance();
        IAdapter* mopub = &MoPubAdapter::instance();
        // Building this adapter already requests Bead's ads from its constructor, so configure()
        // must not run before the flag is on.
        IAdapter* bead = &BeadAdapter::instance();
        auto item = [](IAdapter* adapter, const char* name, int weight, rt::Value keys, const char* type) {
            return std::make_shared<AdItem>(adapter, name, weight, std::move(keys), "", type, kShowCap);
        };
        // Bead's adapter ignores the keys in its items and reads the same Env ids itself in
        // initBeadAD. Its splash id goes with BACK and its action id with MIDDLE, as in
        // showInterstitialAtOnce, so the pairs must be kept in step.
        AdManager::ItemList items{
            item(mopub, "mopub/banner", 10, Env::mopub_id_banner(), AdItem::AD_TYPE_BANNER),
            item(mopub, "mopub/interstitial", 10, Env::mopub_id_inter(), AdItem::AD_TYPE_BACK),
            item(mopub, "mopub/interstitial", 4, Env::mopub_id_inter(), AdItem::AD_TYPE_MIDDLE),
            item(mopub, "mopub/interstitial", 10, Env::mopub_id_inter(), AdItem::AD_TYPE_EXIT),
            item(bead, "bead/interstitial", 10, Env::bead_exit_sid_var, AdItem::AD_TYPE_EXIT),
            item(bead, "beadopt/interstitial", 2, Env::bead_splash_sid_var, AdItem::AD_TYPE_BACK),
            item(bead, "beadopt/interstitial", 2, Env::bead_action_sid_var, AdItem::AD_TYPE_MIDDLE),
            item(&BackFlipAdapter::instance(), "backflip/interstitial", 10, Env::backflip_addr_var(),
                 AdItem::AD_TYPE_BACK),
            item(&MiddleFlipAdapter::instance(), "middleflip/interstitial", 2, Env::middleflip_addr_var(),
                 AdItem::AD_TYPE_MIDDLE),
            item(&EvaluateAdapter::instance(), "evaluate/interstitial", 10, Env::appEvaluateUrl(),
                 AdItem::AD_TYPE_MIDDLE),
            item(&LocalNotifAdapter::instance(), "localnotif/interstitial", 2, Env::localnotif_addr_var(),
                 AdItem::AD_TYPE_MIDDLE),
        };
        mediation.hadShowEvaluate = [] { return EvaluateAdapter::hadShowEvaluate(); };
        mediation.configPlatforms(std::move(items), false);
        // Set last: a throw above leaves the pointer null, and no request reaches a
        // half-configured mediation.
        adManager = &mediation;
        rt::log::record("ads", rt::Record{{"event", "configured"}, {"items", int(mediation.platforms().size())}});
    } catch (const std::exception& e) {
        rt::log::warn(std::string("ads: configuration failed: ") + e.what());
    }
}

void AdShell::initAppMonitor() {
    if (monitoring_) return;
    monitoring_ = true;
    rt::AppLife& app = rt::AppLife::instance();
    app.addEventListener(
        rt::ev::KEY_DOWN, [this](rt::Event& e) { onKeyDown(e); }, *monitorLife_);
    app.addEventListener(
        rt::ev::DEACTIVATE, [this](rt::Event&) { procAppDeactivate(); }, *monitorLife_);
    app.addEventListener(
        rt::ev::ACTIVATE, [this](rt::Event&) { procAppActivate(); }, *monitorLife_);
}

// --- requests ---

void AdShell::showBack(double) {
    if (!lockOn()) return;
    // Taken now and not in the timer, because the player may change screens during the delay.
    backRequestScreen = screenOnShow();
    // resetForTest raises generation_, so a timer started before it finds another number and does
    // nothing.
    std::uint64_t generation = generation_;
    rt::setTimeout(
        [this, generation] {
            if (generation != generation_ || !manager()) return;
            adManager->showInterstitialOrCache(AdItem::AD_TYPE_BACK);
            useOpts = false;
        },
        DELAY_SHOW_AD);
}

void AdShell::showMiddle(std::function<void()> callback) {
    if (!lockOn()) return;
    std::uint64_t generation = generation_;
    rt::setTimeout(
        [this, generation, callback = std::move(callback)] {
            if (generation != generation_ || !manager()) return;
            // An empty callback leaves the one set by an earlier request in place.
            if (callback) adManager->cbs.generic = callback;
            adManager->showInterstitialOrCache(AdItem::AD_TYPE_MIDDLE);
            useOpts = false;
        },
        DELAY_SHOW_AD);
}

bool AdShell::showExit() {
    if (!lockOn() || !manager()) return false;
    bool shown = adManager->showExitInterstitial();
    useOpts = false;
    return shown;
}

void AdShell::showBannerRelation(int sizeCode, int position) {
    if (!lockOn() || !manager()) return;
    // A position of 0 becomes 1, and 12 becomes 9.
    adManager->showBanner(sizeCode, std::clamp(position, 1, 9));
    useOpts = false;
}

void AdShell::showBannerAbsolute(int sizeCode, int x, int y) {
    if (!lockOn() || !manager()) return;
    adManager->showBannerAbsolute(sizeCode, x, y);
    useOpts = false;
}

void AdShell::hideBanner() {
    if (!lockOn() || !manager()) return;
    adManager->hideBanner();
}

// --- keys, leaving and re-entering ---

void AdShell::onKeyDown(rt::Event& e) {
    // Must come before showExit(), which arms the flag again when Bead's exit dialog goes up.
    bDoingBeadExit = false;
    auto* key = e.as<rt::KeyboardEvent>();
    if (!key || key->keyCode != rt::AppLife::KEY_BACK) return;
    if (screenOnShow() == StateMgr::SCRN_ST_HOME) {
        e.preventDefault();
        // Without an exit ad to show, the key leaves the app as the platform's back action would.
        const char* reason = !lockOn() ? "back" : !showExit() ? "noExitAd" : nullptr;
        if (!reason) return;
        rt::log::record("ads", rt::Record{{"event", "quit"}, {"reason", reason}});
        rt::AppLife::instance().quit();
        return;
    }
    // Also reached while the state still reads home but the home screen is not built, since
    // screenOnShow() is then empty.
    e.preventDefault();
    dispatchEvent(KEY_BACK_EVENT);
}

void AdShell::procAppActivate() {
    rt::AppLife::instance().setKeepAwake(true);
    bDoingBeadExit = false;
    showBannerRelation(0, Env::bannerPosition);
}

void AdShell::procAppDeactivate() {
    rt::AppLife::instance().setKeepAwake(false);
    if (deactivate_mode == DeactivateModeExitApp) endSessionAndQuit();
    // Leaving while the exit dialog is armed is taken as the player's yes to it.
    if (bDoingBeadExit) {
        bDoingBeadExit = false;
        rt::log::record("ads", rt::Record{{"event", "quit"}, {"reason", "beadExit"}});
        endSessionAndQuit();
    }
}

void AdShell::endSessionAndQuit() {
    if (endUsageSession) {
        // A failing hook is only logged, so the app still quits.
        try {
            endUsageSession();
        } catch (const std::exception& e) {
            rt::log::warn(std::string("ads: ending the analytics session failed: ") + e.what());
        }
    } else {
        rt::log::record("usage-session", rt::Record{{"event", "end"}});
    }
    rt::AppLife::instance().quit();
}

std::string AdShell::setBMFlipUrlParams(const std::string& address) const {
    const rt::DeviceProfile& device = rt::device::profile();
    bool ios = device.os.rfind("iPhone", 0) == 0;
    // The address must already hold a query, as the first parameter is joined with an ampersand.
    // With the default mediatorToken and language en on Android, wall?a=1 becomes
    // wall?a=1&clientid=SLIDE_OUT&platform=android&locale=en.
    return address + "&clientid=" + startEnv.mediatorToken + "&platform=" + (ios ? "ios" : "android") +
           "&locale=" + device.language;
}

void AdShell::resetForTest() {
    adManager = nullptr;
    adsWanted_ = false;
    stage = nullptr;
    useOpts = false;
    homeAdName.clear();
    bDoingBeadExit = false;
    backRequestScreen.clear();
    deactivate_mode = DeactivateModeExitRoom;
    DELAY_SHOW_AD = 100;
    startEnv = StartEnv{};
    // Replacing the lifetime ends the old subscriptions, so monitoring_ can go back to false
    // without a later initAppMonitor doubling them.
    monitorLife_ = std::make_unique<rt::Lifetime>();
    monitoring_ = false;
    removeEventListeners(KEY_BACK_EVENT);
    ++generation_;
}
