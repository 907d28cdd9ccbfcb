/*
 * Turns ad requests into adapter calls, and adapter events back into item states, task changes and
 * one generic event. configPlatforms has to run first: it fills the lists, sums the rates and
 * subscribes to the adapters. A full-screen request passes through nextPlatform, which picks the
 * item, and showInterstitial, which calls the adapter after a delay; the type's task remembers the
 * item meanwhile. onAdEvent later finds the item by adapter and ad type, and checks the task to
 * decide whether to quit or to substitute. Banner requests are kept in banner_, from which
 * nextAdBanner can repeat them after a failure.
 */
#include "ads/AdManager.h"

#include <chrono>
#include <cmath>
#include <exception>

#include "ads/AdEvent.h"
#include "ads/AdMangerEvent.h"
#include "ads/AdRandom.h"
#include "ads/AdShell.h"
#include "ads/IBanner.h"
#include "ads/IInterstitial.h"
#include "ads/IMorePage.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "runtime/Singletons.h"
#include "shell/base/Env.h"

namespace {

constexpr const char* kMopub = "mopub/interstitial";
constexpr const char* kBead = "bead/interstitial";
constexpr const char* kBeadOpt = "beadopt/interstitial";
constexpr const char* kBackFlip = "backflip/interstitial";
constexpr const char* kMiddleFlip = "middleflip/interstitial";
constexpr const char* kEvaluate = "evaluate/interstitial";
constexpr const char* kLocalNotif = "localnotif/interstitial";

std::int64_t epochMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Adapter failures stay at the edge: logged, never passed to the screens.
template <class F>
void guarded(const char* what, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        rt::log::warn(std::string("ads: ") + what + ": " + e.what());
    } catch (...) {
        rt::log::warn(std::string("ads: ") + what + ": unknown error");
    }
}

}  // namespace

// The local static makes the construction run once, at the first call; tests return this same
// object to its fresh state through resetForTest.
AdManager& AdManager::instance() {
    static AdManager* const one = rt::Singletons::made(new AdManager(), &AdManager::resetForTest);
    return *one;
}

// --- configuration ---

void AdManager::configPlatforms(ItemList items, bool autoCache) {
    // Lists and totals restart together, so configuring twice does not count an item's rate twice.
    totalBannerRate_ = totalInstialRate_ = totalMorePageRate_ = 0;
    bannerPlatforms_.clear();
    interstitialPlatforms_.clear();
    morePagePlatforms_.clear();
    platforms_ = std::move(items);
    autoCache_ = autoCache;

    for (const ItemPtr& item : platforms_) {
        if (!item || !item->platform) continue;
        IAdapter* adapter = item->platform;
        // The guard is per item: an adapter that throws ends its own set-up and the loop goes on.
        // Steps done before the throw stay, so an item already pushed remains in its list.
        guarded("configuration", [&] {
            if (!adapter->supportDevice()) return;
            // Read only here, so setTestingDevice has to be called before configPlatforms to reach
            // the adapters.
            if (!testingDeviceID.empty()) adapter->setTesting(testingDeviceID);

            auto* banner = dynamic_cast<IBanner*>(adapter);
            // One adapter may implement several interfaces; the item's name decides which list it
            // joins. "mopub/interstitial" contains "interstitial" but not "banner", so it skips
            // this block and enters the next.
            if (banner && AdItem::work(item->name, "banner") && banner->supportedBanner()) {
                if (!item->appKey.isNone()) banner->setBannerKeys(item->appKey, item->signKey);
                totalBannerRate_ += item->rate;
                bannerPlatforms_.push_back(item);
                // Opened last, so that the keys are set and the item can already be drawn if the
                // adapter sends an event while opening.
                openBanner(banner);
            }
            auto* inter = dynamic_cast<IInterstitial*>(adapter);
            if (inter && AdItem::work(item->name, "interstitial") && inter->supportedInterstitial()) {
                if (!item->appKey.isNone()) inter->setInterstitialKeys(item->appKey, item->signKey);
                totalInstialRate_ += item->rate;
                interstitialPlatforms_.push_back(item);
                openInterstitial(inter, item->type);
            }
            auto* more = dynamic_cast<IMorePage*>(adapter);
            // The name plays no part here: an item enters this list on the adapter's support
            // alone, even if it already joined another.
            if (more && more->supportedMoreApp()) {
                totalMorePageRate_ += item->rate;
                morePagePlatforms_.push_back(item);
            }
        });
    }
}

