// The root of the game's display: the scene flow, the splash and what follows it, the app in
// the background, and the screens of a start-up that cannot finish or storage that cannot be
// written. The start-up, the how-to screen and the home screen have files of their own.
#include "shell/MainController.h"

#include <algorithm>
#include <exception>

#include "core/GameStorage.h"
#include "runtime/AppLife.h"
#include "runtime/DisplayText.h"
#include "runtime/Log.h"
#include "runtime/Stage.h"
#include "runtime/Store.h"
#include "shell/base/Effect.h"
#include "shell/AccountingXml.h"
#include "shell/AppXml.h"
#include "shell/base/BackKey.h"
#include "shell/base/Env.h"
#include "shell/GameScene.h"
#include "shell/HomeScene.h"
#include "shell/Music.h"
#include "shell/SelectionScene.h"
#include "shell/Splash.h"
#include "shell/base/StateMgr.h"
#include "shell/base/Static.h"

namespace {

// The controller that hears of failed store flushes: the one made last.
const MainController* storageFaultOwner = nullptr;

}  // namespace

// Gives the name that toScene writes to the log at each change; a value outside the three scenes
// yields "?" instead of running off the end of the function.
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
    // The store keeps this handler outside the controller, so it checks the lifetime token before
    // it touches any member.
    rt::Store::setFlushFailureHandler([this, alive](const std::string&) {
        if (!alive.expired()) showStorageFault();
    });
    storageFaultOwner = this;
}

MainController::~MainController() {
    for (rt::TimerId id : timers_) rt::clearTimeout(id);
    // A controller made later has already put its own handler in place. If A is made, then B, and
    // A goes first, the owner is B and its handler must stay; only the current owner clears it.
    if (storageFaultOwner == this) {
        rt::Store::setFlushFailureHandler(nullptr);
        storageFaultOwner = nullptr;
    }
}

// Wraps fn in a check of the lifetime token and keeps the timer's id so that the destructor can
// clear it. Work that is put off goes through here instead of calling setTimeout directly.
rt::TimerId MainController::after(double ms, std::function<void()> fn) {
    std::weak_ptr<const void> alive = lifetime().token();
    rt::TimerId id = rt::setTimeout(
        [alive, fn = std::move(fn)] {
            if (!alive.expired()) fn();
        },
        ms);
    // Ids of timers that have fired or been cleared are dropped at each call, so the list holds
    // pending timers and does not grow through a long run.
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                                 [](rt::TimerId t) { return !rt::Loop::instance().timeoutPending(t); }),
                  timers_.end());
    timers_.push_back(id);
    return id;
}

// Takes over the last reference and lets it go in a zero-delay timer. Scenes, dialogs and loaders
// are often dropped from inside their own callbacks, and destroying them there would free the code
// still running. Null is ignored.
void MainController::retire(std::shared_ptr<void> object) {
    if (!object) return;
    retired_.push_back(std::move(object));
    after(0, [this] {
        // Destructors may retire more; they go with the next round.
        std::vector<std::shared_ptr<void>> done;
        // The swap empties the member before anything is destroyed, so a destructor that calls
        // retire adds to a fresh list and not to the one being torn down. When one event retires
        // two objects, the first timer frees both and the second finds the list empty.
        done.swap(retired_);
    });
}

void MainController::playClick() { Effect::click(); }

// Unhooks the old handler before making the new one. Outside the home scene, or when its sound
// button is not a Clip, music stays null, which is why users of it test it first.
void MainController::bindSceneMusic() {
    if (music) music->removeMuteEvent();
    music.reset();
    HomeScene* home = homeScene();
    if (auto* button = home ? dynamic_cast<rt::Clip*>(home->muteMc()) : nullptr)
        music = std::make_unique<Music>(button);
}

// Reporting must not get in the way of play: an unset callback is skipped, and an exception from a
// set one ends here as a warning, so the caller goes on to its next step.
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

// Moves one step forward; in the game scene, the last one, it does nothing.
void MainController::nextScene() {
    if (sceneId_ == SceneId::Home) toScene(SceneId::Selection);
    else if (sceneId_ == SceneId::Selection) toScene(SceneId::Game);
}

void MainController::prevScene() {
    if (sceneId_ == SceneId::Selection) toScene(SceneId::Home);
    else if (sceneId_ == SceneId::Game) toScene(SceneId::Selection);
}

// These three give null when another scene is on show or when none is, as happens while toScene is
// building the next one, so callers must test the result.
HomeScene* MainController::homeScene() const { return dynamic_cast<HomeScene*>(scene_.get()); }
SelectionScene* MainController::selectionScene() const { return dynamic_cast<SelectionScene*>(scene_.get()); }
GameScene* MainController::gameScene() const { return dynamic_cast<GameScene*>(scene_.get()); }

