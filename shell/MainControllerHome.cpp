// The home screen of the home scene: building it with its advertising, the version-up
// dialog over it, and leaving it for a continued game or the puzzle lists.
#include <exception>

#include "shell/base/BackKey.h"
#include "shell/base/Env.h"
#include "shell/MainController.h"
#include "shell/Music.h"
#include "shell/base/StateMgr.h"
#include "shell/base/Static.h"

namespace {

// The ad name for which homeAds shows the middle ad instead of the back one.
constexpr const char* kResultHomeAd = "Result.Home.Button";

}  // namespace

// ---------------------------------------------------------------- the home screen

void MainController::createHome() {
    // Builds the home screen and connects it, both after the start-up and on each later home
    // entry. A builder that throws ends in the install fault; one that returns null leaves
    // home_scrn empty, which toHome and leaveHome accept.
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
    // The sound handler moves from the scene's own button to the one on the home screen; the old
    // one is unhooked first so that only one is connected.
    if (music) music->removeMuteEvent();
    music.reset();
    if (auto* button = dynamic_cast<rt::Clip*>(home_scrn->muteButton())) music = std::make_unique<Music>(button);
    rt::EventDispatcher& home = home_scrn->home();
    homeListeners_ = {
        home.addEventListener(
            "Start", [this](rt::Event&) { onEvStart(); }, lifetime()),
        home.addEventListener(
            "challenge", [this](rt::Event&) { onEvChallenge(); }, lifetime()),
        home.addEventListener(
            "relax", [this](rt::Event&) { onEvRelax(); }, lifetime()),
    };
    // With an update dialog waiting, init() and the banner are put off until toHome runs, which
    // happens when the dialog closes.
    if (checkVersion && checkVersion->hasDialog()) {
        showDialog();
        return;
    }
    home_scrn->init();
    homeAds();
}

// With lockFlag() set, the first home of the run or an empty ad name brings the back ad, the
// result-home name the middle ad, and another name just the banner. The name is cleared in every
// case, so it counts for one visit only.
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
    // hasDialog() can be true while there is no dialog object to show; the home screen is then
    // finished at once.
    if (checkVersion && checkVersion->dialog()) popVersionUpDialog();
    else toHome();
}

void MainController::popVersionUpDialog() {
    std::shared_ptr<rt::DisplayObject> dialog = checkVersion->dialog();
    addChild(dialog);
    dialogListener_ = dialog->addEventListener(
        rt::ev::CLOSE, [this](rt::Event&) { closeVersionDialog(); }, lifetime());
    // The back key closes it as its close button does, and does nothing else on the home screen.
    std::weak_ptr<rt::DisplayObject> shown = dialog;
    backkey::closeDialog(*dialog, [shown] {
        if (auto d = shown.lock()) d->dispatchEvent(rt::ev::CLOSE);
    });
}

// Runs inside the dialog's own CLOSE event, whether its button or the back key sent it, so the
// dialog is retired and not destroyed here. toHome then does the initialisation that createHome
// skipped.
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

// Disconnects the home screen before taking it off the display. A second call finds home_scrn
// empty and returns.
void MainController::leaveHome() {
    if (!home_scrn) return;
    rt::EventDispatcher& home = home_scrn->home();
    for (rt::ListenerId id : homeListeners_) home.removeEventListener(id);
    homeListeners_.clear();
    home_scrn->removeWebIcons();
    std::shared_ptr<rt::DisplayObject> holder = home_scrn->holder();
    if (holder && holder->parent() == this) retire(removeChild(holder.get()));
    // Its events lead here, so the handle is turned into a shared pointer and retired; home_scrn
    // is null from this line on.
    retire(std::shared_ptr<HomeScreenHandle>(std::move(home_scrn)));
}

void MainController::onEvStart() {
    pageView("/CONTINUE_SEL");
    leaveHome();
    bindSceneMusic();
    // False because a continued game goes straight to the game scene; true would enter the
    // selection scene on the way.
    removeFrame1(false);
    // The saved data is loaded first, as startGameOnFrame1 asks for the level to continue right
    // after it.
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

// Ends the home scene's frame and back-key listeners, which would otherwise go on running in the
// other scenes. The ids are zeroed, so a repeated call does nothing harmful. With next true it
// moves on to the selection scene.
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
