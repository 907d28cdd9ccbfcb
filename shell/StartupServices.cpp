/*
 * Builds a StartupServices whose entries work locally: they complete at once, write a log record,
 * go to GameStorage or do nothing. The entries that need memory share one StandInAds object
 * through their captures, so a flag set by one is seen by the others. The home screen turns button
 * clicks into named events on its own sprite, and the back key reaches the scenes through the
 * dispatcher that keyBackSource returns, once initAppMonitor has been called.
 */
#include "shell/StartupServices.h"

#include "core/GameStorage.h"
#include "runtime/AppLife.h"
#include "runtime/DisplayText.h"
#include "runtime/Layout.h"
#include "runtime/Log.h"
#include "runtime/NetworkInfo.h"
#include "shell/base/StateMgr.h"
#include "shell/base/Static.h"

namespace {

// What the stand-in ad shell keeps: the start record's two flags, the home's ad name and
// the sender of "keyBack".
struct StandInAds {
    bool firstStart = true;
    bool run1stHome = true;
    std::string homeAdName;
    rt::EventDispatcher keyBack;
    bool monitoring = false;
};

// Reports itself finished from the first query and offers no dialog, so a caller that polls
// isFinish() goes straight on.
class FinishedCheck : public UpdateCheckHandle {
public:
    bool isFinish() const override { return true; }
    bool hasDialog() const override { return false; }
    void setHasDialog(bool) override {}
    std::shared_ptr<rt::DisplayObject> dialog() override { return nullptr; }
};

// A home with the three play buttons, texts from the app table and nothing else.
class PlainHome : public HomeScreenHandle {
public:
    // The home layout becomes a child of the holder, so showing holder() shows both. The buttons
    // are wired last, when the layout they are looked up in exists.
    PlainHome() {
        holder_ = rt::loadLayout("assets/ui/home_holder.xml");
        home_ = rt::loadLayout("assets/ui/home.xml");
        holder_->addChild(home_);
        const rt::XmlDoc& xml = Static::appXml;
        setText("startButton", xml.text("frame1/home/continue_button"));
        setText("challengeButton", xml.text("frame1/home/challenge_button"));
        setText("relaxButton", xml.text("frame1/home/relax_button"));
        setText("challengeDesc", xml.text("frame1/home/challenge_desc"));
        setText("relaxDesc", xml.text("frame1/home/relax_desc"));
        setText("description", xml.text("frame1/home/description"));
        setHomeBtn();
    }

    std::shared_ptr<rt::DisplayObject> holder() override { return holder_; }
    rt::EventDispatcher& home() override { return *home_; }
    void init() override {}
    // May be called again whenever the saved game appears or goes: the old listeners are dropped
    // first, otherwise one click would send its event twice. Without a saved level startButton is
    // hidden and gets no listener, while playButton stays in place at alpha 0.
    void setHomeBtn() override {
        removeWebIcons();
        bool canContinue = GameStorage::instance().hasLevelId();
        if (auto* start = home_->getChildByName("startButton")) start->setVisible(canContinue);
        if (auto* play = home_->getChildByName("playButton")) play->setAlpha(canContinue ? 1 : 0);
        if (canContinue) listen("startButton", "Start");
        listen("challengeButton", "challenge");
        listen("relaxButton", "relax");
    }
    void removeWebIcons() override {
        for (auto& [button, id] : listeners_) button->removeEventListener(id);
        listeners_.clear();
    }
    rt::DisplayObject* muteButton() override { return home_->getChildByName("mute_mc"); }

private:
    // The text field is either the named child itself or a child of the same name inside it: for
    // "startButton" the container is found first, then the field "startButton" within it. A name
    // that leads to no text field is passed over silently.
    void setText(const std::string& name, const std::string& text) {
        auto* holder = dynamic_cast<rt::DisplayObjectContainer*>(home_->getChildByName(name));
        rt::DisplayObject* field = holder ? holder->getChildByName(name) : home_->getChildByName(name);
        if (auto* t = dynamic_cast<rt::TextField*>(field)) t->setText(text);
    }
    // Translates a click into an event on the home sprite, so a click on "relaxButton" arrives
    // there as "relax". A button absent from the layout is skipped.
    void listen(const std::string& name, const std::string& event) {
        rt::DisplayObject* button = home_->getChildByName(name);
        if (!button) return;
        // Captured as a raw pointer because the listener sits on a child of home_; an owning
        // capture would make the sprite keep itself alive. The lifetime passed along ties the
        // listener to the sprite.
        rt::Sprite* home = home_.get();
        listeners_.emplace_back(
            button, button->addEventListener(
                        rt::ev::CLICK, [home, event](rt::Event&) { home->dispatchEvent(event); }, home->lifetime()));
    }

