#include "shell/MainController.h"

#include <algorithm>
#include <exception>

#include "core/GameStorage.h"
#include "runtime/AppLife.h"
#include "runtime/DisplayText.h"
#include "runtime/Log.h"
#include "runtime/NetworkInfo.h"
#include "runtime/Stage.h"
#include "runtime/Store.h"
#include "shell/AccountingXml.h"
#include "shell/AppXml.h"
#include "shell/BackKey.h"
#include "shell/Effect.h"
#include "shell/Env.h"
#include "shell/GameScene.h"
#include "shell/HomeScene.h"
#include "shell/Music.h"
#include "shell/Screen.h"
#include "shell/SelectionScene.h"
#include "shell/SlidingXml.h"
#include "shell/Splash.h"
#include "shell/StateMgr.h"
#include "shell/Static.h"

namespace {

constexpr const char* kResultHomeAd = "Result.Home.Button";
constexpr double kKnobTop = 200;
constexpr double kKnobBottom = 390;
constexpr double kPanelTop = 180;

std::string appVersion() { return rt::AppLife::instance().versionNumber(); }

// The controller that hears of failed store flushes: the one made last.
const MainController* storageFaultOwner = nullptr;

}  // namespace

const char* sceneName(SceneId id) {
    switch (id) {
    case SceneId::Home: return "home";
    case SceneId::Selection: return "selection";
    case SceneId::Game: return "game";
    }
    return "?";
}

MainController::MainController(StartupServices services) : services_(std::move(services)) {
    setName("main");
    std::weak_ptr<const void> alive = lifetime().token();
    rt::Store::setFlushFailureHandler([this, alive](const std::string&) {
        if (!alive.expired()) showStorageFault();
    });
    storageFaultOwner = this;
}

MainController::~MainController() {
    for (rt::TimerId id : timers_) rt::clearTimeout(id);
    if (storageFaultOwner == this) {
        rt::Store::setFlushFailureHandler(nullptr);
        storageFaultOwner = nullptr;
    }
}

rt::TimerId MainController::after(double ms, std::function<void()> fn) {
    std::weak_ptr<const void> alive = lifetime().token();
    rt::TimerId id = rt::setTimeout(
        [alive, fn = std::move(fn)] {
            if (!alive.expired()) fn();
        },
        ms);
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                                 [](rt::TimerId t) { return !rt::Loop::instance().timeoutPending(t); }),
                  timers_.end());
    timers_.push_back(id);
    return id;
}

void MainController::retire(std::shared_ptr<void> object) {
    if (!object) return;
    retired_.push_back(std::move(object));
    after(0, [this] {
        // Destructors may retire more; they go with the next round.
        std::vector<std::shared_ptr<void>> done;
        done.swap(retired_);
    });
}

void MainController::playClick() { Effect::click(); }

void MainController::bindSceneMusic() {
    if (music) music->removeMuteEvent();
    music.reset();
    HomeScene* home = homeScene();
    if (auto* button = home ? dynamic_cast<rt::Clip*>(home->muteMc()) : nullptr)
        music = std::make_unique<Music>(button);
}

void MainController::pageView(const std::string& page) {
    try {
        if (services_.pageView) services_.pageView(page);
    } catch (const std::exception& e) {
        rt::log::warn(std::string("page view: ") + e.what());
    }
}

void MainController::usageEvent(const std::string& event, const rt::Record& params) {
    try {
        if (services_.usageEvent) services_.usageEvent(event, params);
    } catch (const std::exception& e) {
        rt::log::warn(std::string("usage event: ") + e.what());
    }
}

// ---------------------------------------------------------------- scene flow

void MainController::start() {
    // The screens' cream shows in the margins of a screen whose shape differs from the design's.
    if (rt::Stage* st = stage()) st->setColor(0xFFF4E0);
    toScene(SceneId::Home);
}

void MainController::nextScene() {
    if (sceneId_ == SceneId::Home) toScene(SceneId::Selection);
    else if (sceneId_ == SceneId::Selection) toScene(SceneId::Game);
}

void MainController::prevScene() {
    if (sceneId_ == SceneId::Selection) toScene(SceneId::Home);
    else if (sceneId_ == SceneId::Game) toScene(SceneId::Selection);
}