void AdManager::subscribe(IAdapter* adapter, const char* const (&types)[6]) {
    auto& mine = subscriptions_[adapter];
    for (const char* type : types) {
        // Items can share an adapter, and each opens it again. A second listener would run
        // onAdEvent twice per event, so that one failed banner added 2 to bannerFailTry.
        if (mine.count(type)) continue;
        mine[type] = adapter->addEventListener(type, [this, adapter](rt::Event& e) { onAdEvent(adapter, e); });
    }
}

void AdManager::unsubscribe(IAdapter* adapter, const char* const (&types)[6]) {
    auto it = subscriptions_.find(adapter);
    if (it == subscriptions_.end()) return;
    for (const char* type : types) {
        auto found = it->second.find(type);
        if (found == it->second.end()) continue;
        adapter->removeEventListener(found->second);
        it->second.erase(found);
    }
    // Drops the key of an adapter with no listener left, since resetForTest calls through the
    // adapter pointers kept here.
    if (it->second.empty()) subscriptions_.erase(it);
}

void AdManager::openInterstitial(IInterstitial* adapter, const std::string& adType) {
    if (!adapter) return;
    // Subscribes before opening, so that events sent during the open call are heard.
    subscribe(adapter, AdEvent::interstitialTypes);
    adapter->openInterstitial(adType);
}

void AdManager::openBanner(IBanner* adapter) {
    if (!adapter) return;
    subscribe(adapter, AdEvent::bannerTypes);
    adapter->openBanner();
}

void AdManager::closeInterstitial(IAdapter* adapter) { unsubscribe(adapter, AdEvent::interstitialTypes); }
void AdManager::closeBanner(IAdapter* adapter) { unsubscribe(adapter, AdEvent::bannerTypes); }

// --- choosing ---

AdManager::ItemPtr AdManager::pick(const std::string& name, const std::string& adType, bool registerTask) {
    // A hit with registerTask overwrites the type's task; a miss leaves the task as it was.
    ItemPtr item = findAdItemByName_AdType(name, adType);
    if (item && registerTask) reg_Task(adType, item);
    return item;
}

// EXIT, BACK and MIDDLE try fixed item names in order and use neither totalRate nor the entries of
// list, which just must not be null; the weighted draw is for BANNER alone.
AdManager::ItemPtr AdManager::nextPlatform(const std::string& adType, int totalRate, const ItemList* list) {
    if (!list) return nullptr;
    AdShell& shell = AdShell::instance();
    // One recorded failure is enough to pass this item over, until a "loaded" or "idle" status
    // clears the count. This is what moves a failed request on to the next name when onAdEvent
    // asks again.
    auto mopubReady = [&]() -> ItemPtr {
        ItemPtr m = findAdItemByName_AdType(kMopub, adType);
        if (m && m->failTry() == 0) {
            reg_Task(adType, m);
            return m;
        }
        return nullptr;
    };

    if (adType == AdItem::AD_TYPE_EXIT || adType == AdItem::AD_TYPE_BACK) {
        if (shell.useOpts && !opts.prefer.empty()) {
            // Cleared before the lookup, so the preference is used up even when no item matches
            // and the fixed order below takes over.
            shell.useOpts = false;
            if (ItemPtr p = pick(opts.prefer, adType, true)) return p;
        }
        if (adType == AdItem::AD_TYPE_EXIT) {
            if (ItemPtr p = pick(kBead, adType, true)) return p;
            return mopubReady();
        }
        // With mopub failed and no beadopt item for BACK, the backflip item answers; if that is
        // not configured either, the result is null.
        if (ItemPtr p = mopubReady()) return p;
        if (ItemPtr p = pick(kBeadOpt, adType, true)) return p;
        return pick(kBackFlip, adType, true);
    }

    if (adType == AdItem::AD_TYPE_MIDDLE) {
        if (shell.useOpts && opts.prefer == kLocalNotif) {
            shell.useOpts = false;
            double r = AdRandom::instance().next();
            bool accepted = hadShowEvaluate && hadShowEvaluate();
            // If the rate were 0.3, a draw of 0.2 would pick the preferred notice and 0.8 the
            // rating item, unless the rating was already accepted. The rating item is picked
            // without a task here; a miss falls through to the usual order.
            ItemPtr p =
                (r < Env::rateMidEval || accepted) ? pick(opts.prefer, adType, true) : pick(kEvaluate, adType, false);
            if (p) return p;
        } else if (shell.useOpts && opts.prefer == kBeadOpt) {
            return pick(kBeadOpt, adType, true);
        }
        if (ItemPtr p = mopubReady()) return p;
        return pick(kMiddleFlip, adType, true);
    }

    if (adType == AdItem::AD_TYPE_BANNER) {
        int draw = int(std::floor(AdRandom::instance().next() * totalRate));
        int sum = 0;
        for (const ItemPtr& item : *list) {
            if (!item || item->type != AdItem::AD_TYPE_BANNER) continue;
            sum += item->rate;
            if (draw <= sum) return item;
        }
        return nullptr;
    }
    return nullptr;
}

