// The home scene's start-up: the boot step and start gate, then the work behind the splash
// (identity and coin chain with its bounded wait, string tables, level data, network monitor).
#include <exception>

#include "core/GameStorage.h"
#include "runtime/AppLife.h"
#include "runtime/Log.h"
#include "runtime/NetworkInfo.h"
#include "runtime/Stage.h"
#include "shell/AccountingXml.h"
#include "shell/AppXml.h"
#include "shell/base/Env.h"
#include "shell/HomeScene.h"
#include "shell/MainController.h"
#include "shell/Screen.h"
#include "shell/SlidingXml.h"
#include "shell/base/StateMgr.h"
#include "shell/base/Static.h"

namespace {

std::string appVersion() { return rt::AppLife::instance().versionNumber(); }

}  // namespace

// ---------------------------------------------------------------- boot step and start gate

void MainController::onExecFrameScript() {
    rt::AppLife::instance().setKeepAwake(true);
    // Added on each home entry and taken off by removeFrame1 when the home is left.
    keyBackListener_ = services_.keyBackSource().addEventListener(
        "keyBack", [this](rt::Event&) { onKeyBackFrame1(); }, lifetime());
    frame_script_entry();
}

// Takes one of two ways: the first entry of the run starts the splash and the start gate, and a
// later one goes straight to the home screen.
void MainController::frame_script_entry() {
    StateMgr& state = StateMgr::instance();
    // This listener stays through scene changes, so the id guards against adding a second one on
    // the next home entry.
    if (!activateListener_)
        activateListener_ = rt::AppLife::instance().addEventListener(
            rt::ev::ACTIVATE, [this](rt::Event&) { onActive(); }, lifetime());
    state.setIsActive(true);
    if (!StateMgr::isBooting) {
        state.setScreenCmd(StateMgr::SCRN_CMD_NULL);
        state.setScreenSt(StateMgr::SCRN_ST_HOME);
        createHome();
        return;
    }
    // Cleared at once, so coming back to the home scene does not repeat the start-up.
    StateMgr::isBooting = false;
    state.setScreenSt(StateMgr::SCRN_ST_BOOTING);
    if (rt::Stage* st = stage()) {
        st->setFrameRate(FRAME_RATE);
        st->setQuality("high");
        st->setAlign("TL");
        st->setScaleMode("exactFit");
        Screen::instance().stage = st;
        services_.setAdStage(*st);
    }
    timeLoadPoint = 0;
    enterFrameListener_ = rt::Loop::instance().addEventListener(
        rt::ev::ENTER_FRAME, [this](rt::Event&) { onEnterFrame(); }, lifetime());
    // The frame listener acts on this state: from the next frame on it calls loadingSplash until
    // the splash may close.
    state.setScreenSt(StateMgr::SCRN_ST_SPLASH);
    addSplash();
    // The stores are opened before the gate starts, so the later steps can read the user id and
    // the first-run flag from them.
    GameStorage::instance().openSO();
    services_.openLevelStore();
    // Asks every 100 ms whether the first start is still pending. The timer is a member because
    // waitCanGo and showInstallFault both stop it.
    intervalId_ = std::make_unique<rt::Timer>(START_GATE_MS);
    intervalId_->addEventListener(
        rt::ev::TIMER, [this](rt::Event&) { waitCanGo(); }, lifetime());
    intervalId_->start();
    // A usage service that throws costs a warning only; the gate is already running and the
    // start-up goes on.
    try {
        services_.startUsageSession(appVersion(), Env::flurry_Id_var());
        services_.sendDeviceEvent();
    } catch (const std::exception& e) {
        rt::log::warn(std::string("usage session: ") + e.what());
    }
    services_.createReferrer(*this);
}

// Does not start the work itself. It leaves the state at wait-start, and onEnterFrame picks that
// up on a frame.
void MainController::waitCanGo() {
    if (services_.firstStartPending()) return;
    intervalId_->stop();
    StateMgr::instance().setAppSt(StateMgr::APP_ST_WAIT_START);
    StateMgr::instance().setAppSs(StateMgr::APP_SS_WAIT);
}

void MainController::onEnterFrame() {
    StateMgr& state = StateMgr::instance();
    // The two states are handled on separate frames: when loadingSplash asks for the close, this
    // chain has already taken its first branch, so the splash is removed on the following frame.
    if (state.screenSt() == StateMgr::SCRN_ST_SPLASH) {
        loadingSplash();
    } else if (state.screenSt() == StateMgr::SCRN_ST_CL_SPLASH) {
        closeSplash2();
        showScreen();
    }
    if (state.appSt() == StateMgr::APP_ST_WAIT_START) {
        // The state moves on before setup() is called, so a later frame does not start the work
        // again.
        state.setAppSt(StateMgr::APP_ST_STARTING);
        state.setAppSs(StateMgr::APP_SS_NULL);
        setup();
    }
}

// ---------------------------------------------------------------- start-up work