    std::shared_ptr<rt::Sprite> holder_;
    std::shared_ptr<rt::Sprite> home_;
    // The buttons are not owned here; home_ holds the layout they belong to. Each id is kept with
    // its button because removal needs both.
    std::vector<std::pair<rt::DisplayObject*, rt::ListenerId>> listeners_;
};

// Watches the network and announces "NETWORK_CONNECT" when it comes back; shows nothing.
class QuietNetworkMonitor : public rt::Sprite {
public:
    QuietNetworkMonitor() {
        // No earlier state is remembered, so every change that leaves a connection active is
        // announced. The lifetime ties the listener to this sprite.
        rt::NetworkInfo::instance().addEventListener(
            rt::ev::NETWORK_CHANGE,
            [this](rt::Event&) {
                if (rt::NetworkInfo::instance().anyActive()) dispatchEvent("NETWORK_CONNECT");
            },
            lifetime());
    }
};

void logRecord(const std::string& kind, rt::Record fields) { rt::log::record(kind, fields); }

}  // namespace

StartupServices StartupServices::standIns() {
    StartupServices s;
    // Shared by the lambdas below, so it lives at least as long as one of them and copies of the
    // services work on the same state.
    auto ads = std::make_shared<StandInAds>();
    // An existing uid is kept; only an empty one is filled in. done runs before the function
    // returns, so the caller must be ready for it during the call, and the null job means there is
    // nothing left to wait for. The second callback is never used.
    s.loadUid = [](Done done, Done) -> Job {
        if (GameStorage::instance().uid().empty()) GameStorage::instance().setUid("local-user");
        done();
        return nullptr;
    };
    s.loadPoint = [](Done done) -> Job {
        done();
        return nullptr;
    };
    s.refreshPoint = [] {};

    s.createCheckVersion = [] { return std::make_shared<FinishedCheck>(); };
    s.startBootFlag = [] {};

    // From here on firstStartPending answers false, and the application state moves on to
    // APP_ST_REFERRER.
    s.createReferrer = [ads](rt::DisplayObjectContainer&) {
        ads->firstStart = false;
        StateMgr::instance().setAppSt(StateMgr::APP_ST_REFERRER);
    };

    s.startUsageSession = [](const std::string& version, const std::string& key) {
        logRecord("usage-session", {{"version", version}, {"key", key}});
    };
    s.sendDeviceEvent = [] {};
    s.createPageTracker = [](rt::DisplayObject&) {};
    s.pageView = [](const std::string& page) { logRecord("pageview", {{"page", page}}); };
    s.usageEvent = [](const std::string& event, const rt::Record& params) {
        logRecord("usage", {{"event", event}, {"params", rt::Value(params)}});
    };

    s.helloGamesService = [] {};
    s.initBulkLoad = [] {};

    s.setAdStage = [](rt::Stage&) {};
    s.firstStartPending = [ads] { return ads->firstStart; };
    s.initAdmanager = [] {};
    // With the boot flag off the back key on the home screen quits; elsewhere it becomes
    // "keyBack" for the scene on show.
    s.initAppMonitor = [ads] {
        // A second listener would send "keyBack" twice for one key press.
        if (ads->monitoring) return;
        ads->monitoring = true;
        // The handler holds the state weakly, so its capture alone does not keep it alive after
        // the services are gone.
        std::weak_ptr<StandInAds> weak = ads;
        rt::ListenOptions owned;
        owned.owner = ads;
        rt::AppLife::instance().addEventListener(
            rt::ev::KEY_DOWN,
            [weak](rt::Event& e) {
                auto ads = weak.lock();
                if (!ads) return;
                auto* key = e.as<rt::KeyboardEvent>();
                if (!key || key->keyCode != rt::AppLife::KEY_BACK) return;
                if (StateMgr::instance().screenSt() == StateMgr::SCRN_ST_HOME) {
                    rt::AppLife::instance().quit();
                    return;
                }
                // Reached only away from the home screen: the key's default action is cancelled
                // because the scene's own listener decides what going back means.
                e.preventDefault();
                ads->keyBack.dispatchEvent("keyBack");
            },
            owned);
    };
    // The reference stays valid only while something still holds the shared state, such as this
    // entry.
    s.keyBackSource = [ads]() -> rt::EventDispatcher& { return ads->keyBack; };
    s.lockFlag = [] { return false; };
    s.run1stHome = [ads] { return ads->run1stHome; };
    s.setRun1stHome = [ads](bool v) { ads->run1stHome = v; };
    s.homeAdName = [ads] { return ads->homeAdName; };
    s.setHomeAdName = [ads](const std::string& v) { ads->homeAdName = v; };
    s.setUseOpts = [](bool) {};
    s.setPrefer = [](const std::string&) {};
    s.showBack = [](int) {};
    s.showMiddle = [] {};
    s.showBannerRelation = [](int, int) {};

    s.openLevelStore = [] { GameStorage::instance().openLevelSO(); };
    // The callback runs inside the call, as with loadPoint, so whatever it relies on must be set
    // up beforehand.
    s.loadLevelData = [](Done loaded) { loaded(); };
    s.loadSaveData = [] {};
    s.getContinueLevelId = [] { return GameStorage::instance().levelId(); };
    s.setLevelMode = [](const std::string& mode) { GameStorage::instance().setLevelMode(mode); };
    s.setWaitFLogBegin = [](bool) {};

    // Each call loads the layouts anew and gives the caller sole ownership; the controller is not
    // used.
    s.createHome = [](MainController&) -> std::unique_ptr<HomeScreenHandle> { return std::make_unique<PlainHome>(); };
    s.createNetworkMonitor = [] { return std::make_shared<QuietNetworkMonitor>(); };
    return s;
}
