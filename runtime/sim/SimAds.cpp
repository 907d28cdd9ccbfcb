/*
 * Runs the simulated ad networks from one set of settings: delay, failure and whether a network
 * answers at all. install() hands MoPub's factories and the native halves of Bead and GameFeat to
 * the runtime; the app then calls the halves by function name and hears back through status
 * events. Each Bead or GameFeat overlay on show is kept with the closures that answer it, so a
 * button, the back key and a script command all run the same code. reset() moves the epoch on,
 * which makes pending Bead and GameFeat loads do nothing when their timers fire.
 */
#include "runtime/sim/SimAds.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "runtime/AppLife.h"
#include "runtime/Harness.h"
#include "runtime/Host.h"
#include "runtime/Script.h"
#include "runtime/sim/SimOptions.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "runtime/NativeExtension.h"
#include "runtime/NetworkInfo.h"
#include "runtime/Singletons.h"
#include "runtime/sim/AdPanels.h"
#include "runtime/sim/MoPub.h"

namespace rt::sim {
namespace {

constexpr const char* kBeadId = "beadext";
constexpr const char* kGameFeatId = "GAMEFEATExtension";
constexpr const char* kClosedStatus = "closed";
constexpr std::uint32_t kBeadBadge = 0x59A96A;
constexpr std::uint32_t kGameFeatBadge = 0x9B5DE5;

// Moves on at every reset: loads still pending from before are dropped.
std::uint64_t& epoch() {
    static std::uint64_t e = 0;
    return e;
}

// The views on show, each with the actions that dismiss it. A set view is what the shown queries
// report, and a view and its actions are set and cleared together.
struct Overlays {
    std::shared_ptr<DisplayObject> beadExit, beadOptional, gameFeat;
    std::function<void()> leaveExit, stayExit, closeOptional, closeWall;
};

Overlays& overlays() {
    // Never deleted, so it stays usable while other statics are being destroyed.
    static auto* o = new Overlays;
    return *o;
}

void logBead(const std::string& call, Record fields = {}) {
    Record r{{"network", "bead"}, {"call", call}};
    for (auto& [k, v] : fields) r.set(k, v);
    log::record("ads.native", r);
}

// A missing argument reads as an empty string, so a call with too few arguments does not index
// past the end.
std::string arg(const std::vector<Value>& args, std::size_t i) {
    return i < args.size() ? args[i].asText() : std::string();
}

// Does nothing for a null view, so callers need not check whether an overlay is up.
void drop(std::shared_ptr<DisplayObject>& view) {
    panels::takeDown(view);
    view.reset();
}

// --- Bead ---

class BeadHalf : public NativeHalf {
public:
    // One ad slot, known to the app by its id. It goes from idle to requesting to ready, and
    // showing it takes it back to idle.
    struct Instance {
        bool exit = false;
        std::string siteId;
        bool ready = false;
        bool requesting = false;
    };

    static std::shared_ptr<BeadHalf> make() {
        // The handlers stored in the half hold it weakly; a shared pointer would make the half own
        // itself and never be freed.
        auto half = std::make_shared<BeadHalf>();
        half->define("CreateExitInstance", [w = std::weak_ptr<BeadHalf>(half)](const std::vector<Value>& a) {
            if (auto h = w.lock()) h->create(arg(a, 0), arg(a, 1), true);
            return Value();
        });
        half->define("CreateOptionalInstance", [w = std::weak_ptr<BeadHalf>(half)](const std::vector<Value>& a) {
            if (auto h = w.lock()) h->create(arg(a, 0), arg(a, 1), false);
            return Value();
        });
        half->define("RequestAd", [w = std::weak_ptr<BeadHalf>(half)](const std::vector<Value>& a) {
            auto h = w.lock();
            // The weak pointer is passed on because the load timer and the closing of an ad may
            // outlive the half. The result is false for an unknown instance.
            return Value(h && h->request(arg(a, 0), w));
        });
        half->define("ShowAd", [w = std::weak_ptr<BeadHalf>(half)](const std::vector<Value>& a) {
            auto h = w.lock();
            return Value(h && h->show(arg(a, 0), w));
        });
        half->define("DestroyInstance", [w = std::weak_ptr<BeadHalf>(half)](const std::vector<Value>& a) {
            if (auto h = w.lock()) {
                // A load still pending for this id finds no instance when it ends and is dropped.
                h->instances_.erase(arg(a, 0));
                logBead("DestroyInstance", {{"instance", arg(a, 0)}});
            }
            return Value();
        });
        return half;
    }

private:
    void create(const std::string& id, const std::string& siteId, bool exit) {
        // Creating an id that already exists starts it over, neither ready nor requesting.
        instances_[id] = Instance{exit, siteId, false, false};
        logBead(exit ? "CreateExitInstance" : "CreateOptionalInstance", {{"instance", id}});
    }