void MainController::setup() {
    try {
        deactivateListener_ = rt::AppLife::instance().addEventListener(
            rt::ev::DEACTIVATE, [this](rt::Event&) { onDeactivate(); }, lifetime());
        checkVersion = services_.createCheckVersion();
        services_.startBootFlag();
        after(STEP_MS, [this] { loadUid(); });
    } catch (const std::exception& e) {
        rt::log::warn(std::string("start-up: ") + e.what());
    }
}

// Starts the identity chain, and a step later the tables and level data without waiting for its
// answer. The splash waits for all of them together in loadingSplash.
void MainController::loadUid() {
    startChain();
    // The answer may have come during the call above, in which case there is nothing left to wait
    // for.
    if (!chainDone_) identityWait_ = after(IDENTITY_WAIT_MS, [this] { onIdentityWaitOver(); });
    after(STEP_MS, [this] {
        // The tables and level data come before the page tracker and the first page view, so
        // trouble in the reporting cannot hold them up.
        loadStringXml();
        prepareXml();
        try {
            services_.createPageTracker(*this);
        } catch (const std::exception& e) {
            rt::log::warn(std::string("page tracker: ") + e.what());
        }
        pageView("/BOOT_APP");
    });
}

// Begins a new identity sequence in place of the current one. It is used by the first start, by
// the retry on a network change and by the monitor's connect event.
void MainController::startChain() {
    rt::log::record("startup", {{"step", "identity"}});
    retire(std::move(uidObj_));
    std::weak_ptr<const void> alive = lifetime().token();
    try {
        // Only the latest sequence is heard: a dropped one may still be ending.
        const int run = ++chainRun_;
        uidObj_ = services_.loadUid(
            [this, alive, run] {
                if (!alive.expired() && run == chainRun_) onUidLoadComplete();
            },
            [this, alive, run] {
                if (!alive.expired() && run == chainRun_) onUidLoadFailed();
            });
    } catch (const std::exception& e) {
        rt::log::warn(std::string("identity: ") + e.what());
    }
}

// Ends the bounded wait and the retries, then loads the wallet for the identity. If a load with
// the local user id is still under way, its job is retired and this one takes its place.
void MainController::onUidLoadComplete() {
    chainDone_ = true;
    if (identityWait_) rt::clearTimeout(identityWait_);
    identityWait_ = 0;
    if (retryListener_) rt::NetworkInfo::instance().removeEventListener(retryListener_);
    retryListener_ = 0;
    retire(std::move(uidObj_));
    retire(std::move(pointObj_));
    std::weak_ptr<const void> alive = lifetime().token();
    pointObj_ = services_.loadPoint([this, alive] {
        if (!alive.expired()) onPointLoadComplete();
    });
}

void MainController::onPointLoadComplete() {
    retire(std::move(pointObj_));
    // Lets loadingSplash past the wallet condition. A second completion, after a late identity,
    // just sets it again.
    isLoadPoint = true;
    // A reload puts the refresh off, so it comes one minute after the latest load and not once for
    // each.
    if (confirmTimer_) rt::clearTimeout(confirmTimer_);
    confirmTimer_ = after(CONFIRM_POINT_MS, [this] { confirmPoint(); });
}

void MainController::confirmPoint() {
    confirmTimer_ = 0;
    services_.refreshPoint();
}

void MainController::onIdentityWaitOver() {
    identityWait_ = 0;
    goOnWithoutIdentity("identity-wait-over");
}

void MainController::onUidLoadFailed() {
    // Called from the job's own callback, so the job is retired and not destroyed here.
    retire(std::move(uidObj_));
    goOnWithoutIdentity("identity-failed");
}

// Both the timeout and a failure end here, and the flags let the fallback run once. If the wait
// ends at 10 s and the sequence fails at 12 s, the second call returns at the check; the retry
// listener is by then in place.
void MainController::goOnWithoutIdentity(const char* step) {
    if (identityWait_) rt::clearTimeout(identityWait_);
    identityWait_ = 0;
    if (chainDone_ || isLoadPoint || identityWaitOver_) return;
    identityWaitOver_ = true;
    rt::log::record("startup", {{"step", step}, {"uid", GameStorage::instance().uid()}});
    std::weak_ptr<const void> alive = lifetime().token();
    pointObj_ = services_.loadPoint([this, alive] {
        if (!alive.expired()) onPointLoadComplete();
    });
    // Only now, so that the retry does not compete with the first sequence while it still has time
    // to answer.
    listenForRetry();
}

void MainController::listenForRetry() {
    if (retryListener_) return;
    retryListener_ = rt::NetworkInfo::instance().addEventListener(
        rt::ev::NETWORK_CHANGE,
        [this](rt::Event&) {
            // While the first run's monitor is up, its NETWORK_CONNECT restarts the chain,
            // except on iOS, where the monitor does not follow network changes.
            bool monitorRestarts = networkWindow && Static::OS() != "ios";
            // A change that leaves no active network is passed over; the listener stays registered
            // and waits for the next one. After success onUidLoadComplete removes it.
            if (chainDone_ || monitorRestarts || !rt::NetworkInfo::instance().anyActive()) return;
            startChain();
        },
        lifetime());
}

