// What the start-up and the home scene call outside the shell: identity and coin wallet,
// update check, install referrer, analytics, games service, advertising, level data and
// the home screen. Each entry is a hook; standIns() completes everything at once and keeps
// the app running without the outside classes, wired() (shell/Wiring.cpp) puts the real
// classes in. Tests start from standIns() and replace single hooks.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "runtime/Display.h"
#include "runtime/Events.h"
#include "runtime/Value.h"

class MainController;

// The update check (CheckVersion) as the start-up sees it.
class UpdateCheckHandle {
public:
    virtual ~UpdateCheckHandle() = default;
    // True once the check has ended, with or without a newer version.
    virtual bool isFinish() const = 0;
    // A version-up dialog is waiting to be shown.
    virtual bool hasDialog() const = 0;
    virtual void setHasDialog(bool on) = 0;
    // The dialog (announces close when done); null when there is none.
    virtual std::shared_ptr<rt::DisplayObject> dialog() = 0;
};

// The home screen as the home scene sees it: the holder (ScreenHome) with the home
// (HomeWithAdmob) inside it.
class HomeScreenHandle {
public:
    virtual ~HomeScreenHandle() = default;
    // Put on the controller's display by createHome, taken off when the home is left.
    virtual std::shared_ptr<rt::DisplayObject> holder() = 0;
    // Announces "Start" (Continue), "challenge" and "relax".
    virtual rt::EventDispatcher& home() = 0;
    // The icon strip.
    virtual void init() = 0;
    virtual void setHomeBtn() = 0;
    virtual void removeWebIcons() = 0;
    // The home's own sound button ("mute_mc"), or null.
    virtual rt::DisplayObject* muteButton() = 0;
};

struct StartupServices {
    // A running job (identity sequence, wallet load). Dropping the handle drops the job;
    // its completion is not heard any more.
    using Job = std::shared_ptr<void>;
    using Done = std::function<void()>;

    // --- identity and coin chain ---
    // UidObj: ensures the user id, registers for push, creates the profile once; done() on
    // success, failed() when the sequence has failed (neither while a service keeps silent).
    std::function<Job(Done done, Done failed)> loadUid;
    // PointObj.load(): done() whether the menu arrived or not.
    std::function<Job(Done done)> loadPoint;
    // PointObj.refreshPoint().
    std::function<void()> refreshPoint;

    // --- update check and remote boot flag ---
    std::function<std::shared_ptr<UpdateCheckHandle>()> createCheckVersion;
    std::function<void()> startBootFlag;

    // --- install referrer ---
    // Creates Referrer2 (which sets bFirstStart of the ad shell's start record to false),
    // hands it to StateMgr and puts it on the given display.
    std::function<void(rt::DisplayObjectContainer& display)> createReferrer;

    // --- analytics ---
    // The usage-event service: the app's version, then the session with the service key.
    std::function<void(const std::string& version, const std::string& key)> startUsageSession;
    // Reads the device properties and sends the usage event "Env" in its Android or iOS form.
    std::function<void()> sendDeviceEvent;
    // AnalyticsShell.get_instance(display).
    std::function<void(rt::DisplayObject& display)> createPageTracker;
    std::function<void(const std::string& page)> pageView;
    std::function<void(const std::string& event, const rt::Record& params)> usageEvent;

    // --- games service and background loads ---
    std::function<void()> helloGamesService;
    std::function<void()> initBulkLoad;

    // --- ad shell ---
    std::function<void(rt::Stage& stage)> setAdStage;
    // bFirstStart of the ad shell's start record.
    std::function<bool()> firstStartPending;
    std::function<void()> initAdmanager;
    std::function<void()> initAppMonitor;
    // The object that sends "keyBack" (the ad shell).
    std::function<rt::EventDispatcher&()> keyBackSource;
    std::function<bool()> lockFlag;
    std::function<bool()> run1stHome;
    std::function<void(bool)> setRun1stHome;
    std::function<std::string()> homeAdName;
    std::function<void(const std::string&)> setHomeAdName;
    std::function<void(bool)> setUseOpts;
    // prefer of the ad manager's opts.
    std::function<void(const std::string&)> setPrefer;
    std::function<void(int delay)> showBack;
    std::function<void()> showMiddle;
    std::function<void(int size, int position)> showBannerRelation;

    // --- level data and progress ---
    std::function<void()> openLevelStore;
    // LevelManager.loadFile(): calls loaded() before it returns; throws (naming the file)
    // when the shipped data cannot be read.
    std::function<void(Done loaded)> loadLevelData;
    // Brings the progress records in step with the store (loadSaveData).
    std::function<void()> loadSaveData;
    std::function<int()> getContinueLevelId;
    std::function<void(const std::string& mode)> setLevelMode;
    std::function<void(bool)> setWaitFLogBegin;

    // --- screens ---
    std::function<std::unique_ptr<HomeScreenHandle>(MainController& main)> createHome;
    // CheckNetworkStatus: a display object announcing "NETWORK_CONNECT".
    std::function<std::shared_ptr<rt::DisplayObject>()> createNetworkMonitor;

    // Every hook filled with a stand-in that completes at once.
    static StartupServices standIns();
    // The real classes where they exist, stand-ins elsewhere (shell/Wiring.cpp).
    static StartupServices wired();
};