// Takes the old scene down fully before the new one is built, so both are not held on the display
// at once. The new scene then gets its defaults, enter() and, at the end of a frame, setup(), in
// that order.
void MainController::toScene(SceneId id) {
    if (scene_) {
        scene_->leave();
        // The call may come from a button of this very scene, so the scene is retired and outlives
        // the event that asked for the change.
        retire(removeChild(scene_.get()));
        scene_.reset();
    }
    // A set-up still waiting belongs to the scene just left. Without this, two changes within one
    // frame would leave the first listener registered and its id overwritten.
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
        // The scene pointer is still null here, so the fault screen goes up with no scene behind
        // it and no set-up is scheduled.
        showInstallFault(e.what());
        return;
    }
    scene_ = next;
    // Index 0 puts the scene beneath whatever the controller already shows, such as the splash or
    // the storage note.
    addChildAt(scene_, 0);
    if (id == SceneId::Home) {
        // Must follow the assignment of scene_, because bindSceneMusic looks up the sound button
        // through homeScene().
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
            // Removes itself on its first call, so setup() runs once per entry. The id is cleared
            // before setup() runs, so a scene change made from there can register its own
            // listener.
            rt::Loop::instance().removeEventListener(setupListener_);
            setupListener_ = 0;
            // The pointer is only compared, not used, until this shows that the same scene is
            // still the current one.
            if (scene_.get() != entered) return;
            try {
                entered->setup();
            } catch (const std::exception& e) {
                rt::log::warn(std::string("scene set-up: ") + e.what());
            }
        },
        lifetime());
}

// Puts the state shared with the scenes back to its starting values at each home entry. The
// loaders and their flags are dropped, but the tables already copied into Static are kept, so
// texts stay available on later entries.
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

// Called on each frame of the splash state, it decides whether the splash may close. It needs the
// wallet, all three string tables, the level data and a finished update check; while one is
// outstanding it returns and tries again on the next frame. After an install fault it stays shut
// for good.
void MainController::loadingSplash() {
    ++timeLoadPoint;
    if (hasInstallFault()) return;
    if (!isLoadPoint) return;
    if (!isLoadAccountingXml || !isLoadSlidingXml || !isLoadAppXml) return;
    if (!splash || !checkVersion) return;
    bool workDone = isXmlLoaded && checkVersion->isFinish();
    // Work may end before the splash does. Then bOpenFinish is set on each frame until isSplash()
    // turns false, and that frame closes it.
    if (!splash->isSplash() && workDone) closeSplash();
    else if (workDone) Static::bOpenFinish = true;
}

// Only changes the state. The splash comes off on the next frame, when onEnterFrame sees that
// state and calls closeSplash2 and showScreen.
void MainController::closeSplash() {
    StateMgr::instance().setScreenSt(StateMgr::SCRN_ST_CL_SPLASH);
    bClosingSplash = true;
}

void MainController::closeSplash2() {
    if (rt::DisplayObject* child = getChildByName("splash")) retire(removeChild(child));
    splash.reset();
    bClosingSplash = false;
    // Spreads the remaining service starts out: the ad manager and app monitor now, the bulk load
    // after 250 ms, the games service greeting after 500 ms.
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
    // Set as soon as the how-to screen is chosen, not when it is left, so quitting in the middle
    // of it still leads to the home screen next time. It also keeps startNetMonitor from putting
    // the monitor back.
    storage.setIs2ndRunAfterInstall(true);
    if (home) {
        home->showHowTo(true);
        if (rt::Stage* st = stage())
            stageDownListener_ = st->addEventListener(
                rt::ev::MOUSE_DOWN, [this](rt::Event&) { startTouch(); }, lifetime());
        playBtnListener_ = home->playBtn()->addEventListener(
            rt::ev::CLICK, [this](rt::Event&) { onEnd1stSrceen(); }, lifetime());
    }
    Static::screenName = Static::SCREEN_NAME_1ST;
}

// ---------------------------------------------------------------- background and back

void MainController::onDeactivate() {
    StateMgr::instance().setIsActive(false);
    isDeactivate = true;
    Music::onStop();
    // Only a game the player is playing is saved; a board in auto mode is left out. The state is
    // written now because the app may be ended while it is in the background.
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
    // The first fault stays on screen and later ones are ignored. A non-empty installFault_ is the
    // flag itself, which is why an empty file name is replaced by a text.
    if (hasInstallFault()) return;
    installFault_ = file.empty() ? std::string("(unknown file)") : file;
    rt::log::record("fault", {{"text", installFault_}});
    // Stops the start gate if it is still ticking, so waitCanGo cannot begin the start-up work
    // behind this screen.
    if (intervalId_) intervalId_->stop();

    faultScreen_ = std::make_shared<rt::Sprite>();
    faultScreen_->setName("installFault");
    faultScreen_->graphics().beginFill(0xFFF4E0);
    // Covers the whole design area, so nothing of the scene or splash shows around the white
    // panel.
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
    // A very high priority, 1048576, puts this listener first, and stopping propagation below then
    // keeps the key from listeners of lower priority.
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
    // Set before the note is built and not reset, so repeated flush failures in one run show a
    // single note.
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
    // With the mouse off for the note and its children, touches reach what lies beneath it.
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
    // Held weakly so that the timer does not keep the note alive. When it fires, the note is
    // removed only if it still exists and is still a child of this controller.
    std::weak_ptr<rt::Sprite> shown = note;
    addChild(note);
    after(STORAGE_FAULT_MS, [this, shown] {
        if (auto note = shown.lock(); note && note->parent() == this) retire(removeChild(note.get()));
    });
}
