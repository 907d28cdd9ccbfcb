/*
 * Connects the banner and full-screen shells of MoPub to the ad events of this program. Calls go
 * down to the shells, which own the ads; bridge events come back through onAdHandler, which
 * translates them, plans the next load and shows an ad that was asked for too early. For a
 * full-screen type, waitShow_ remembers such a request, timerAr_ limits the load time and
 * adListeners_ holds the ad listened to. openBanner and openInterstitial must have run for events
 * to arrive.
 */
#include "ads/MoPubAdapter.h"

#include <algorithm>

#include "ads/AdEvent.h"
#include "ads/AdItem.h"
#include "ads/MoPubBannerShell.h"
#include "ads/MoPubInterstitialShell.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "runtime/MoPub.h"
#include "runtime/Singletons.h"

namespace {

bool constructing = false;

// The types that get a load timer and are matched in onAdHandler. The banner is absent because its
// events come from its shell.
const char* const kFullScreenTypes[] = {AdItem::AD_TYPE_BACK, AdItem::AD_TYPE_MIDDLE, AdItem::AD_TYPE_EXIT};
const char* const kBridgeEvents[] = {rt::mopub::LOADED, rt::mopub::LOAD_FAILED, rt::mopub::CLICKED, rt::mopub::CLOSED,
                                     rt::mopub::EXPIRED};

}  // namespace

MoPubAdapter& MoPubAdapter::instance() {
    static MoPubAdapter* const one = [] {
        // The shells own the ads this adapter listens to: made first, they are reset after it.
        MoPubBannerShell::instance();
        MoPubInterstitialShell::instance();
        constructing = true;
        auto* a = new MoPubAdapter();
        constructing = false;
        return rt::Singletons::made(a, &MoPubAdapter::resetForTest);
    }();
    return *one;
}

MoPubAdapter::MoPubAdapter() {
    // Only a warning: an adapter built directly is still set up in full.
    if (!constructing) rt::log::warn("MoPubAdapter: use MoPubAdapter::instance()");
    for (const char* t : {AdItem::AD_TYPE_BANNER, AdItem::AD_TYPE_BACK, AdItem::AD_TYPE_MIDDLE, AdItem::AD_TYPE_EXIT})
        waitShow_[t] = false;
    for (const char* t : kFullScreenTypes) {
        // One shot per type, created stopped; restartLoadTimeout sets it going.
        auto timer = std::make_unique<rt::Timer>(LoadTimeoutTime, 1);
        std::string type = t;
        // The type is captured as its own string, so the handler does not depend on the loop
        // variable.
        timer->addEventListener(rt::ev::TIMER, [this, type](rt::Event&) { onTimeout(type); });
        timerAr_[t] = std::move(timer);
    }
}

MoPubAdapter::~MoPubAdapter() = default;

// --- banner ---

void MoPubAdapter::setBannerKeys(const rt::Value& keys, const std::string&) {
    MoPubBannerShell::instance().setAdUnitId(keys);
}

void MoPubAdapter::openBanner() {
    MoPubBannerShell& shell = MoPubBannerShell::instance();
    // The banner lives for the run: a second opening only loads it again.
    if (!shell.mopubBanner()) shell.createBanner();
    shell.loadBanner();
    // Listeners are added once only, otherwise one banner event would be reported several times.
    if (!bannerListeners_.empty()) return;
    for (const char* type : kBridgeEvents)
        bannerListeners_.push_back(shell.addEventListener(type, [this](rt::Event& e) { onAdHandler(e); }));
}

std::pair<int, int> MoPubAdapter::bannerPlace(int position) {
    // Positions count row by row through a 3 x 3 grid. Position 6 gives p = 5, so x is xs[2], the
    // far edge, and y is ys[1], the centre. Values outside 1 to 9 go to the nearest end: 0 acts as
    // 1 and 12 as 9.
    int p = std::clamp(position, 1, 9) - 1;
    static const int xs[] = {0, MoPubBannerShell::CENTER, MoPubBannerShell::FAR_EDGE};
    static const int ys[] = {0, MoPubBannerShell::CENTER, MoPubBannerShell::FAR_EDGE};
    return {xs[p % 3], ys[p / 3]};
}

void MoPubAdapter::showBanner(const AdSize&, int position) {
    auto [x, y] = bannerPlace(position);
    MoPubBannerShell& shell = MoPubBannerShell::instance();
    // Moved before it is shown, so that it does not first appear at its old place.
    shell.moveBanner(x, y);
    shell.showBanner();
}