    bool request(const std::string& id, std::weak_ptr<BeadHalf> self) {
        auto it = instances_.find(id);
        logBead("RequestAd", {{"instance", id}, {"known", it != instances_.end()}});
        if (it == instances_.end()) return false;
        // An instance already filled or being filled counts as a successful request but starts no
        // second load.
        if (it->second.ready || it->second.requesting) return true;
        const AdNetworkSim& n = SimAds::instance().bead;
        it->second.requesting = true;
        // With answers off, requesting stays set, so the instance never fills and later requests
        // still return true.
        if (!n.answer) return true;
        // Taken at the start, so the timer can tell whether a reset came in between.
        std::uint64_t e = epoch();
        setTimeout(
            [self, id, e] {
                auto h = self.lock();
                // The half may be gone, the simulation reset or the instance destroyed during the
                // delay; each case ends the load without a trace.
                if (!h || e != epoch()) return;
                auto it = h->instances_.find(id);
                if (it == h->instances_.end()) return;
                it->second.requesting = false;
                // Success is decided when the delay ends, so losing the network meanwhile fails
                // the load. A failure sends the app no status; it only leaves the instance empty
                // and free to be requested again.
                it->second.ready = !SimAds::instance().loadFails(SimAds::instance().bead);
                logBead("loaded", {{"instance", id}, {"ready", it->second.ready}});
            },
            n.loadDelayMs);
        return true;
    }

    // Bead keeps its instances filled: a shown ad is requested again once it is gone.
    bool show(const std::string& id, std::weak_ptr<BeadHalf> self) {
        auto it = instances_.find(id);
        bool ok = it != instances_.end() && it->second.ready;
        logBead("ShowAd", {{"instance", id}, {"shown", ok}});
        if (!ok) return false;
        // Each fill pays for one showing, so a second ShowAd returns false until the next load has
        // ended.
        it->second.ready = false;
        // Once the player has dismissed it, Bead tells the app (status "closed", level the
        // instance) and fills the instance again.
        auto closed = [self, id] {
            auto h = self.lock();
            // The closure looks everything up again by id, since the half or the instance may go
            // while the ad is up.
            if (!h) return;
            h->dispatchStatus(kClosedStatus, id);
            // Comes after the status, so if the app destroys the instance in its handler, this
            // request finds nothing and starts no load.
            h->request(id, self);
        };
        if (it->second.exit) showExit(closed);
        else showOptional(closed);
        return true;
    }