// --- full-screen ads ---

void AdManager::showInterstitialOrCache(const std::string& adType) {
    if (adType == AdItem::AD_TYPE_BACK) bBackflipShowing = true;
    // Another full-screen ad means the player is past the exit ad: its exit ends.
    if (adType != AdItem::AD_TYPE_EXIT && get_isTask(AdItem::AD_TYPE_EXIT)) {
        rm_Task(AdItem::AD_TYPE_EXIT);
        AdShell::instance().bDoingBeadExit = false;
    }
    ItemPtr item = nextPlatform(adType, totalInstialRate_, &interstitialPlatforms_);
    if (!item) return;
    rt::log::record("ads", rt::Record{{"event", "request"}, {"adtype", adType}, {"item", item->name}});
    // Needed for the rating item, which nextPlatform returns without a task; for the others it
    // renews the slot just filled.
    reg_Task(adType, item);
    // An item already loaded is not cached again. Otherwise the load starts now and has the show
    // delay as a head start.
    if (item->stat() != AdItem::AD_STAT_LOADED) docacheInterstitial(false, adType, item);
    showInterstitial(item);
}

bool AdManager::showExitInterstitial() {
    const std::string type = AdItem::AD_TYPE_EXIT;
    ItemPtr item = nextPlatform(type, totalInstialRate_, &interstitialPlatforms_);
    auto* inter = item ? dynamic_cast<IInterstitial*>(item->platform) : nullptr;
    bool shown = false;
    // shown stays false when the adapter throws, so an exception counts as no ad and the caller
    // can leave the app.
    if (inter) guarded("show", [&] { shown = inter->showInterstitialAtOnce(type); });
    if (!shown) {
        // nextPlatform registered the task when it chose the item. Left in place, it would let a
        // later dismiss event of that item quit the app.
        rm_Task(type);
        rt::log::record("ads", rt::Record{{"event", "noExitAd"}, {"item", item ? item->name : std::string()}});
        return false;
    }
    rt::log::record("ads", rt::Record{{"event", "request"}, {"adtype", type}, {"item", item->name}});
    reg_Task(type, item);
    if (!inter->managesOwnDisplay()) setBShowMeOnly(true);
    updateShowCount(item);
    return true;
}

void AdManager::docacheInterstitial(bool force, const std::string& adType, ItemPtr item) {
    // A null item also leads to a fresh choice, which may register a task as a side effect.
    if (force || !item) item = nextPlatform(adType, totalInstialRate_, &interstitialPlatforms_);
    if (!item) return;
    if (auto* inter = dynamic_cast<IInterstitial*>(item->platform))
        guarded("cache", [&] { inter->cacheInterstitial(adType); });
}

void AdManager::cacheInterstitial(const std::string& adType, const ItemPtr& item) {
    // The choice made for a null item stays inside docacheInterstitial, so in that case the ad is
    // cached and the next call returns without showing anything.
    docacheInterstitial(false, adType, item);
    showInterstitial(item);
}