void MoPubAdapter::showBannerAbsolute(const AdSize&, int x, int y) {
    MoPubBannerShell& shell = MoPubBannerShell::instance();
    shell.moveBanner(x, y);
    shell.showBanner();
}

// The listeners stay in place; only cleanBanner takes them off and releases the banner.
void MoPubAdapter::hideBanner() { MoPubBannerShell::instance().removeBanner(); }

AdSize MoPubAdapter::getBannerSize(int) {
    rt::MoPubBanner* b = MoPubBannerShell::instance().mopubBanner();
    // Without a banner the caller gets a default AdSize.
    if (!b) return {};
    return AdSize{int(b->creativeWidth()), int(b->creativeHeight())};
}

// --- full-screen ads ---

void MoPubAdapter::setInterstitialKeys(const rt::Value& keys, const std::string&) {
    MoPubInterstitialShell& shell = MoPubInterstitialShell::instance();
    shell.setAdUnitId(keys);
    // Done ahead for the three types, because openInterstitial does nothing when the shell has no
    // ad for a type.
    for (const char* t : kFullScreenTypes) shell.createInterstitial(t);
}

void MoPubAdapter::openInterstitial(const std::string& adType) {
    rt::MoPubInterstitial* ad = MoPubInterstitialShell::instance().get_mopubInterstitial(adType);
    if (!ad) return;
    auto& entry = adListeners_[adType];
    // The same ad already has its listeners; adding them again would double its events.
    if (entry.first == ad) return;
    // The shell now holds another ad for this type, so the listeners move over. The earlier ad is
    // reached through a plain pointer and must still exist at this point.
    if (entry.first)
        for (rt::ListenerId id : entry.second) entry.first->removeEventListener(id);
    entry.first = ad;
    entry.second.clear();
    for (const char* type : kBridgeEvents)
        entry.second.push_back(ad->addEventListener(type, [this](rt::Event& e) { onAdHandler(e); }));
}

void MoPubAdapter::cacheInterstitial(const std::string& adType) {
    MoPubInterstitialShell& shell = MoPubInterstitialShell::instance();
    // Adds no listeners: unless openInterstitial has run for this ad, its load is not reported
    // here.
    shell.createInterstitial(adType);
    shell.loadInterstitial(adType);
}

void MoPubAdapter::showInterstitial(const std::string& adType) {
    // Set before the ready test, so that a request made too early is kept: when LOADED arrives,
    // onAdHandler sees the mark and calls this method again. A failed load or a time-out clears
    // it.
    waitShow_[adType] = true;
    if (waitShow_[adType] && MoPubInterstitialShell::instance().get_ready(adType)) {
        // Cleared before the show, so that a later LOADED does not bring up a second ad for one
        // request. A show that throws is only logged and not tried again.
        waitShow_[adType] = false;
        try {
            MoPubInterstitialShell::instance().showInterstitial(adType);
        } catch (const std::exception& e) {
            rt::log::warn(std::string("MoPubAdapter: show failed: ") + e.what());
        }
    }
}

bool MoPubAdapter::isInterstitialReady(const std::string& adType) {
    return MoPubInterstitialShell::instance().get_ready(adType);
}

bool MoPubAdapter::waitShow(const std::string& adType) const {
    // Looked up with find, as operator[] would insert an entry and cannot be used in a const
    // method. An unknown type counts as not waiting.
    auto it = waitShow_.find(adType);
    return it != waitShow_.end() && it->second;
}

// --- events ---

void MoPubAdapter::dispatchAd(const char* type, const std::string& adType, const char* cause) {
    AdEvent e(type, adType);
    // Set only for a time-out, which lets listeners tell it from a failure that the network
    // reported.
    if (cause) e.data["cause"] = cause;
    dispatchEvent(e);
}