    static void showExit(std::function<void()> closed) {
        Overlays& o = overlays();
        // An exit dialog still up is replaced without its answer being run.
        drop(o.beadExit);
        auto layer = panels::dimmedLayer("beadExit", 0.6);
        auto c = panels::card("beadExitDialog", "Bead", kBeadBadge, 30, 90, 260, 300);
        auto title = panels::label("Leave the game?", 18, true, 0x24324A, 240);
        title->setPosition(10, 40);
        c->addChild(title);
        auto more = panels::label("More games you may like", 12, false, 0x24324A, 240);
        more->setPosition(10, 76);
        c->addChild(more);
        for (int i = 0; i < 3; ++i) {
            auto tile = std::make_shared<Shape>();
            tile->graphics().beginFill(i == 0 ? 0xF2A541 : i == 1 ? 0x3FA7D6 : 0xE4572E);
            // Three tiles of 60 start at 25, 100 and 175; the last ends at 235, inside the card's
            // 260.
            tile->graphics().drawRoundRect(25 + i * 75, 104, 60, 60, 16);
            tile->graphics().endFill();
            c->addChild(tile);
        }
        // Unlike stay, this does not run closed: the app gets no status and the instance is not
        // filled again.
        auto leave = [] {
            logBead("exitAnswer", {{"button", "leave"}});
            Overlays& o = overlays();
            drop(o.beadExit);
            // This destroys the stored closures while one of them may be running, which is why
            // runIf() calls a copy.
            o.leaveExit = o.stayExit = nullptr;
            // Leaving closes the app's activity: the app goes to the background.
            AppLife::instance().deactivate();
        };
        auto stay = [closed] {
            logBead("exitAnswer", {{"button", "stay"}});
            Overlays& o = overlays();
            drop(o.beadExit);
            o.leaveExit = o.stayExit = nullptr;
            // Called last, when the dialog's state is already cleared: the app's handler may show
            // a new overlay, and clearing afterwards would wipe out that one's actions.
            closed();
        };
        c->addChild(panels::button("beadExitStay", "Stay", 0x24324A, 13, 236, 110, stay));
        c->addChild(panels::button("beadExitLeave", "Leave", 0xE4572E, 137, 236, 110, leave));
        layer->addChild(c);
        o.beadExit = layer;
        o.leaveExit = leave;
        o.stayExit = stay;
        panels::putOnTop(layer);
        // The back key means stay, so only the Leave button or a script can leave the app.
        panels::takeBackKey(layer, stay);
    }

    static void showOptional(std::function<void()> closed) {
        Overlays& o = overlays();
        drop(o.beadOptional);
        auto layer = panels::dimmedLayer("beadOptional", 0.6);
        auto c = panels::card("beadOptionalAd", "Bead", kBeadBadge, 30, 80, 260, 320);
        auto title = panels::label("Bead recommends", 18, true, 0x24324A, 240);
        title->setPosition(10, 60);
        c->addChild(title);
        auto tile = std::make_shared<Shape>();
        tile->graphics().beginFill(0x59A96A);
        tile->graphics().drawRoundRect(70, 110, 120, 120, 24);
        tile->graphics().endFill();
        c->addChild(tile);
        // The button, the back key and scripts share this one way out; as with stay, the state is
        // cleared before the app is told.
        auto close = [closed] {
            logBead("optionalClosed");
            Overlays& o = overlays();
            drop(o.beadOptional);
            o.closeOptional = nullptr;
            closed();
        };
        c->addChild(panels::button("beadOptionalClose", "Close", 0x24324A, 75, 260, 110, close));
        layer->addChild(c);
        o.beadOptional = layer;
        o.closeOptional = close;
        panels::putOnTop(layer);
        panels::takeBackKey(layer, close);
    }