void AdManager::showInterstitial(const ItemPtr& item) {
    if (!item) return;
    auto* inter = dynamic_cast<IInterstitial*>(item->platform);
    if (!inter) return;
    if (!inter->managesOwnDisplay()) setBShowMeOnly(true);
    // Copied so that the timer can notice a reset: scheduled at generation 0 and run at 1, it does
    // nothing. The lambda shares ownership of the item but holds the adapter as a raw pointer, so
    // the adapter has to outlive the delay.
    std::uint64_t generation = generation_;
    rt::setTimeout(
        [this, item, inter, generation] {
            if (generation != generation_) return;
            // The home screen's ad does not follow the player onto the next screen.
            if (item->type == AdItem::AD_TYPE_BACK && !AdShell::instance().onBackRequestScreen()) {
                rt::log::record("ads",
                                rt::Record{{"event", "dropped"}, {"adtype", item->type}, {"reason", "screen left"}});
                // The item is compared too, so a newer BACK request that put another item in the
                // slot keeps its task.
                if (get_isTask2(item->type, item)) rm_Task(item->type);
                // Takes back the exclusive display that was switched on before the delay; no ad
                // will be shown whose end could do it.
                if (!inter->managesOwnDisplay()) setBShowMeOnly(false);
                return;
            }
            guarded("show", [&] { inter->showInterstitial(item->type); });
            updateShowCount(item);
        },
        SHOW_DELAY_MS);
}

void AdManager::updateShowCount(const ItemPtr& item) {
    for (auto it = interstitialPlatforms_.begin(); it != interstitialPlatforms_.end(); ++it) {
        if ((*it)->platform != item->platform) continue;
        if ((*it)->maxShowCount > 0 && (*it)->showCount >= (*it)->maxShowCount) interstitialPlatforms_.erase(it);
        // Also required after the erase, which leaves the iterator invalid.
        break;
    }
    totalInstialRate_ = 0;
    for (const ItemPtr& i : interstitialPlatforms_) totalInstialRate_ += i->rate;
}

// --- exclusive display and banner ---

void AdManager::setBShowMeOnly(bool on) {
    bShowMeOnly_ = on;
    if (on) {
        // Clears the visible flag but keeps adSize and relationPosition, which the other branch
        // reads to bring the banner back.
        hideBanner();
        dispatchEvent(HIDE_WEB_VIEW);
    } else {
        showBanner(banner_.adSize, banner_.relationPosition);
        dispatchEvent(SHOW_WEB_VIEW);
    }
}

void AdManager::showBanner(int sizeCode, int position) {
    // A new request gets the full number of tries, whatever failed before it.
    bannerFailTry = 0;
    banner_.isBannerVisible = true;
    banner_.adSize = sizeCode;
    banner_.relationPosition = position;
    banner_.positionType = BannerState::RELATION;
    nextAdBanner();
}

void AdManager::showBannerAbsolute(int sizeCode, double x, double y) {
    bannerFailTry = 0;
    banner_.isBannerVisible = true;
    banner_.adSize = sizeCode;
    banner_.positionType = BannerState::ABS;
    // Cuts toward zero: 12.9 becomes 12 and -3.7 becomes -3. The values have to fit an int.
    banner_.x = int(std::trunc(x));
    banner_.y = int(std::trunc(y));
    nextAdBanner();
}

void AdManager::nextAdBanner() {
    // Without this check, a load failure arriving after hideBanner would put a banner back on the
    // screen.
    if (!banner_.isBannerVisible) return;
    ItemPtr item = nextPlatform(AdItem::AD_TYPE_BANNER, totalBannerRate_, &bannerPlatforms_);
    if (!item) return;
    auto* banner = dynamic_cast<IBanner*>(item->platform);
    if (!banner) return;
    guarded("banner", [&] {
        // Only a different adapter is hidden; the current one is simply shown again. If this hide
        // throws, the guard leaves the whole step and curBanner_ keeps its old value.
        if (curBanner_ && curBanner_ != banner) curBanner_->hideBanner();
        curBanner_ = banner;
        AdSize size = banner->getBannerSize(banner_.adSize);
        if (banner_.positionType == BannerState::ABS) banner->showBannerAbsolute(size, banner_.x, banner_.y);
        else banner->showBanner(size, banner_.relationPosition);
    });
}

void AdManager::hideBanner() {
    if (curBanner_) guarded("banner", [&] { curBanner_->hideBanner(); });
    // Outside the guard, so the banner counts as hidden even if the adapter throws. curBanner_
    // stays set, and a repeated hide reaches the adapter again.
    banner_.isBannerVisible = false;
}

// --- adapter events ---

