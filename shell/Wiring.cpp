// Where the start-up meets the real classes of services/, coins/ and ads/: each hook that
// has its class replaces the stand-in here.
#include <stdexcept>
#include <string>

#include "ads/AdManager.h"
#include "ads/AdShell.h"
#include "ads/LockApi.h"
#include "coins/PointObj.h"
#include "core/LevelManager.h"
#include "runtime/Stage.h"
#include "services/Achievement.h"
#include "services/AnalyticsShell.h"
#include "services/CheckVersion.h"
#include "services/Referrer2.h"
#include "services/UidObj.h"
#include "services/UpdateDialog.h"
#include "services/UsageAnalytics.h"
#include "shell/base/BulkLoad.h"
#include "shell/CheckNetworkStatus.h"
#include "shell/base/Env.h"
#include "shell/ScreenHome.h"
#include "shell/ScreenServices.h"
#include "shell/StartupServices.h"
#include "shell/base/StateMgr.h"

namespace {

// Adapts a CheckVersion to the handle interface. It holds the check by value, so the check lives
// exactly as long as the handle. The getters read its fields anew on each call, so a caller can
// poll them while the check runs.
class VersionCheck : public UpdateCheckHandle {
public:
    bool isFinish() const override { return check_.isFinish; }
    bool hasDialog() const override { return check_.hasDialog; }
    void setHasDialog(bool on) override { check_.hasDialog = on; }
    std::shared_ptr<rt::DisplayObject> dialog() override { return check_.dialog; }

private:
    CheckVersion check_;
};

}  // namespace