// Connects one table loader to its completion method, and its read error to the install fault.
void MainController::listenTable(GetXml& loader, void (MainController::*onComplete)()) {
    loader.addEventListener(
        rt::ev::COMPLETE, [this, onComplete](rt::Event&) { (this->*onComplete)(); }, lifetime());
    loader.addEventListener(
        rt::ev::IO_ERROR,
        [this, &loader](rt::Event& e) {
            auto* err = e.as<rt::ErrorEvent>();
            // The error's own text is preferred; without one the loader's address is shown, so the
            // message can still name a file.
            showInstallFault(err && !err->text.empty() ? err->text : loader.url());
        },
        lifetime());
}

void MainController::loadStringXml() {
    // The tables are loaded once per set of loaders; enterHomeDefaults drops them and so permits a
    // new load.
    if (accountingXml_ && slidingXml_ && appXml_) return;
    accountingXml_ = std::make_shared<AccountingXml>();
    slidingXml_ = std::make_shared<SlidingXml>();
    appXml_ = std::make_shared<AppXml>();
    // All listeners are in place before the first load starts, so a loader that finishes or fails
    // within startLoadXml() is still heard.
    listenTable(*accountingXml_, &MainController::onAccountXmlLoadComlete);
    listenTable(*slidingXml_, &MainController::onSlidingXmlLoadComlete);
    listenTable(*appXml_, &MainController::onAppXmlLoadComlete);
    accountingXml_->startLoadXml();
    slidingXml_->startLoadXml();
    appXml_->startLoadXml();
}

void MainController::onAccountXmlLoadComlete() {
    isLoadAccountingXml = true;
    // The table is copied, so the text stays after the loader is dropped. With no document, the
    // flag is set all the same and Static keeps what it had.
    if (const rt::XmlDoc* doc = accountingXml_->getXmlData()) Static::accountingXml = *doc;
}

void MainController::onSlidingXmlLoadComlete() {
    isLoadSlidingXml = true;
    if (const rt::XmlDoc* doc = slidingXml_->getXmlData()) Static::slidingXml = *doc;
}

void MainController::onAppXmlLoadComlete() {
    isLoadAppXml = true;
    if (const rt::XmlDoc* doc = appXml_->getXmlData()) Static::appXml = *doc;
    // Waits for the app table, so its texts are in Static before the monitor is created.
    startNetMonitor();
}

void MainController::prepareXml() {
    setDropShadow();
    loadXML();
    explanationScroll();
}

void MainController::setDropShadow() {
    dropShadow = rt::DropShadowFilter{};
    dropShadow.distance = 1;
    dropShadow.angle = 90;
    dropShadow.color = 0x000000;
    dropShadow.alpha = 1;
    dropShadow.blurX = 5;
    dropShadow.blurY = 5;
    dropShadow.strength = 0.5;
    dropShadow.quality = 1;
    dropShadow.inner = dropShadow.knockout = dropShadow.hideObject = false;
}

void MainController::loadXML() {
    try {
        // Completion only sets isXmlLoaded, which loadingSplash tests on its next frame; a throw
        // counts as a damaged installation.
        services_.loadLevelData([this] { onLevelXmlLoadComplete(); });
    } catch (const std::exception& e) {
        showInstallFault(e.what());
    }
}

void MainController::onLevelXmlLoadComplete() { isXmlLoaded = true; }

void MainController::explanationScroll() {
    HomeScene* home = homeScene();
    if (!home) return;
    home->howToPlay()->setCacheAsBitmap(true);
    home->gradientMask()->setCacheAsBitmap(true);
    // The mask is set once; scrollPage later changes only the panel's position.
    home->howToPlay()->setMask(home->gradientMask());
}

void MainController::startNetMonitor() {
    // The monitor belongs to the first run and exists once at most. If it cannot be made, the
    // start-up goes on without it.
    if (GameStorage::instance().is2ndRunAfterInstall() || networkWindow) return;
    try {
        networkWindow = services_.createNetworkMonitor();
    } catch (const std::exception& e) {
        rt::log::warn(std::string("network monitor: ") + e.what());
    }
    if (!networkWindow) return;
    rt::ListenOptions opts;
    opts.priority = 10000;
    opts.owner = lifetime().token();
    monitorListener_ = networkWindow->addEventListener(
        "NETWORK_CONNECT", [this](rt::Event&) { changeOnlineProc(); }, opts);
    addChild(networkWindow);
}

void MainController::stopNetMonitor() {
    if (!networkWindow) return;
    networkWindow->removeEventListener(monitorListener_);
    monitorListener_ = 0;
    removeChild(networkWindow.get());
    // Leaves networkWindow null, after which the retry listener restarts the chain on network
    // changes by itself.
    retire(std::move(networkWindow));
}

void MainController::changeOnlineProc() {
    StateMgr::instance().setIsOnline(true);
    // A sequence still under way is replaced, and its late answer is dropped by the run number.
    startChain();
}