HomeScene* MainController::homeScene() const { return dynamic_cast<HomeScene*>(scene_.get()); }
SelectionScene* MainController::selectionScene() const { return dynamic_cast<SelectionScene*>(scene_.get()); }
GameScene* MainController::gameScene() const { return dynamic_cast<GameScene*>(scene_.get()); }

void MainController::toScene(SceneId id) {
    if (scene_) {
        scene_->leave();
        retire(removeChild(scene_.get()));
        scene_.reset();
    }
    if (setupListener_) rt::Loop::instance().removeEventListener(setupListener_);
    setupListener_ = 0;
    sceneId_ = id;
    rt::log::record("scene", {{"name", sceneName(id)}});

    std::shared_ptr<Scene> next;
    try {
        switch (id) {
        case SceneId::Home: next = std::make_shared<HomeScene>(*this); break;
        case SceneId::Selection: next = std::make_shared<SelectionScene>(*this); break;
        case SceneId::Game: next = std::make_shared<GameScene>(*this); break;
        }
    } catch (const std::exception& e) {
        showInstallFault(e.what());
        return;
    }
    scene_ = next;
    addChildAt(scene_, 0);
    if (id == SceneId::Home) {
        enterHomeDefaults();
    } else if (id == SceneId::Selection) {
        selectedLevel = 0;
        stageNum = 0;
        doLoad = false;
    }
    scene_->enter();

    Scene* entered = scene_.get();
    setupListener_ = rt::Loop::instance().addEventListener(
        rt::ev::EXIT_FRAME,
        [this, entered](rt::Event&) {
            rt::Loop::instance().removeEventListener(setupListener_);
            setupListener_ = 0;
            if (scene_.get() != entered) return;
            try {
                entered->setup();
            } catch (const std::exception& e) {
                rt::log::warn(std::string("scene set-up: ") + e.what());
            }
        },
        lifetime());
}

void MainController::enterHomeDefaults() {
    me = this;
    bClosingSplash = false;
    accountingXml_.reset();
    slidingXml_.reset();
    appXml_.reset();
    isLoadAccountingXml = isLoadSlidingXml = isLoadAppXml = false;
    isAutoMode = false;
    blockHeight = blockWidth = 50;
    gameHeightUnit = gameWidthUnit = 6;
    startX = 10;
    startY = 125;
    blockContainer.reset();
    home_scrn.reset();
    bindSceneMusic();
    isXmlLoaded = false;
    isLoadPoint = false;
    timeLoadPoint = 0;
    isGaming = false;
    isDeactivate = false;
}

// ---------------------------------------------------------------- boot step and start gate

void MainController::onExecFrameScript() {
    rt::AppLife::instance().setKeepAwake(true);
    keyBackListener_ = services_.keyBackSource().addEventListener(
        "keyBack", [this](rt::Event&) { onKeyBackFrame1(); }, lifetime());
    frame_script_entry();
}

void MainController::frame_script_entry() {
    StateMgr& state = StateMgr::instance();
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
    enterFrameListener_ =
        rt::Loop::instance().addEventListener(rt::ev::ENTER_FRAME, [this](rt::Event&) { onEnterFrame(); }, lifetime());
    state.setScreenSt(StateMgr::SCRN_ST_SPLASH);
    addSplash();
    GameStorage::instance().openSO();
    services_.openLevelStore();
    intervalId_ = std::make_unique<rt::Timer>(START_GATE_MS);
    intervalId_->addEventListener(rt::ev::TIMER, [this](rt::Event&) { waitCanGo(); }, lifetime());
    intervalId_->start();
    try {
        services_.startUsageSession(appVersion(), Env::flurry_Id_var());
        services_.sendDeviceEvent();
    } catch (const std::exception& e) {
        rt::log::warn(std::string("usage session: ") + e.what());
    }
    services_.createReferrer(*this);
}

void MainController::waitCanGo() {
    if (services_.firstStartPending()) return;
    intervalId_->stop();
    StateMgr::instance().setAppSt(StateMgr::APP_ST_WAIT_START);
    StateMgr::instance().setAppSs(StateMgr::APP_SS_WAIT);
}