StartupServices StartupServices::wired() {
    StartupServices s = standIns();
    s.loadUid = [](Done done, Done failed) -> Job {
        auto uid = std::make_shared<UidObj>();
        // The listeners are in place before load(), so an outcome announced during that call is
        // still heard. CLOSE is the event that stands for failure here.
        uid->addEventListener(rt::ev::COMPLETE, [done](rt::Event&) { done(); });
        uid->addEventListener(rt::ev::CLOSE, [failed](rt::Event&) { failed(); });
        uid->load();
        // The returned pointer becomes the untyped Job. It still destroys the UidObj properly, and
        // it is the reference the caller must keep for as long as it wants to hear the outcome.
        return uid;
    };
    s.loadPoint = [](Done done) -> Job {
        auto wallet = std::make_shared<PointObj>();
        wallet->addEventListener(rt::ev::COMPLETE, [done](rt::Event&) { done(); });
        wallet->load();
        return wallet;
    };
    s.refreshPoint = [] { PointObj::refreshPoint(); };
    // Not a hook of this struct: the wallet class gets a function to call, so it sees the profile
    // state at the moment it asks, not the state at wiring time.
    PointObj::uidSettled = [] { return UidObj::profileCreated(); };
    s.createCheckVersion = [] { return std::make_shared<VersionCheck>(); };
    // On iOS the boot flag is the only way advertising can run, so the start-up asks for it;
    // on Android it is always on.
    s.startBootFlag = [] {
        if (Env::is_ios()) LockApi::instance().initLock();
    };
    s.createReferrer = [](rt::DisplayObjectContainer& display) {
        std::shared_ptr<Referrer2> referrer = Referrer2::shared();
        // StateMgr gets a plain pointer, which keeps nothing alive; the display receives the
        // shared pointer.
        StateMgr::setReferrer(referrer.get());
        display.addChild(referrer);
    };
    // Reads the flag at call time. Creating the referrer sets it to false, so the start-up must
    // ask before it calls createReferrer.
    s.firstStartPending = [] { return AdShell::instance().startEnv.bFirstStart; };
    s.startUsageSession = [](const std::string& version, const std::string& key) {
        UsageAnalytics::setAppVersion(version);
        UsageAnalytics::startSession(key);
    };
    // Set on the ad shell itself, which can then end the session that startUsageSession began.
    AdShell::instance().endUsageSession = [] { UsageAnalytics::endSession(); };
    s.sendDeviceEvent = [] { UsageAnalytics::sendEnvEvent(); };
    s.createPageTracker = [](rt::DisplayObject& display) { AnalyticsShell::get_instance(&display); };
    s.pageView = [](const std::string& page) { AnalyticsShell::post(page); };
    s.usageEvent = [](const std::string& event, const rt::Record& params) { UsageAnalytics::logEvent(event, params); };
    s.helloGamesService = [] { Achievement::hello(); };
    s.createNetworkMonitor = [] { return std::make_shared<CheckNetworkStatus>(); };
    s.initBulkLoad = [] { BulkLoad::instance().initBulkLoad(); };

    s.openLevelStore = [] { LevelManager::openSO(); };
    // Turns the level manager's two events into a callback and an exception. Both listeners serve
    // this one call: loaded() runs inside loadFile(), and an error is kept in a local until the
    // listeners are gone.
    s.loadLevelData = [](Done loaded) {
        LevelManager& levels = LevelManager::instance();
        std::string error;
        rt::ListenerId ok =
            levels.addEventListener(LevelManager::LEVEL_XML_LOAD_COMPLETE, [loaded](rt::Event&) { loaded(); });
        // The fallback text matters beyond its wording: a non-empty error is what triggers the
        // throw below, so an error event without text must still leave something in it.
        rt::ListenerId bad = levels.addEventListener(LevelManager::LEVEL_XML_LOAD_ERROR, [&error](rt::Event& e) {
            auto* err = e.as<rt::ErrorEvent>();
            error = err && !err->text.empty() ? err->text : "rdata/dat: the level data cannot be read";
        });
        levels.loadFile();
        // This listener has to go, or a later load would call this caller's loaded() again. The
        // error listener refers to the local string and must not outlive this call.
        levels.removeEventListener(ok);
        levels.removeEventListener(bad);
        if (!error.empty()) throw std::runtime_error(error);
    };
    s.loadSaveData = [] { LevelManager::instance().loadSaveData(); };
    s.getContinueLevelId = [] { return LevelManager::instance().getContinue_LVL_ID(); };
    s.setLevelMode = [](const std::string& mode) { LevelManager::setLevelMode(mode); };
    s.setWaitFLogBegin = [](bool on) { LevelManager::instance().bWaitFLogBegin = on; };

    // The ad shell keeps the address of the stage and does not own it.
    s.setAdStage = [](rt::Stage& stage) { AdShell::instance().stage = &stage; };
    s.initAdmanager = [] { AdShell::instance().initAdmanager(); };
    s.initAppMonitor = [] { AdShell::instance().initAppMonitor(); };
    // The written return type is needed: a deduced one would drop the reference and return the ad
    // shell by value, not the one instance that sends the key events.
    s.keyBackSource = []() -> rt::EventDispatcher& { return AdShell::instance(); };
    s.lockFlag = [] { return AdShell::instance().lockOn(); };
    s.run1stHome = [] { return AdShell::instance().startEnv.bRun1stHome; };
    s.setRun1stHome = [](bool v) { AdShell::instance().startEnv.bRun1stHome = v; };
    s.homeAdName = [] { return AdShell::instance().homeAdName; };
    s.setHomeAdName = [](const std::string& v) { AdShell::instance().homeAdName = v; };
    s.setUseOpts = [](bool v) { AdShell::instance().useOpts = v; };
    s.setPrefer = [](const std::string& v) { AdManager::instance().opts.prefer = v; };
    s.showBack = [](int delay) { AdShell::instance().showBack(delay); };
    s.showMiddle = [] { AdShell::instance().showMiddle(); };
    s.showBannerRelation = [](int size, int position) { AdShell::instance().showBannerRelation(size, position); };

    // Runs while wiring, not when a hook is called, so the screen services are in place before
    // createHome can build a home.
    ScreenServices::install(ScreenServices::wired());
    s.createHome = [](MainController&) { return ScreenHome::create(); };
    return s;
}