void MoPubAdapter::onAdHandler(rt::Event& e) {
    const std::string& type = e.type();
    // The target decides the kind of ad: banner events come from the shell, full-screen ones from
    // the ad itself.
    if (e.target() == &MoPubBannerShell::instance()) {
        // A click is passed on as a dismissal. An expired banner maps to null and dispatches
        // nothing.
        const char* out = type == rt::mopub::LOADED        ? AdEvent::onBannerReceive
                          : type == rt::mopub::LOAD_FAILED ? AdEvent::onBannerFailedReceive
                          : type == rt::mopub::CLICKED     ? AdEvent::onBannerDismiss
                          : type == rt::mopub::CLOSED      ? AdEvent::onBannerClosed
                                                           : nullptr;
        if (out) dispatchAd(out, AdItem::AD_TYPE_BANNER);
        return;
    }

    std::string adType;
    MoPubInterstitialShell& shell = MoPubInterstitialShell::instance();
    for (const char* t : kFullScreenTypes)
        if (e.target() && e.target() == shell.get_mopubInterstitial(t)) adType = t;
    // The target is compared with the ads the shell holds now, so an event from a replaced ad
    // matches no type and ends here.
    if (adType.empty()) return;

    // Any event of the ad ends the wait for its load, so onTimeout cannot report a failure after
    // it.
    stopTimeout(adType);
    // The pause before the next load depends on the outcome: loaded, closed and failed have an
    // interval of their own.
    if (type == rt::mopub::LOADED) scheduleLoad(adType, MoPubInterstitialShell::cacheIntervalSpecial);
    else if (type == rt::mopub::CLOSED) scheduleLoad(adType, MoPubInterstitialShell::cacheIntervalNormal);
    else if (type == rt::mopub::LOAD_FAILED) scheduleLoad(adType, MoPubInterstitialShell::cacheIntervalError);

    if (type == rt::mopub::LOADED) {
        dispatchAd(AdEvent::onInterstitialReceive, adType);
        // Tested after the receive event on purpose: if a listener has already shown the ad, the
        // mark is cleared and it is not shown twice.
        if (waitShow(adType)) showInterstitial(adType);
    } else if (type == rt::mopub::LOAD_FAILED) {
        waitShow_[adType] = false;
        dispatchAd(AdEvent::onInterstitialFailedReceive, adType);
    } else if (type == rt::mopub::CLICKED) {
        waitShow_[adType] = false;
        dispatchAd(AdEvent::onInterstitialDismiss, adType);
    } else if (type == rt::mopub::CLOSED) {
        waitShow_[adType] = false;
        dispatchAd(AdEvent::onInterstitialClosed, adType);
    }
}

void MoPubAdapter::restartLoadTimeout(const std::string& adType) {
    auto it = timerAr_.find(adType);
    if (it == timerAr_.end()) return;
    // The timer fires once, so it has to be reset before it can run again; this also gives a
    // running one its full time back. Types without a timer, such as the banner, are ignored.
    it->second->reset();
    it->second->start();
}

void MoPubAdapter::stopTimeout(const std::string& adType) {
    auto it = timerAr_.find(adType);
    if (it != timerAr_.end()) it->second->reset();
}

void MoPubAdapter::onTimeout(const std::string& adType) {
    stopTimeout(adType);
    // If the ad loads after all, it is still reported as received but does not come up by itself.
    waitShow_[adType] = false;
    rt::log::record("ads", rt::Record{{"event", "timeout"}, {"network", "mopub"}, {"adtype", adType}});
    dispatchAd(AdEvent::onInterstitialFailedReceive, adType, "timeout");
    scheduleLoad(adType, MoPubInterstitialShell::cacheIntervalError);
}

// One-shot and never cancelled: a reload that finds the ad ready does nothing.
void MoPubAdapter::scheduleLoad(const std::string& adType, double ms) {
    std::uint64_t generation = generation_;
    rt::setTimeout(
        [this, adType, generation] {
            // Makes loads planned before resetForTest harmless: one planned at generation 0 does
            // nothing once the counter is 1.
            if (generation == generation_) MoPubInterstitialShell::instance().loadInterstitial(adType);
        },
        ms);
}

// --- disposal ---

void MoPubAdapter::cleanBanner() {
    MoPubBannerShell& shell = MoPubBannerShell::instance();
    for (rt::ListenerId id : bannerListeners_) shell.removeEventListener(id);
    // The empty list is what lets the next openBanner add its listeners again.
    bannerListeners_.clear();
    shell.releaseBanner();
}

void MoPubAdapter::cleanInterstitial() {
    for (auto& [type, entry] : adListeners_)
        if (entry.first)
            for (rt::ListenerId id : entry.second) entry.first->removeEventListener(id);
    // The ads stay with their shell. Without the entries, openInterstitial can attach to the same
    // ad again.
    adListeners_.clear();
}

void MoPubAdapter::dispose() {
    // Load timers, waiting marks and planned reloads are left running; resetForTest deals with
    // those as well.
    cleanBanner();
    cleanInterstitial();
}

void MoPubAdapter::resetForTest() {
    // Comes before the shells are reset, because removing the listeners still goes through the ads
    // they own.
    dispose();
    for (auto& [type, timer] : timerAr_) timer->reset();
    for (auto& [type, on] : waitShow_) on = false;
    ++generation_;
    MoPubBannerShell::instance().resetForTest();
    MoPubInterstitialShell::instance().resetForTest();
}
