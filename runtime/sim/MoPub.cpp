/*
 * Simulates MoPub's banner and full-screen ad with timers and display objects. A load waits out
 * the configured delay and then reports success or failure; showing draws the creative on the
 * current stage. A tap sends the app to the background for a while, and the app's ACTIVATE event
 * is what ends the visit and leads to the CLOSED report. Events are logged at once but dispatched
 * on a later loop step, and then only if the ad object still exists. Two file-level pointers name
 * the banner and the full-screen ad on show, for scripts and tests.
 */
#include "runtime/sim/MoPub.h"

#include "runtime/AppLife.h"
#include "runtime/Device.h"
#include "runtime/Log.h"
#include "runtime/Stage.h"
#include "runtime/sim/AdPanels.h"
#include "runtime/sim/SimAds.h"

namespace rt {
namespace {

// How long a tap on an ad keeps the player away (on the advertiser's page) before the app
// is in front again.
constexpr double kAwayMs = 1500;
constexpr std::uint32_t kBadge = 0x3FA7D6;

// Not owning: each ad clears its pointer when it leaves the screen and in its destructor, so
// neither outlives its object.
SimMoPubBanner* shownBanner = nullptr;
SimMoPubInterstitial* shownInterstitial = nullptr;

void logNative(const std::string& object, const std::string& call, const std::string& unit) {
    log::record("ads.native", Record{{"network", "mopub"}, {"object", object}, {"call", call}, {"unit", unit}});
}

// Positions and sizes come in screen pixels, while the stage draws in design units: on a screen
// 640 pixels wide, 320 becomes half the design width.
double pxToDesignX(double px) { return px * Stage::kDesignWidth / double(device::profile().screenW); }
double pxToDesignY(double px) { return px * Stage::kDesignHeight / double(device::profile().screenH); }

// Dispatches on a later loop step, unless the object is gone by then.
void later(EventDispatcher* target, const std::shared_ptr<char>& alive, const char* type) {
    // The token expires with the object that owns it, so the raw target is touched only while it
    // exists.
    std::weak_ptr<char> weak = alive;
    setTimeout(
        [target, weak, type] {
            if (weak.expired()) return;
            target->dispatchEvent(type);
        },
        0);
}

// The player leaves for the advertiser's page and comes back a little later.
void awayAndBack() {
    AppLife::instance().deactivate();
    // Bound to no ad object, so the app comes back even if the banner is destroyed in the
    // meantime.
    setTimeout([] { AppLife::instance().activate(); }, kAwayMs);
}

}  // namespace

// --- banner ---

SimMoPubBanner::SimMoPubBanner(std::string adUnitId, Size size) : adUnitId_(std::move(adUnitId)), size_(size) {
    double dp = size == Size::Leaderboard ? 728 : 320;
    double dpH = size == Size::Leaderboard ? 90 : 50;
    // 160 dpi is the density at which one dp is one pixel: at 320 dpi a 320 by 50 banner becomes
    // 640 by 100 pixels.
    double density = device::profile().dpi / 160.0;
    nominalW_ = w_ = dp * density;
    nominalH_ = h_ = dpH * density;
    ListenOptions o;
    o.owner = alive_;
    activateListener_ = AppLife::instance().addEventListener(
        ev::ACTIVATE,
        [this](Event&) {
            // Only the return from a tap counts as closing; other activations of the app report
            // nothing.
            if (!clickedAway_) return;
            clickedAway_ = false;
            report(mopub::CLOSED);
        },
        o);
    logNative("banner", "create", adUnitId_);
}

SimMoPubBanner::~SimMoPubBanner() {
    // The listener and both timers capture this, so they are cancelled before the members go.
    AppLife::instance().removeEventListener(activateListener_);
    clearTimeout(loadTimer_);
    clearTimeout(refreshTimer_);
    if (shownBanner == this) shownBanner = nullptr;
    if (view_ && view_->parent()) view_->parent()->removeChild(view_.get());
}

void SimMoPubBanner::report(const char* type) {
    log::record("ads.native", Record{{"network", "mopub"}, {"object", "banner"}, {"event", type}});
    later(this, alive_, type);
}

void SimMoPubBanner::load() {
    if (loading_) return;
    loading_ = true;
    logNative("banner", "load", adUnitId_);
    sim::SimAds& sim = sim::SimAds::instance();
    // With answers off, loading_ stays true: the load never ends, further loads return at once and
    // no refresh is scheduled.
    if (!sim.mopub.answer) return;
    loadTimer_ = setTimeout(
        [this] {
            loadTimer_ = 0;
            loading_ = false;
            // A failed refresh leaves loaded_ as it was, so a creative already on show stays
            // there.
            if (sim::SimAds::instance().loadFails(sim::SimAds::instance().mopub)) {
                report(mopub::LOAD_FAILED);
            } else {
                loaded_ = true;
                redraw();
                report(mopub::LOADED);
            }
            // Runs after a failure too, so a banner on the screen keeps trying.
            scheduleRefresh();
        },
        sim.mopub.loadDelayMs);
}

void SimMoPubBanner::scheduleRefresh() {
    // Keeps at most one refresh timer, and none during a load, because the end of the load calls
    // this again.
    if (!autoRefresh_ || !onScreen_ || refreshTimer_ || loading_) return;
    refreshTimer_ = setTimeout(
        [this] {
            refreshTimer_ = 0;
            // Checked again because the state may have changed during the wait; load() then
            // schedules the next round when it ends.
            if (autoRefresh_ && onScreen_) load();
        },
        kRefreshMs);
}

void SimMoPubBanner::show() {
    onScreen_ = true;
    logNative("banner", "show", adUnitId_);
    // Draws nothing until a creative has loaded; the end of the load redraws.
    redraw();
    scheduleRefresh();
}

void SimMoPubBanner::remove() {
    onScreen_ = false;
    logNative("banner", "remove", adUnitId_);
    // Only the refresh stops. A load under way goes on and loaded_ is kept, so a later show() can
    // draw the creative at once.
    clearTimeout(refreshTimer_);
    refreshTimer_ = 0;
    redraw();
}

void SimMoPubBanner::setX(double v) {
    x_ = v;
    redraw();
}
void SimMoPubBanner::setY(double v) {
    y_ = v;
    redraw();
}
void SimMoPubBanner::setWidth(double v) {
    w_ = v;
    redraw();
}
void SimMoPubBanner::setHeight(double v) {
    h_ = v;
    redraw();
}

void SimMoPubBanner::setAutoRefresh(bool on) {
    autoRefresh_ = on;
    if (!on) {
        clearTimeout(refreshTimer_);
        refreshTimer_ = 0;
    } else {
        scheduleRefresh();
    }
}

// A framed strip with the network's badge across the banner's place.
void SimMoPubBanner::redraw() {
    // Both conditions are needed for anything to be visible; losing either one takes the strip
    // down and clears shownBanner.
    if (!(onScreen_ && loaded_)) {
        if (shownBanner == this) shownBanner = nullptr;
        if (view_ && view_->parent()) view_->parent()->removeChild(view_.get());
        return;
    }
    double w = pxToDesignX(w_), h = pxToDesignY(h_);
    auto strip = std::make_shared<Sprite>();
    strip->setName("mopubBanner");
    strip->setPosition(pxToDesignX(x_), pxToDesignY(y_));
    strip->graphics().lineStyle(1.5, 0x24324A);
    strip->graphics().beginFill(0xFFFFFF);
    strip->graphics().drawRect(0, 0, w, h);
    strip->graphics().endFill();
    strip->graphics().lineStyle(0);
    strip->graphics().beginFill(kBadge);
    strip->graphics().drawRoundRect(4, (h - 16) / 2, 50, 16, 16);
    strip->graphics().endFill();
    auto tag = sim::panels::label("MoPub", 10, true, 0xFFFFFF, 50);
    tag->setPosition(4, (h - tag->height()) / 2);
    strip->addChild(tag);
    // The 88 is the 58 to the left of the text, taken by the badge, plus the 30 kept on the right
    // for the AD tag.
    auto text = sim::panels::label("Banner ad", 11, true, 0x24324A, w - 88);
    text->setPosition(58, (h - text->height()) / 2);
    strip->addChild(text);
    auto ad = sim::panels::label("AD", 9, true, 0x8A8F99, 26);
    ad->setPosition(w - 30, 2);
    strip->addChild(ad);
    strip->setButtonMode(true);
    strip->addEventListener(
        ev::CLICK, [this](Event&) { tap(); }, strip->lifetime());
    // Every change of place or size builds a fresh strip, so the old one has to leave the stage
    // before the new one takes its place.
    if (view_ && view_->parent()) view_->parent()->removeChild(view_.get());
    view_ = strip;
    sim::panels::putOnTop(view_, true);
    shownBanner = this;
}

bool SimMoPubBanner::tap() {
    if (!(onScreen_ && loaded_)) return false;
    report(mopub::CLICKED);
    // Marks the next activation as the return from this tap. The app sees CLICKED first, and
    // CLOSED after it is active again about 1.5 seconds later.
    clickedAway_ = true;
    awayAndBack();
    return true;
}

SimMoPubBanner* SimMoPubBanner::shown() { return shownBanner; }

// --- full-screen ad ---

SimMoPubInterstitial::SimMoPubInterstitial(std::string adUnitId) : adUnitId_(std::move(adUnitId)) {
    ListenOptions o;
    o.owner = alive_;
    activateListener_ = AppLife::instance().addEventListener(
        ev::ACTIVATE,
        [this](Event&) {
            // The usual end of an ad: close() and a tap both bring the app to the front, and this
            // listener then takes the ad down and reports CLOSED once.
            if (!up_) return;
            takeDown();
            report(mopub::CLOSED);
        },
        o);
    logNative("interstitial", "create", adUnitId_);
}

SimMoPubInterstitial::~SimMoPubInterstitial() {
    AppLife::instance().removeEventListener(activateListener_);
    clearTimeout(loadTimer_);
    if (shownInterstitial == this) shownInterstitial = nullptr;
    if (view_ && view_->parent()) view_->parent()->removeChild(view_.get());
}

void SimMoPubInterstitial::report(const char* type) {
    log::record("ads.native",
                Record{{"network", "mopub"}, {"object", "interstitial"}, {"unit", adUnitId_}, {"event", type}});
    later(this, alive_, type);
}

void SimMoPubInterstitial::load() {
    // One loaded ad is held at a time; it must be shown before another can be loaded.
    if (loading_ || ready_) return;
    loading_ = true;
    logNative("interstitial", "load", adUnitId_);
    sim::SimAds& sim = sim::SimAds::instance();
    if (!sim.mopub.answer) return;
    loadTimer_ = setTimeout(
        [this] {
            loadTimer_ = 0;
            loading_ = false;
            if (sim::SimAds::instance().loadFails(sim::SimAds::instance().mopub)) {
                report(mopub::LOAD_FAILED);
            } else {
                ready_ = true;
                report(mopub::LOADED);
            }
        },
        sim.mopub.loadDelayMs);
}

// A dimmed screen with a card, the network's badge and a close button.
bool SimMoPubInterstitial::show() {
    if (!ready_ || up_) return false;
    // Each load pays for one showing, and clearing the flag here lets the app load the next ad
    // while this one is up.
    ready_ = false;
    up_ = true;
    logNative("interstitial", "show", adUnitId_);
    auto layer = sim::panels::dimmedLayer("mopubInterstitial", 0.6);
    auto c = sim::panels::card("mopubInterstitialAd", "MoPub", kBadge, 30, 70, 260, 340);
    auto title = sim::panels::label("MoPub full-screen ad", 18, true, 0x24324A, 240);
    title->setPosition(10, 120);
    c->addChild(title);
    auto note = sim::panels::label("Tap to visit the advertiser", 13, false, 0x24324A, 240);
    note->setPosition(10, 160);
    c->addChild(note);
    c->setButtonMode(true);
    c->addEventListener(
        ev::CLICK, [this](Event&) { tap(); }, c->lifetime());
    c->addChild(sim::panels::button("mopubInterstitialClose", "Close", 0x24324A, 75, 280, 110, [this] { close(); }));
    layer->addChild(c);
    view_ = layer;
    sim::panels::putOnTop(view_);
    sim::panels::takeBackKey(view_, [this] { close(); });
    // Set before the app is deactivated, so listeners for that event already find the ad on show.
    shownInterstitial = this;
    // The ad runs in front of the app, which goes to the background meanwhile.
    AppLife::instance().deactivate();
    return true;
}

void SimMoPubInterstitial::takeDown() {
    up_ = false;
    if (shownInterstitial == this) shownInterstitial = nullptr;
    // The view may already be null after a tap, which the panel helper accepts.
    sim::panels::takeDown(view_);
    view_.reset();
}

bool SimMoPubInterstitial::tap() {
    // A null view with up_ still set means the player is already on the advertiser's page, so a
    // second tap does nothing.
    if (!up_ || !view_) return false;
    report(mopub::CLICKED);
    sim::panels::takeDown(view_);
    // The picture goes at once, but up_ stays true until the app is active again; that is what
    // makes the activation listener report CLOSED.
    view_.reset();
    std::weak_ptr<char> weak = alive_;
    setTimeout(
        [this, weak] {
            // The app may destroy the ad during the 1.5 seconds.
            if (weak.expired()) return;
            if (!AppLife::instance().active()) {
                AppLife::instance().activate();
            } else if (up_) {
                takeDown();
                report(mopub::CLOSED);
            }
        },
        kAwayMs);
    return true;
}

bool SimMoPubInterstitial::close() {
    if (!up_) return false;
    logNative("interstitial", "close", adUnitId_);
    // An app already in front gets no new activation, so the ad is closed directly; otherwise
    // activating the app lets the listener do it.
    if (AppLife::instance().active()) {
        takeDown();
        report(mopub::CLOSED);
    } else {
        AppLife::instance().activate();
    }
    return true;
}

SimMoPubInterstitial* SimMoPubInterstitial::shown() { return shownInterstitial; }

}  // namespace rt