    std::map<std::string, Instance> instances_;
};

// --- GameFeat ---

class GameFeatHalf : public NativeHalf {
public:
    static std::shared_ptr<GameFeatHalf> make() {
        auto half = std::make_shared<GameFeatHalf>();
        half->define("showAd", [w = std::weak_ptr<GameFeatHalf>(half)](const std::vector<Value>& a) {
            if (auto h = w.lock()) h->showWall(arg(a, 0), w);
            return Value();
        });
        return half;
    }

private:
    // The wall comes up at once with a loading line, and the offers or an error replace that line
    // after the delay. Unlike a Bead ad, it needs no request beforehand.
    void showWall(const std::string& siteId, std::weak_ptr<GameFeatHalf> self) {
        log::record("ads.native", Record{{"network", "gamefeat"}, {"call", "showAd"}, {"site", siteId}});
        Overlays& o = overlays();
        drop(o.gameFeat);
        auto layer = panels::dimmedLayer("gamefeatWall", 0.4);
        auto c = panels::card("gamefeatPanel", "GameFeat", kGameFeatBadge, 16, 40, 288, 400);
        auto title = panels::label("Game recommendations", 18, true, 0x24324A, 268);
        title->setPosition(10, 40);
        c->addChild(title);
        auto status = panels::label("Loading offers...", 13, false, 0x24324A, 268);
        status->setName("gamefeatStatus");
        status->setPosition(10, 80);
        c->addChild(status);
        // Raw, for the load timer below: the layer owns the card, so the timer's check that the
        // layer is alive covers this pointer too.
        Sprite* panel = c.get();
        auto close = [self] {
            log::record("ads.native", Record{{"network", "gamefeat"}, {"event", "closeGameFeat"}});
            Overlays& o = overlays();
            drop(o.gameFeat);
            o.closeWall = nullptr;
            // The wall closes even when the half is gone; only the status to the app is skipped.
            if (auto h = self.lock()) h->dispatchStatus("closeGameFeat", "status");
        };
        c->addChild(panels::button("gamefeatClose", "Close", 0x24324A, 89, 340, 110, close));
        layer->addChild(c);
        o.gameFeat = layer;
        o.closeWall = close;
        panels::putOnTop(layer);
        panels::takeBackKey(layer, close);

        const AdNetworkSim& n = SimAds::instance().gamefeat;
        // With answers off, the wall stays at its loading line and can still be closed.
        if (!n.answer) return;
        std::weak_ptr<DisplayObject> view = layer;
        std::uint64_t e = epoch();
        setTimeout(
            [view, panel, e] {
                // The wall was closed, or the simulation reset, before the offers arrived; panel
                // may no longer exist, so it must not be touched.
                if (view.expired() || e != epoch()) return;
                auto* text = dynamic_cast<DisplayObjectContainer*>(panel)->getChildByName("gamefeatStatus");
                if (text) text->setVisible(false);
                // Checked at the end of the delay, so the state of the network at that moment
                // decides.
                if (SimAds::instance().loadFails(SimAds::instance().gamefeat)) {
                    auto err = panels::label("Offers could not be loaded", 13, false, 0xE4572E, 268);
                    err->setPosition(10, 80);
                    panel->addChild(err);
                    return;
                }
                static const char* names[] = {"Puzzle Garden", "Tile Quest", "Word Harbor", "Star Blocks"};
                for (int i = 0; i < 4; ++i) {
                    auto row = std::make_shared<Sprite>();
                    // Rows start at 80, 142, 204 and 266; the last ends at 320, which leaves 20
                    // above the Close button at 340.
                    row->setPosition(14, 80 + i * 62);
                    row->graphics().beginFill(0xFFF4E0);
                    row->graphics().drawRoundRect(0, 0, 260, 54, 16);
                    row->graphics().endFill();
                    row->graphics().beginFill(i % 2 ? 0x3FA7D6 : 0xF2A541);
                    row->graphics().drawRoundRect(8, 7, 40, 40, 10);
                    row->graphics().endFill();
                    auto name = panels::label(names[i], 14, true, 0x24324A, 190);
                    name->setPosition(60, (54 - name->height()) / 2);
                    row->addChild(name);
                    panel->addChild(row);
                }
                log::record("ads.native", Record{{"network", "gamefeat"}, {"event", "loaded"}});
            },
            n.loadDelayMs);
    }
};

// Returns whether the word was understood; out keeps its old value when it was not.
bool parseFlag(const std::string& v, bool& out) {
    if (v == "1" || v == "true" || v == "on") return out = true, true;
    if (v == "0" || v == "false" || v == "off") return out = false, true;
    return false;
}

bool runIf(std::function<void()>& f) {
    if (!f) return false;
    // The action sets its own entry in Overlays to null while it runs; calling f directly would
    // destroy the closure, with its captures, in the middle of the call.
    auto copy = f;
    copy();
    return true;
}

// The player's answers a script can give, by its two words.
bool answer(const std::string& what, const std::string& which, bool* known) {
    SimAds& sim = SimAds::instance();
    *known = true;
    // These pairs must match the list of forms in the script command's check, or a pair would pass
    // parsing and then do nothing. The result says whether there was an ad to act on; known says
    // whether the words were understood.
    if (what == "tap" && which == "banner") return sim.tapBanner();
    if (what == "tap" && which == "interstitial") return sim.tapInterstitial();
    if (what == "close" && which == "interstitial") return sim.closeInterstitial();
    if (what == "close" && which == "bead") return sim.closeBeadOptional();
    if (what == "close" && which == "gamefeat") return sim.closeGameFeat();
    if (what == "leave" && which == "bead") return sim.leaveBeadExit();
    if (what == "stay" && which == "bead") return sim.stayBeadExit();
    *known = false;
    return false;
}

bool isNetwork(const std::string& w) { return w == "mopub" || w == "bead" || w == "gamefeat"; }

}  // namespace

void registerAdOptions() {
    host::addOption("--ad-sim", "simulated ad networks, \"mopub.fail=1,bead.delay=2000,gamefeat.answer=0\"", true,
                    [](const std::string& value) {
                        std::string error;
                        // A bad value becomes an exception carrying configure()'s own message.
                        if (!SimAds::instance().configure(value, &error)) throw std::invalid_argument(error);
                        return true;
                    });
    // The first function checks the command while the script is parsed, the second carries it out
    // when its turn comes.
    Script::addCommand(
        "ad", ScriptVerb{[](const ScriptCommand& c) {
                             const auto& a = c.args;
                             if (a.size() == 3 && isNetwork(a[0])) {
                                 // Tries the setting on a copy, so a wrong one is reported at
                                 // parse time and the live settings stay as they are until the
                                 // command runs. The words "mopub delay 2000" become
                                 // "mopub.delay=2000".
                                 SimAds probe = SimAds::instance();
                                 std::string error;
                                 if (!probe.configure(a[0] + "." + a[1] + "=" + a[2], &error))
                                     throw ScriptError(c.line, error);
                                 return;
                             }
                             bool known = false;
                             if (a.size() == 2) {
                                 // Only checks the words: nothing is on show while parsing.
                                 static const char* const forms[] = {
                                     "tap banner",     "tap interstitial", "close interstitial", "close bead",
                                     "close gamefeat", "leave bead",       "stay bead"};
                                 // Compares both words joined by a space, so "tap bead" is refused
                                 // although each word appears in some form.
                                 for (const char* f : forms) known = known || a[0] + " " + a[1] == f;
                             }
                             if (!known)
                                 throw ScriptError(c.line,
                                                   "ad takes NETWORK SETTING VALUE, tap banner|interstitial, "
                                                   "close interstitial|bead|gamefeat, leave bead or stay bead");
                         },
                         [](Harness&, const ScriptCommand& c) -> std::string {
                             const auto& a = c.args;
                             // The check above lets through only three-word settings and two-word
                             // answers, so a[0] and a[1] exist on either path. An empty return
                             // means success.
                             if (a.size() == 3) {
                                 std::string error;
                                 SimAds::instance().configure(a[0] + "." + a[1] + "=" + a[2], &error);
                                 return error;
                             }
                             bool known = false;
                             if (answer(a[0], a[1], &known)) return "";
                             return "nothing to " + a[0] + ": no " + a[1] + " ad on show";
                         }});
}

SimAds& SimAds::instance() {
    // reset is handed over together with the object, so the shared reset of singletons can restore
    // the simulation.
    static SimAds* const one = Singletons::made(new SimAds(), &SimAds::reset);
    return *one;
}

void SimAds::install() {
    // Comes before the platform split, so the option and the script command exist in a browser
    // too.
    registerAdOptions();
#ifdef __EMSCRIPTEN__
    installMoPub(noMoPubNetwork());  // a browser has no native ad network: every load fails
    // The Bead and GameFeat halves are not registered in a browser.
    return;
#endif
    installMoPub({[](std::string unit, MoPubBanner::Size size) -> std::unique_ptr<MoPubBanner> {
                      return std::make_unique<SimMoPubBanner>(std::move(unit), size);
                  },
                  [](std::string unit) -> std::unique_ptr<MoPubInterstitial> {
                      return std::make_unique<SimMoPubInterstitial>(std::move(unit));
                  }});
    // Each creation makes a half of its own, so Bead's instances are not shared between halves.
    NativeRegistry::add(kBeadId, [](const std::string&) -> std::shared_ptr<NativeHalf> { return BeadHalf::make(); });
    NativeRegistry::add(kGameFeatId,
                        [](const std::string&) -> std::shared_ptr<NativeHalf> { return GameFeatHalf::make(); });
}

void SimAds::uninstall() {
    NativeRegistry::remove(kBeadId);
    NativeRegistry::remove(kGameFeatId);
}

void SimAds::reset() {
    mopub = bead = gamefeat = AdNetworkSim{};
    // Loads started earlier compare their copy with this number and drop out.
    ++epoch();
    Overlays& o = overlays();
    drop(o.beadExit);
    drop(o.beadOptional);
    drop(o.gameFeat);
    // The actions are cleared without being run, so the app gets no closed status for overlays
    // that a reset removes.
    o.leaveExit = o.stayExit = o.closeOptional = o.closeWall = nullptr;
}

// Takes all of spec or nothing: the items are applied to a copy, and the live settings change only
// after the last one has passed. In "mopub.fail=1,bead.delay=x" the second item fails, so mopub
// keeps its old setting. Networks and settings not named keep their values, and empty items are
// skipped.
bool SimAds::configure(const std::string& spec, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    SimAds copy = *this;
    std::stringstream items(spec);
    std::string item;
    while (std::getline(items, item, ',')) {
        if (item.empty()) continue;
        // The first dot and the first equals sign split the item, so a value may hold a dot:
        // "mopub.delay=1.5" gives mopub, delay and 1.5. An equals sign before the dot is refused.
        auto dot = item.find('.');
        auto eq = item.find('=');
        if (dot == std::string::npos || eq == std::string::npos || eq < dot)
            return fail("expected network.setting=value, not \"" + item + "\"");
        std::string net = item.substr(0, dot), key = item.substr(dot + 1, eq - dot - 1), value = item.substr(eq + 1);
        AdNetworkSim* n = net == "mopub"      ? &copy.mopub
                          : net == "bead"     ? &copy.bead
                          : net == "gamefeat" ? &copy.gamefeat
                                              : nullptr;
        if (!n) return fail("unknown ad network \"" + net + "\" (mopub, bead or gamefeat)");
        if (key == "delay") {
            char* end = nullptr;
            double ms = std::strtod(value.c_str(), &end);
            // The whole text must be a number: "20ms" stops at the m and is refused. Writing the
            // test as !(ms >= 0) also catches NaN, which compares false with everything, and the
            // upper limit catches infinity.
            if (value.empty() || *end || !(ms >= 0) || ms > 1e9) return fail("bad delay \"" + value + "\"");
            n->loadDelayMs = ms;
        } else if (key == "fail" || key == "answer") {
            bool flag = false;
            if (!parseFlag(value, flag)) return fail("bad " + key + " value \"" + value + "\"");
            (key == "fail" ? n->fail : n->answer) = flag;
        } else {
            return fail("unknown setting \"" + key + "\" (delay, fail or answer)");
        }
    }
    // Reached only when every item was valid.
    mopub = copy.mopub;
    bead = copy.bead;
    gamefeat = copy.gamefeat;
    return true;
}

// Being offline fails every network's loads, whatever its own setting; callers ask when the delay
// ends, not when the load starts.
bool SimAds::loadFails(const AdNetworkSim& n) const { return n.fail || !NetworkInfo::instance().anyActive(); }

// False both when no banner is on show and when the banner refuses the tap.
bool SimAds::tapBanner() { return SimMoPubBanner::shown() && SimMoPubBanner::shown()->tap(); }
bool SimAds::tapInterstitial() { return SimMoPubInterstitial::shown() && SimMoPubInterstitial::shown()->tap(); }
bool SimAds::closeInterstitial() { return SimMoPubInterstitial::shown() && SimMoPubInterstitial::shown()->close(); }
// True when the dialog was up and its action has run; the action clears itself, so a repeated call
// returns false.
bool SimAds::leaveBeadExit() { return runIf(overlays().leaveExit); }
bool SimAds::stayBeadExit() { return runIf(overlays().stayExit); }
bool SimAds::closeBeadOptional() { return runIf(overlays().closeOptional); }
bool SimAds::closeGameFeat() { return runIf(overlays().closeWall); }

// True only while a loaded creative is drawn; a banner that is on screen but still empty does not
// count.
bool SimAds::bannerShown() const { return SimMoPubBanner::shown() != nullptr; }
// Stays true after a tap until the app is active again, although the picture is already gone.
bool SimAds::interstitialShown() const { return SimMoPubInterstitial::shown() != nullptr; }
bool SimAds::beadExitShown() const { return overlays().beadExit != nullptr; }
bool SimAds::beadOptionalShown() const { return overlays().beadOptional != nullptr; }
bool SimAds::gameFeatShown() const { return overlays().gameFeat != nullptr; }

}  // namespace rt::sim