void AdManager::onAdEvent(IAdapter* adapter, rt::Event& e) {
    const std::string& type = e.type();
    const std::string adType = AdEvent::adTypeOf(e);
    // Null when no item has both this adapter and this type. The item-specific steps are then
    // skipped, while the exclusive display still ends on a close and the generic event still goes
    // out.
    ItemPtr item = findAdItemByAdapter_AdType(adapter, adType);

    // Only the exit ad itself, tapped through, quits; another ad's dismiss is an ordinary end.
    const AdTask* exitTask = task(AdItem::AD_TYPE_EXIT);
    if (type == AdEvent::onInterstitialDismiss && exitTask && exitTask->isTask && item && exitTask->adItem == item) {
        rt::log::record("ads", rt::Record{{"event", "exitDismiss"}});
        AdShell::instance().endSessionAndQuit();
        // Leaves before the generic callback and the generic event, so neither sees the dismiss
        // that quits.
        return;
    }

    if (type == AdEvent::onInterstitialDismiss || type == AdEvent::onInterstitialClosed) {
        if (item) item->setStat(AdItem::AD_STAT_IDLE);
        rm_Task(adType);
        setBShowMeOnly(false);
        // Taken out before it runs, so that the callback can set a new cbs.generic for the next ad
        // without losing it. A moved-from std::function has an unspecified value, hence the
        // explicit null.
        std::function<void()> callback = std::move(cbs.generic);
        cbs.generic = nullptr;
        if (callback) guarded("callback", callback);
    } else if (type == AdEvent::onInterstitialFailedReceive) {
        if (item) item->setStat(AdItem::AD_STAT_FAILED);
        // A late failure of an item already replaced in the slot only updates its status; it does
        // not disturb the request now under way.
        if (item && get_isTask2(adType, item)) {
            // The failure has to be recorded first: a failed mopub then has failTry 1 and BACK
            // moves on to beadopt. With no substitute, the same item is asked again.
            ItemPtr substitute = nextPlatform(adType, totalInstialRate_, &interstitialPlatforms_);
            ItemPtr next = substitute ? substitute : item;
            if (substitute) {
                rm_Task(adType);
                reg_Task(adType, substitute);
            }
            rt::log::record("ads", rt::Record{{"event", "substitute"}, {"adtype", adType}, {"item", next->name}});
            docacheInterstitial(false, adType, next);
            showInterstitial(next);
        }
    } else if (type == AdEvent::onBannerFailedReceive) {
        if (item) item->setStat(AdItem::AD_STAT_FAILED);
        ++bannerFailTry;
        // Failures 1 to 4 draw again and the fifth stops; a received banner or a new show request
        // sets the count back to 0.
        if (bannerFailTry < MAX_BANNER_FAIL_TRY) nextAdBanner();
    } else if (type == AdEvent::onInterstitialReceive) {
        if (item) item->setStat(AdItem::AD_STAT_LOADED);
    } else if (type == AdEvent::onBannerReceive) {
        if (item) item->setStat(AdItem::AD_STAT_LOADED);
        bannerFailTry = 0;
    }

    // Sent last, so listeners see the item states and tasks as this event has left them.
    AdMangerEvent generic(type, e.data, adapter);
    dispatchEvent(generic);
}

// --- ad tasks ---

void AdManager::reg_Task(const std::string& adType, const ItemPtr& item) {
    auto it = tasks_.find(adType);
    if (it == tasks_.end()) return;
    it->second.isTask = true;
    // Replaces the item of a task still running, so later events of the earlier item no longer
    // pass get_isTask2.
    it->second.adItem = item;
    it->second.stat = AD_TASK_STAT_WAITING;
    it->second.time = epochMs();
}

// The item argument is ignored. Only the flag is cleared: the item, stat and time stay readable
// until the next registration.
void AdManager::rm_Task(const std::string& adType, const ItemPtr&) {
    auto it = tasks_.find(adType);
    if (it != tasks_.end()) it->second.isTask = false;
}

bool AdManager::get_isTask(const std::string& adType) const {
    const AdTask* t = task(adType);
    return t && t->isTask;
}

bool AdManager::get_isTask2(const std::string& adType, const ItemPtr& item) const {
    const AdTask* t = task(adType);
    return t && t->isTask && item && t->adItem == item;
}

// A slot not yet used gives "waiting"; a type without a slot gives an empty text.
std::string AdManager::get_stat(const std::string& adType) const {
    const AdTask* t = task(adType);
    return t ? t->stat : std::string();
}

std::int64_t AdManager::get_time(const std::string& adType) const {
    const AdTask* t = task(adType);
    return t ? t->time : 0;
}