void MainController::onEnterFrame() {
    StateMgr& state = StateMgr::instance();
    if (state.screenSt() == StateMgr::SCRN_ST_SPLASH) {
        loadingSplash();
    } else if (state.screenSt() == StateMgr::SCRN_ST_CL_SPLASH) {
        closeSplash2();
        showScreen();
    }
    if (state.appSt() == StateMgr::APP_ST_WAIT_START) {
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

void MainController::loadUid() {
    startChain();
    if (!chainDone_) identityWait_ = after(IDENTITY_WAIT_MS, [this] { onIdentityWaitOver(); });
    after(STEP_MS, [this] {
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
    isLoadPoint = true;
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
    retire(std::move(uidObj_));
    goOnWithoutIdentity("identity-failed");
}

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
            if (chainDone_ || monitorRestarts || !rt::NetworkInfo::instance().anyActive()) return;
            startChain();
        },
        lifetime());
}

void MainController::listenTable(GetXml& loader, void (MainController::*onComplete)()) {
    loader.addEventListener(rt::ev::COMPLETE, [this, onComplete](rt::Event&) { (this->*onComplete)(); }, lifetime());
    loader.addEventListener(
        rt::ev::IO_ERROR,
        [this, &loader](rt::Event& e) {
            auto* err = e.as<rt::ErrorEvent>();
            showInstallFault(err && !err->text.empty() ? err->text : loader.url());
        },
        lifetime());
}

void MainController::loadStringXml() {
    if (accountingXml_ && slidingXml_ && appXml_) return;
    accountingXml_ = std::make_shared<AccountingXml>();
    slidingXml_ = std::make_shared<SlidingXml>();
    appXml_ = std::make_shared<AppXml>();
    listenTable(*accountingXml_, &MainController::onAccountXmlLoadComlete);
    listenTable(*slidingXml_, &MainController::onSlidingXmlLoadComlete);
    listenTable(*appXml_, &MainController::onAppXmlLoadComlete);
    accountingXml_->startLoadXml();
    slidingXml_->startLoadXml();
    appXml_->startLoadXml();
}

void MainController::onAccountXmlLoadComlete() {
    isLoadAccountingXml = true;
    if (const rt::XmlDoc* doc = accountingXml_->getXmlData()) Static::accountingXml = *doc;
}

void MainController::onSlidingXmlLoadComlete() {
    isLoadSlidingXml = true;
    if (const rt::XmlDoc* doc = slidingXml_->getXmlData()) Static::slidingXml = *doc;
}

void MainController::onAppXmlLoadComlete() {
    isLoadAppXml = true;
    if (const rt::XmlDoc* doc = appXml_->getXmlData()) Static::appXml = *doc;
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
    home->howToPlay()->setMask(home->gradientMask());
}

void MainController::startNetMonitor() {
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
    retire(std::move(networkWindow));
}

void MainController::changeOnlineProc() {
    StateMgr::instance().setIsOnline(true);
    startChain();
}

// ---------------------------------------------------------------- splash

void MainController::addSplash() {
    try {
        splash = std::make_shared<Splash>();
    } catch (const std::exception& e) {
        showInstallFault(e.what());
        return;
    }
    addChild(splash);
    splash->startView();
}

void MainController::loadingSplash() {
    ++timeLoadPoint;
    if (hasInstallFault()) return;
    if (!isLoadPoint) return;
    if (!isLoadAccountingXml || !isLoadSlidingXml || !isLoadAppXml) return;
    if (!splash || !checkVersion) return;
    bool workDone = isXmlLoaded && checkVersion->isFinish();
    if (!splash->isSplash() && workDone) closeSplash();
    else if (workDone) Static::bOpenFinish = true;
}

void MainController::closeSplash() {
    StateMgr::instance().setScreenSt(StateMgr::SCRN_ST_CL_SPLASH);
    bClosingSplash = true;
}

void MainController::closeSplash2() {
    if (rt::DisplayObject* child = getChildByName("splash")) retire(removeChild(child));
    splash.reset();
    bClosingSplash = false;
    after(500, [this] { services_.helloGamesService(); });
    services_.initAdmanager();
    services_.initAppMonitor();
    after(STEP_MS, [this] { services_.initBulkLoad(); });
}

void MainController::showScreen() {
    GameStorage& storage = GameStorage::instance();
    if (storage.is2ndRunAfterInstall()) {
        StateMgr::instance().setScreenSt(StateMgr::SCRN_ST_HOME);
        createHome();
        return;
    }
    StateMgr::instance().setScreenSt(StateMgr::SCRN_ST_HOW_TO);
    HomeScene* home = homeScene();
    if (home) {
        if (rt::TextField* t = home->howToTitle()) t->setText(Static::appXml.text("frame1/how_to_play/title"));
        if (rt::TextField* t = home->howToDescription())
            t->setText(Static::appXml.text("frame1/how_to_play/description"));
    }
    stopNetMonitor();
    storage.setIs2ndRunAfterInstall(true);
    if (home) {
        home->showHowTo(true);
        if (rt::Stage* st = stage())
            stageDownListener_ =
                st->addEventListener(rt::ev::MOUSE_DOWN, [this](rt::Event&) { startTouch(); }, lifetime());
        playBtnListener_ =
            home->playBtn()->addEventListener(rt::ev::CLICK, [this](rt::Event&) { onEnd1stSrceen(); }, lifetime());
    }
    Static::screenName = Static::SCREEN_NAME_1ST;
}

// ---------------------------------------------------------------- how-to screen

void MainController::startTouch() {
    rt::Stage* st = stage();
    if (!st) return;
    touchY_ = st->mouseY();
    endTouch();
    stageMoveListener_ = st->addEventListener(rt::ev::MOUSE_MOVE, [this](rt::Event&) { movePan(); }, lifetime());
    stageUpListener_ = st->addEventListener(rt::ev::MOUSE_UP, [this](rt::Event&) { endTouch(); }, lifetime());
}

void MainController::movePan() {
    rt::Stage* st = stage();
    HomeScene* home = homeScene();
    if (!st || !home) return;
    double y = st->mouseY();
    double d = y - touchY_;
    double knob = home->scroolPan()->y();
    if (d > 0) knob = std::max(kKnobTop, knob - d);
    else if (d < 0) knob = std::min(kKnobBottom, knob - d);
    touchY_ = y;
    home->scroolPan()->setY(knob);
    scrollPage(knob);
}

void MainController::endTouch() {
    if (rt::Stage* st = stage()) {
        if (stageMoveListener_) st->removeEventListener(stageMoveListener_);
        if (stageUpListener_) st->removeEventListener(stageUpListener_);
    }
    stageMoveListener_ = stageUpListener_ = 0;
}

void MainController::scrollPage(double knobY) {
    HomeScene* home = homeScene();
    if (!home) return;
    rt::Sprite* panel = home->howToPlay();
    panel->setY(kPanelTop - (knobY - kKnobTop) / (kKnobBottom - kKnobTop) * (panel->height() - 200));
}

void MainController::onEnd1stSrceen() {
    StateMgr::instance().setScreenSt(StateMgr::SCRN_ST_HOME);
    usageEvent("UiOp", {{"type", "button"}, {"op", "Start"}});
    playClick();
    endTouch();
    if (rt::Stage* st = stage(); st && stageDownListener_) st->removeEventListener(stageDownListener_);
    stageDownListener_ = 0;
    if (HomeScene* home = homeScene()) {
        home->playBtn()->removeEventListener(playBtnListener_);
        home->showHowTo(false);
    }
    playBtnListener_ = 0;
    createHome();
}

void MainController::backOnFrame1() { playClick(); }

void MainController::onKeyBackFrame1() {
    if (StateMgr::instance().screenSt() == StateMgr::SCRN_ST_HOW_TO) backOnFrame1();
}

// ---------------------------------------------------------------- the home screen

void MainController::createHome() {
    Static::isHome = true;
    Static::screenName = Static::SCREEN_NAME_HOME;
    pageView("/HOME");
    try {
        home_scrn = services_.createHome(*this);
    } catch (const std::exception& e) {
        showInstallFault(e.what());
        return;
    }
    if (!home_scrn) return;
    addChild(home_scrn->holder());
    if (music) music->removeMuteEvent();
    music.reset();
    if (auto* button = dynamic_cast<rt::Clip*>(home_scrn->muteButton())) music = std::make_unique<Music>(button);
    rt::EventDispatcher& home = home_scrn->home();
    homeListeners_ = {
        home.addEventListener("Start", [this](rt::Event&) { onEvStart(); }, lifetime()),
        home.addEventListener("challenge", [this](rt::Event&) { onEvChallenge(); }, lifetime()),
        home.addEventListener("relax", [this](rt::Event&) { onEvRelax(); }, lifetime()),
    };
    if (checkVersion && checkVersion->hasDialog()) {
        showDialog();
        return;
    }
    home_scrn->init();
    homeAds();
}

void MainController::homeAds() {
    if (services_.lockFlag()) {
        if (services_.run1stHome()) {
            services_.setUseOpts(false);
            services_.showBack(0);
            services_.setRun1stHome(false);
        } else if (services_.homeAdName().empty()) {
            services_.setUseOpts(false);
            services_.showBack(0);
        } else if (services_.homeAdName() == kResultHomeAd) {
            services_.setUseOpts(false);
            services_.showMiddle();
        }
        showShellAdBanner();
    }
    services_.setHomeAdName("");
}

void MainController::showShellAdBanner() { services_.showBannerRelation(0, Env::bannerPosition); }

void MainController::showDialog() {
    if (checkVersion && checkVersion->dialog()) popVersionUpDialog();
    else toHome();
}

void MainController::popVersionUpDialog() {
    std::shared_ptr<rt::DisplayObject> dialog = checkVersion->dialog();
    addChild(dialog);
    dialogListener_ =
        dialog->addEventListener(rt::ev::CLOSE, [this](rt::Event&) { closeVersionDialog(); }, lifetime());
    // The back key closes it as its close button does, and does nothing else on the home screen.
    std::weak_ptr<rt::DisplayObject> shown = dialog;
    backkey::closeDialog(*dialog, [shown] {
        if (auto d = shown.lock()) d->dispatchEvent(rt::ev::CLOSE);
    });
}

void MainController::closeVersionDialog() {
    if (std::shared_ptr<rt::DisplayObject> dialog = checkVersion ? checkVersion->dialog() : nullptr) {
        dialog->removeEventListener(dialogListener_);
        retire(removeChild(dialog.get()));
    }
    dialogListener_ = 0;
    checkVersion->setHasDialog(false);
    toHome();
    services_.setUseOpts(true);
    services_.setPrefer("backflip/interstitial");
    services_.showBack(0);
    services_.setRun1stHome(false);
}

void MainController::toHome() {
    Static::isHome = true;
    Static::screenName = Static::SCREEN_NAME_HOME;
    if (!home_scrn) return;
    home_scrn->init();
    home_scrn->setHomeBtn();
    showShellAdBanner();
}

void MainController::leaveHome() {
    if (!home_scrn) return;
    rt::EventDispatcher& home = home_scrn->home();
    for (rt::ListenerId id : homeListeners_) home.removeEventListener(id);
    homeListeners_.clear();
    home_scrn->removeWebIcons();
    std::shared_ptr<rt::DisplayObject> holder = home_scrn->holder();
    if (holder && holder->parent() == this) retire(removeChild(holder.get()));
    retire(std::shared_ptr<HomeScreenHandle>(std::move(home_scrn)));
}

void MainController::onEvStart() {
    pageView("/CONTINUE_SEL");
    leaveHome();
    bindSceneMusic();
    removeFrame1(false);
    services_.loadSaveData();
    startGameOnFrame1();
}

void MainController::startGameOnFrame1() {
    selectedLevel = services_.getContinueLevelId();
    usageEvent("UiOp", {{"type", "game"}, {"op", "LevelSelect"}});
    services_.setWaitFLogBegin(true);
    toScene(SceneId::Game);
}

void MainController::onEvChallenge() {
    pageView("/CHALLENGE_SEL");
    bindSceneMusic();
    leaveHome();
    services_.setLevelMode("c");
    StateMgr::instance().setScreenSt(StateMgr::SCRN_ST_SEL_EASY);
    removeFrame1();
}

void MainController::onEvRelax() {
    pageView("/RELAX_SEL");
    bindSceneMusic();
    leaveHome();
    services_.setLevelMode("r");
    removeFrame1();
}

void MainController::removeFrame1(bool next) {
    if (enterFrameListener_) rt::Loop::instance().removeEventListener(enterFrameListener_);
    enterFrameListener_ = 0;
    if (keyBackListener_) services_.keyBackSource().removeEventListener(keyBackListener_);
    keyBackListener_ = 0;
    if (music) music->removeMuteEvent();
    music.reset();
    Static::isHome = false;
    if (next) nextScene();
}

// ---------------------------------------------------------------- background and back

void MainController::onDeactivate() {
    StateMgr::instance().setIsActive(false);
    isDeactivate = true;
    Music::onStop();
    if (isGaming && !isAutoMode)
        if (GameScene* game = gameScene()) game->saveState();
}

void MainController::onActive() {
    StateMgr::instance().setIsActive(true);
    isDeactivate = false;
    Music::onActive();
}

// ---------------------------------------------------------------- start-up that cannot finish

void MainController::showInstallFault(const std::string& file) {
    if (hasInstallFault()) return;
    installFault_ = file.empty() ? std::string("(unknown file)") : file;
    rt::log::record("fault", {{"text", installFault_}});
    if (intervalId_) intervalId_->stop();

    faultScreen_ = std::make_shared<rt::Sprite>();
    faultScreen_->setName("installFault");
    faultScreen_->graphics().beginFill(0xFFF4E0);
    faultScreen_->graphics().drawRect(0, 0, rt::Stage::kDesignWidth, rt::Stage::kDesignHeight);
    faultScreen_->graphics().endFill();
    faultScreen_->graphics().beginFill(0xFFFFFF);
    faultScreen_->graphics().drawRoundRect(16, 120, 288, 240, 24);
    faultScreen_->graphics().endFill();

    auto title = std::make_shared<rt::TextField>();
    title->setName("faultTitle");
    title->setPosition(24, 136);
    title->setBox(272, 56);
    title->setSize(18);
    title->setBold(true);
    title->setColor(0x24324A);
    title->setAlign(rt::TextField::Align::Center);
    title->setMultiline(true);
    title->setWordWrap(true);
    title->setText("Slide Out cannot start.\nSlide Out を起動できません。");
    faultScreen_->addChild(title);

    auto message = std::make_shared<rt::TextField>();
    message->setName("faultMessage");
    message->setPosition(24, 200);
    message->setBox(272, 150);
    message->setSize(13);
    message->setColor(0x24324A);
    message->setAlign(rt::TextField::Align::Center);
    message->setMultiline(true);
    message->setWordWrap(true);
    message->setText("A file of the installation is missing or damaged:\n" + installFault_ +
                     "\n\nPlease reinstall the app.\nアプリを入れ直してください。");
    faultScreen_->addChild(message);
    addChild(faultScreen_);

    // Nothing behind this screen can go on: the back key leaves the app, ahead of every
    // screen's own handling of it.
    rt::ListenOptions first;
    first.priority = 1 << 20;
    first.owner = lifetime().token();
    rt::AppLife::instance().addEventListener(
        rt::ev::KEY_DOWN,
        [](rt::Event& e) {
            auto* key = e.as<rt::KeyboardEvent>();
            if (!key || key->keyCode != rt::AppLife::KEY_BACK) return;
            e.stopImmediatePropagation();
            rt::log::record("fault", {{"event", "quit"}, {"reason", "back"}});
            rt::AppLife::instance().quit();
        },
        first);
}

// ---------------------------------------------------------------- storage that cannot be written

void MainController::showStorageFault() {
    if (storageFaultShown_) return;
    storageFaultShown_ = true;
    std::string text = Static::appXml.text("storage_error/message");
    // Before the tables are in, both languages.
    if (text.empty()) text = "Your progress could not be saved.\n進行状況を保存できませんでした。";
    rt::log::record("storageFault", {{"text", text}});

    auto note = std::make_shared<rt::Sprite>();
    note->setName("storageFault");
    note->graphics().beginFill(0x24324A, 0.92);
    note->graphics().drawRoundRect(16, 318, 288, 58, 16);
    note->graphics().endFill();
    note->setMouseEnabled(false);
    note->setMouseChildren(false);
    auto message = std::make_shared<rt::TextField>();
    message->setName("storageFaultText");
    message->setPosition(28, 326);
    message->setBox(264, 44);
    message->setSize(13);
    message->setColor(0xFFFFFF);
    message->setAlign(rt::TextField::Align::Center);
    message->setMultiline(true);
    message->setWordWrap(true);
    message->setText(text);
    note->addChild(message);
    std::weak_ptr<rt::Sprite> shown = note;
    addChild(note);
    after(STORAGE_FAULT_MS, [this, shown] {
        if (auto note = shown.lock(); note && note->parent() == this) retire(removeChild(note.get()));
    });
}