void AdManager::set_stat(const std::string& adType, const ItemPtr& item, const std::string& stat) {
    auto it = tasks_.find(adType);
    // isTask is not checked, so the stat of a removed task can still be set while its item
    // matches.
    if (it != tasks_.end() && item && it->second.adItem == item) it->second.stat = stat;
}

std::string AdManager::get_adType() const {
    for (const char* t : {AdItem::AD_TYPE_BACK, AdItem::AD_TYPE_EXIT, AdItem::AD_TYPE_MIDDLE})
        if (get_isTask(t)) return t;
    return {};
}

// The pointer stays valid, since slots are never added or erased after construction, but its
// contents change with each registration.
const AdManager::AdTask* AdManager::task(const std::string& adType) const {
    auto it = tasks_.find(adType);
    return it == tasks_.end() ? nullptr : &it->second;
}

// --- lookups, options, more-apps page, disposal ---

AdManager::ItemPtr AdManager::findAdItemByName_AdType(const std::string& name, const std::string& adType) const {
    for (const ItemPtr& item : platforms_)
        if (item && item->name == name && item->type == adType) return item;
    return nullptr;
}

AdManager::ItemPtr AdManager::findAdItemByAdapter_AdType(const IAdapter* adapter, const std::string& adType) const {
    // The type keeps apart several items on one adapter; if two share both, the first configured
    // receives the status changes.
    for (const ItemPtr& item : platforms_)
        if (item && item->platform == adapter && item->type == adType) return item;
    return nullptr;
}

void AdManager::reset_opts() {
    opts.rule = "default";
    // An empty preference makes EXIT and BACK go straight to their fixed order, even while the
    // shell's useOpts is set.
    opts.prefer.clear();
}

void AdManager::cacheMoreApp() {
    if (morePagePlatforms_.empty()) return;
    // The two methods below work on the page chosen here, so without an earlier call one answers
    // false and the other does nothing.
    curMorePage_ = dynamic_cast<IMorePage*>(morePagePlatforms_.front()->platform);
    if (curMorePage_) guarded("more apps", [&] { curMorePage_->cacheMoreApp(); });
}

bool AdManager::isMoreAppReady() {
    bool ready = false;
    if (curMorePage_) guarded("more apps", [&] { ready = curMorePage_->isMoreAppReady(); });
    return ready;
}

void AdManager::showMoreApp() {
    if (curMorePage_) guarded("more apps", [&] { curMorePage_->showMoreApp(); });
}

void AdManager::dispose() {
    if (platforms_.empty()) return;
    for (const ItemPtr& item : platforms_) {
        if (!item || !item->platform) continue;
        IAdapter* adapter = item->platform;
        // Unsubscribes before the adapter's dispose, so that events it sends while closing no
        // longer reach onAdEvent.
        if (dynamic_cast<IInterstitial*>(adapter)) closeInterstitial(adapter);
        if (dynamic_cast<IBanner*>(adapter)) closeBanner(adapter);
        guarded("dispose", [&] { adapter->dispose(); });
    }
    platforms_.clear();
    bannerPlatforms_.clear();
    interstitialPlatforms_.clear();
    morePagePlatforms_.clear();
}

void AdManager::resetForTest() {
    // Walks the subscriptions rather than the items, which also covers adapters that a later
    // configuration left out.
    for (auto& [adapter, types] : subscriptions_)
        for (auto& [type, id] : types) adapter->removeEventListener(id);
    subscriptions_.clear();
    platforms_.clear();
    bannerPlatforms_.clear();
    interstitialPlatforms_.clear();
    morePagePlatforms_.clear();
    totalBannerRate_ = totalInstialRate_ = totalMorePageRate_ = 0;
    autoCache_ = false;
    curBanner_ = nullptr;
    curMorePage_ = nullptr;
    banner_ = BannerState{};
    // Slots are reset in place: reg_Task ignores a type without a slot, so clearing the map would
    // switch tasks off for good.
    for (auto& [type, t] : tasks_) t = AdTask{};
    bShowMeOnly_ = false;
    bBackflipShowing = false;
    bannerFailTry = 0;
    opts = Opts{};
    cbs = Callbacks{};
    testingDeviceID.clear();
    hadShowEvaluate = nullptr;
    for (const char* type : {AdMangerEvent::GENERIC, HIDE_WEB_VIEW, SHOW_WEB_VIEW}) removeEventListeners(type);
    ++generation_;
}
