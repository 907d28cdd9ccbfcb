// The game scene's flow: entry, the set-up timers, the buttons, replay, the hint dialog,
// leaving for the list, the result pause and the result screen, and the back key. The
// board and the clear are in GameSceneBoard.cpp.
#include "shell/GameScene.h"

#include <exception>

#include "coins/Hint.h"
#include "core/GameStorage.h"
#include "core/LevelManager.h"
#include "runtime/AppLife.h"
#include "runtime/Image.h"
#include "runtime/Layout.h"
#include "runtime/Log.h"
#include "runtime/Stage.h"
#include "runtime/Tween.h"
#include "shell/Answer.h"
#include "shell/Block.h"
#include "shell/base/Effect.h"
#include "shell/MainController.h"
#include "shell/MovesToGoCounter.h"
#include "shell/Music.h"
#include "shell/ResultWithAdmob.h"
#include "shell/ShortestReplay.h"
#include "shell/base/StateMgr.h"
#include "shell/base/Static.h"

namespace {

// Runs one puzzle from entry to exit: onExitFrame3() resets the state of the game, and setup3()
// chains one-shot timers that bring up sound, buttons, labels and at last the board, after which
// boardReady_ is set. Button clicks go through clickGameBtn(), which turns the buttons off and
// leaves it to the replay and hint paths to turn them on again. The running flag, the chosen level
// and the board layer sit on the main controller and the guide options on LevelManager, so leaving
// has to settle those too. After a clear, onePause() counts frames, then createResultScreen()
// takes over until one of its buttons closes it.
LevelManager& lm() { return LevelManager::instance(); }

const char* const kButtons[] = {"refreshLevelBtn", "backtoLevelsBtn", "autoBtn"};

// Keeps an object alive until the event being handled has run to its end.
void retireLater(std::shared_ptr<void> object) {
    // The callback does nothing by design: what counts is the captured reference, which lasts
    // until the zero-delay timer is done with. An empty pointer sets no timer.
    if (object) rt::setTimeout([object] {}, 0);
}

}  // namespace

GameScene::GameScene(MainController& main) : Scene(main, SceneId::Game) {
    setName("gameScene");
    layer_ = addChild(rt::loadLayout("assets/ui/game.xml"));
    // Without its block pictures the board cannot be read: that stops the game as a broken file.
    for (int kind : {KIND_H2, KIND_H3, KIND_V2, KIND_V3, KIND_TARGET}) {
        const std::string src = Block::pictureOf(kind);
        auto [w, h] = rt::image::naturalSize(src);
        if (w <= 0 || h <= 0) throw std::runtime_error(src + ": the picture cannot be read");
    }
    movesToGo_ = std::make_unique<MovesToGoCounter>(*layer_, label("bestTxt"), lifetime());
    // The sound button stays over everything of the scene's own layer, the hint dialog too.
    if (rt::DisplayObject* mute = layer_->getChildByName("mute_mc"))
        layer_->setChildIndex(mute, layer_->numChildren() - 1);
}

GameScene::~GameScene() {
    // These cover a scene that is destroyed without leave(); after leave() there is normally
    // nothing left for them to end.
    clearTimers();
    endDragListeners();
}

rt::DisplayObject* GameScene::control(const std::string& name) const { return layer_->findByName(name); }

// Gives null both when the layout has no such name and when the object is not a text field, so
// callers test the result before using it.
rt::TextField* GameScene::label(const std::string& name) const {
    return dynamic_cast<rt::TextField*>(layer_->findByName(name));
}

int GameScene::selectedLevel() const { return main().selectedLevel; }

rt::Sprite* GameScene::blockContainer() const { return main().blockContainer.get(); }

// Ties a one-shot timer to the scene in two ways: its id goes into timers_ for clearTimers() to
// cancel, and the weak token turns a late callback into a no-op once the scene's lifetime is over.
// The token is weak so that a pending timer does not prolong that lifetime.
rt::TimerId GameScene::after(double ms, std::function<void()> fn) {
    std::weak_ptr<const void> alive = lifetime().token();
    rt::TimerId id = rt::setTimeout(
        [alive, fn = std::move(fn)] {
            if (!alive.expired()) fn();
        },
        ms);
    timers_.push_back(id);
    return id;
}

// tutorialTimer_ is zeroed along with the list that holds its id, because acceptsPress() refuses a
// press as long as it is not zero.
void GameScene::clearTimers() {
    for (rt::TimerId id : timers_) rt::clearTimeout(id);
    timers_.clear();
    tutorialTimer_ = 0;
}

// Statistics must not stop the game: a hook that is not set is skipped, and an exception from it
// is logged and dropped. usageEvent() treats its hook the same way.
void GameScene::pageView(const std::string& page) {
    try {
        if (main().services().pageView) main().services().pageView(page);
    } catch (const std::exception& e) {
        rt::log::warn("page view: " + std::string(e.what()));
    }
}

void GameScene::usageEvent(const std::string& event, const rt::Record& params) {
    try {
        if (main().services().usageEvent) main().services().usageEvent(event, params);
    } catch (const std::exception& e) {
        rt::log::warn("usage event: " + std::string(e.what()));
    }
}

// Starts from the fixed type and op and then adds the extra fields, so the Begin event goes out
// with type, op and id.
void GameScene::uiOp(const std::string& op, rt::Record extra) {
    rt::Record params{{"type", "game"}, {"op", op}};
    for (auto& [key, value] : extra) params.set(key, value);
    usageEvent("UiOp", params);
}

// ---------------------------------------------------------------- entry and set-up

void GameScene::onExitFrame3() {
    // text() reads through xml3, so this has to come before the first label is written.
    xml3 = Static::appXml;
    movementNum = 0;
    mouseDownAvailable = true;
    // True means the buttons are off. setGameButton() returns at once when it is false, so the
    // set-up relies on this value.
    isRemoveButton = true;
    if (rt::TextField* hintTxt = label("hintTxt")) hintTxt->setText(text("frame3/game/hint"));
    answer_ = std::make_unique<Answer>();
    starNum = countPause = score = difCoin = 0;
    // A board left over from the last game is not this game's.
    main().blockContainer.reset();
}

// The timer of one step starts the next, which fixes the order: sound at 150 ms, buttons at 200,
// labels and grid at 250, the page view at 300 and the board at 350 at the earliest. The try
// covers just the code that runs now, since the callbacks run after it has been left.
void GameScene::setup3() {
    try {
        StateMgr::instance().setScreenSt(StateMgr::SCRN_ST_GAME);
        Static::screenName = Static::SCREEN_NAME_GAME;
        // Back presses are taken from here on, before there is a board, so onKeyBack() can run
        // between two set-up steps.
        keyBackListener_ = main().services().keyBackSource().addEventListener(
            "keyBack", [this](rt::Event&) { onKeyBack(); }, lifetime());
        keyListener_ = rt::AppLife::instance().addEventListener(
            rt::ev::KEY_DOWN,
            [this](rt::Event& e) {
                if (auto* key = dynamic_cast<rt::KeyboardEvent*>(&e)) onKey(key->keyCode, key->ctrlKey);
            },
            lifetime());
        after(SETUP_SOUND_MS, [this] {
            // music_ stays null when the layout has no such clip, which is why its users test it
            // first.
            if (auto* mute = dynamic_cast<rt::Clip*>(control("mute_mc"))) music_ = std::make_unique<Music>(mute);
            after(SETUP_STEP_MS, [this] {
                setGameButton();
                after(SETUP_STEP_MS, [this] {
                    // Loads the grid that locateBlocks() lays out two steps later, so the two may
                    // not change places.
                    defineLevelInfo(selectedLevel());
                    after(SETUP_STEP_MS, [this] {
                        pageView("/START_GAME");
                        after(SETUP_STEP_MS, [this] {
                            // A resumed game gets no tutorial. doLoad is lowered after use, so
                            // that the next entry starts a fresh puzzle.
                            if (main().doLoad) {
                                loading();
                                main().doLoad = false;
                            } else {
                                locateBlocks();
                                if (tutorialApplies())
                                    tutorialTimer_ = after(TUTORIAL_DELAY_MS, [this] { startTutorialGuide(); });
                            }
                            // Set last, on both branches: from here on cancelFrame3() may save and
                            // acceptsPress() may say yes.
                            boardReady_ = true;
                        });
                    });
                });
            });
        });
    } catch (const std::exception& e) {
        rt::log::warn("game set-up: " + std::string(e.what()));
    }
}

bool GameScene::tutorialApplies() const { return startsTutorial(selectedLevel(), LevelManager::so_stepModeOver()); }

void GameScene::startTutorialGuide() {
    // The timer has fired, so its id is dropped at once; otherwise acceptsPress() would go on
    // treating the tutorial as still waiting.
    tutorialTimer_ = 0;
    if (main().isGaming) startGuide();
}

void GameScene::startGuide() {
    if (!answer_) return;
    answer_->openStepByStepMode(*this);
    answer_->doStepByStepMode();
}

// Serves the first start, the replay button and refresh() alike, so it puts back what play has
// changed: counter, grid, stars and undo history. It does not move the blocks; callers slide them
// home themselves.
void GameScene::defineLevelInfo(int level) {
    LevelManager& m = lm();
    // Lets one Begin event out per start: the replay button raises the flag and this lowers it, so
    // a further call without a new raise logs nothing.
    if (m.bWaitFLogBegin) {
        uiOp("Begin", {{"id", level}});
        m.bWaitFLogBegin = false;
    }
    // Restarts the ready time: acceptsPress() says no until READY_TIME_MS have passed since this
    // moment.
    m.gameOptions_beginTime = rt::Loop::instance().now();
    try {
        if (rt::TextField* t = label("levelNumTxt"))
            t->setText(text("frame3/game/level") + " " + std::to_string(LevelManager::levelModeId()));
        movementNum = 0;
        setMovementLabel();
        if (rt::TextField* t = label("minMovesTxt"))
            t->setText(text("frame3/game/min") + ":" + std::to_string(m.minMovesOf(level)));
        setLevelInfo();
        showLevelStars();
        updateMovesToGo();
        // The recorded moves belong to the grid that has just been replaced, so none may stay for
        // an undo.
        history_.clear();
        showUndoButton();
    } catch (const std::exception& e) {
        rt::log::warn("puzzle " + std::to_string(level) + ": " + e.what());
    }
}

void GameScene::setMovementLabel() {
    if (rt::TextField* t = label("movementNumTxt"))
        t->setText(text("frame3/game/movement") + ":" + std::to_string(movementNum));
}

// ---------------------------------------------------------------- buttons

void GameScene::setGameButton() {
    // The flag makes this and removeGameButton() a pair: a second call in a row ends here, so no
    // button gets two click listeners and one tap cannot act twice.
    if (!isRemoveButton) return;
    isRemoveButton = false;
    for (const char* id : kButtons) {
        rt::DisplayObject* button = control(id);
        if (!button) continue;
        button->setAlpha(1);
        std::string name = id;
        // The listener is stored with its button, so removeGameButton() can take it off without a
        // second look-up by name.
        buttonListeners_.push_back(
            {button, button->addEventListener(
                         rt::ev::CLICK, [this, name](rt::Event&) { clickGameBtn(name); }, lifetime())});
    }
    // The undo button keeps the guide on: it is not one of the buttons that leave it.
    if (rt::DisplayObject* undoBtn = control("undoBtn")) {
        auto on = [&](const char* type, std::function<void()> fn) {
            buttonListeners_.push_back({undoBtn, undoBtn->addEventListener(
                                                     type, [fn = std::move(fn)](rt::Event&) { fn(); }, lifetime())});
        };
        // Press, click and roll-out are heard separately, because one button offers both a short
        // press and one held for UNDO_LONG_PRESS_MS.
        on(rt::ev::MOUSE_DOWN, [this] { onUndoPress(); });
        on(rt::ev::CLICK, [this] { onUndoClick(); });
        on(rt::ev::ROLL_OUT, [this] { endUndoLongPress(); });
    }
    showUndoButton();
}

// Dims the buttons of kButtons and takes off their listeners and the undo button's. clickGameBtn()
// tests the same flag, so a direct call is refused as well until setGameButton() has run.
void GameScene::removeGameButton() {
    if (isRemoveButton) return;
    isRemoveButton = true;
    for (const char* id : kButtons)
        if (rt::DisplayObject* button = control(id)) button->setAlpha(BUTTON_OFF_ALPHA);
    for (auto& [button, listener] : buttonListeners_) button->removeEventListener(listener);
    buttonListeners_.clear();
    endUndoLongPress();
    showUndoButton();
}

// The buttons go off before the action starts. Replay gets them back after REFRESH_SLIDE_MS, the
// hint when its dialog closes or cannot be built, and the way back to the list not at all, because
// the scene is left.
void GameScene::clickGameBtn(const std::string& id) {
    if (isRemoveButton) return;
    endKeyRun();
    main().playClick();
    removeGameButton();
    LevelManager& m = lm();
    // Mode and guided block are cleared together, since pressState() hands both to the test of the
    // next press.
    m.setGameOptions_bStepByStep(false);
    m.setGameOptions_block("");
    if (id == "backtoLevelsBtn") {
        cancelFrame3();
    } else if (id == "refreshLevelBtn") {
        uiOp("Replay");
        // Raised before defineLevelInfo(), so that the replay is logged as a new Begin.
        m.bWaitFLogBegin = true;
        // A tutorial still waiting is dropped, or it would start the guide again after the start
        // below.
        if (tutorialTimer_) rt::clearTimeout(tutorialTimer_);
        tutorialTimer_ = 0;
        // The drag ends before the slide; otherwise a held block would follow the pointer, or its
        // snap would compete with the tween to its first cell.
        cancelDrag();
        slideBlocksBack();
        defineLevelInfo(selectedLevel());
        // During the set-up there are no blocks to guide yet, and the last set-up step arranges
        // the tutorial itself.
        if (boardReady_ && tutorialApplies()) {
            showBlockContainer();
            startGuide();
        }
        // The buttons come back once the blocks are home, so a double tap replays once.
        after(REFRESH_SLIDE_MS, [this] {
            if (!cleared_) setGameButton();
        });
    } else if (id == "autoBtn") {
        pageView("/HINT_SEL");
        uiOp("Hint");
        try {
            hint_ = std::make_shared<Hint>();
        } catch (const std::exception& e) {
            rt::log::warn("hint dialog: " + std::string(e.what()));
            hint_.reset();
            // The buttons were turned off above, so this early way out has to turn them on again.
            setGameButton();
            return;
        }
        for (const char* type : {rt::ev::COMPLETE, rt::ev::CLOSE}) {
            std::string t = type;
            hintListeners_.push_back(hint_->addEventListener(
                type, [this, t](rt::Event&) { hintEvent(t); }, lifetime()));
        }
        // The board leaves the display but stays with the main controller, so hintEvent() can show
        // the same blocks again.
        removeBlockContainer();
        rt::DisplayObject* mute = control("mute_mc");
        // With the sound button at index 5 the dialog goes in at 5 and moves the button to 6, so
        // the button stays on top. Without a sound button directly on the layer, the dialog
        // becomes the topmost child.
        int below = mute && mute->parent() == layer_ ? layer_->getChildIndex(mute) : layer_->numChildren();
        layer_->addChildAt(hint_, below);
    }
}

// Both ends of the dialog close it and bring the board back; COMPLETE also starts the guide.
void GameScene::hintEvent(const std::string& type) {
    uiOp("HintEvent", {{"code", type}});
    closeHint();
    showBlockContainer();
    if (type == rt::ev::COMPLETE) {
        pageView("/HINT_USED");
        main().isAutoMode = true;
        if (tutorialTimer_) rt::clearTimeout(tutorialTimer_);
        tutorialTimer_ = 0;
        startGuide();
    }
    if (!cleared_) setGameButton();
}

void GameScene::closeHint() {
    if (!hint_) return;
    for (rt::ListenerId id : hintListeners_) hint_->removeEventListener(id);
    hintListeners_.clear();
    // The coin window may hang elsewhere than under the dialog, so it is taken from its own
    // parent, and the reference that removeChild() returns is kept past the running event.
    if (std::shared_ptr<PopCoinWindow> pop = hint_->popCoinWindow(); pop && pop->parent())
        retireLater(pop->parent()->removeChild(pop.get()));
    if (hint_->parent()) hint_->parent()->removeChild(hint_.get());
    // This can run inside one of the dialog's own events, so the scene's reference is handed on
    // instead of being dropped here.
    retireLater(std::move(hint_));
    hint_.reset();
}

// ---------------------------------------------------------------- replay

void GameScene::refresh() {
    // The same restart as the replay button's, without its Replay event, button lock or guide.
    cancelDrag();
    slideBlocksBack();
    defineLevelInfo(selectedLevel());
}

// Moves the pictures only; grid and counter are the caller's business. done runs from one timer as
// long as the tweens, so it is called once however many blocks there are, even with none, and
// clearTimers() cancels it.
void GameScene::slideBlocksBack(std::function<void()> done) {
    for (Block* b : blocks())
        rt::Tween::to(*b, REFRESH_SLIDE_MS,
                      {{rt::TweenProp::X, b->firstPositionX}, {rt::TweenProp::Y, b->firstPositionY}});
    if (done) after(REFRESH_SLIDE_MS, std::move(done));
}

// ---------------------------------------------------------------- leaving

void GameScene::cancelFrame3() {
    uiOp("Cancel");
    // Only a game that runs on a laid-out board is saved: not during the set-up, not after a clear.
    bool running = main().isGaming && boardReady_;
    main().isGaming = false;
    if (running) saveState();
    gotoSelectQ();
}

// Shared by the back button, the back key, the result's next button and a result screen that
// cannot be built.
void GameScene::gotoSelectQ() {
    removeGameStage();
    StateMgr::instance().setScreenSt(StateMgr::SCRN_ST_SEL_Q);
    StateMgr::instance().setScreenCmd(StateMgr::SCRN_CMD_WAIT);
    main().prevScene();
}

// Takes down what the player can still act on. Timers, an open hint dialog and the guide are left
// to leave().
void GameScene::removeGameStage() {
    if (music_) music_->removeMuteEvent();
    music_.reset();
    removeGameButton();
    removeBlockContainer();
    if (keyBackListener_) main().services().keyBackSource().removeEventListener(keyBackListener_);
    keyBackListener_ = 0;
    stopKeys();
}

void GameScene::leave() {
    stopKeys();
    // Goes off before cancelDrag(), which would otherwise give the dragged block a new press
    // listener.
    main().isGaming = false;
    // This also breaks the set-up chain: a pending step would go on building a scene that is being
    // left.
    clearTimers();
    cancelDrag();
    stopResultPause();
    closeHint();
    closeResultScreen();
    if (answer_) answer_->closeStepByStepMode();
    // The guide must not outlive its game: it would restrict the next puzzle's drags.
    LevelManager& m = lm();
    if (m.gameOptions_bStepByStep()) m.setGameOptions_bStepByStep(false);
    m.setGameOptions_block("");
    if (music_) music_->removeMuteEvent();
    music_.reset();
    if (keyBackListener_) main().services().keyBackSource().removeEventListener(keyBackListener_);
    keyBackListener_ = 0;
    // The blocks belong to a container the main controller holds, which can outlast this scene, so
    // their tweens are ended by hand.
    for (Block* b : blocks()) rt::Tween::killTweensOf(*b);
}

// The shared screen state decides: on the result the press is passed on as HARDBACK, in play the
// game is left as by the back button, and in other states nothing happens.
void GameScene::onKeyBack() {
    const std::string& st = StateMgr::instance().screenSt();
    if (st == StateMgr::SCRN_ST_RESULT) {
        dispatchEvent(HARDBACK);
    } else if (st == StateMgr::SCRN_ST_GAME) {
        LevelManager& m = lm();
        m.setGameOptions_bStepByStep(false);
        m.setGameOptions_block("");
        cancelFrame3();
    }
}

// ---------------------------------------------------------------- result

void GameScene::onePause() {
    // Called once a frame after a clear. With RESULT_PAUSE_FRAMES at 6, the first six calls return
    // here and the seventh opens the result.
    if (++countPause <= RESULT_PAUSE_FRAMES) return;
    // The listener goes before the screen is built, so the next frame cannot build a second one.
    stopResultPause();
    createResultScreen();
    // Levels count from 0, so with 100 of them the last is 99. If the screen could not be built,
    // the cast gives null and nothing is done.
    if (selectedLevel() >= lm().totalLevel() - 1)
        if (auto* result = dynamic_cast<ResultWithAdmob*>(resultScreen_.get())) result->invalidNextButton();
}

void GameScene::stopResultPause() {
    if (pauseListener_) rt::Loop::instance().removeEventListener(pauseListener_);
    pauseListener_ = 0;
}

void GameScene::createResultScreen() {
    pageView("/RESULT");
    removeBlockContainer();
    StateMgr::instance().setScreenSt(StateMgr::SCRN_ST_RESULT);
    std::shared_ptr<ResultWithAdmob> result;
    try {
        result = std::make_shared<ResultWithAdmob>();
    } catch (const std::exception& e) {
        // Without its drawing there is no result to show: on to the list as next would.
        rt::log::warn("result screen: " + std::string(e.what()));
        gotoSelectQ();
        return;
    }
    resultScreen_ = result;
    addChild(resultScreen_);

    auto line = [&](const char* name) { return resultScreen_->findAs<rt::TextField>(name); };
    auto show = [&](const char* name, bool on) {
        if (rt::DisplayObject* o = resultScreen_->findByName(name)) o->setVisible(on);
    };
    if (rt::TextField* t = line("levelTxt"); t && label("levelNumTxt")) t->setText(label("levelNumTxt")->text());
    if (rt::TextField* t = line("movementTxt"); t && label("movementNumTxt"))
        t->setText(label("movementNumTxt")->text());
    // Score and stars show in challenge mode only. highScore and totalScore stay hidden in either
    // mode, though tracsScore() still fills in their text.
    bool challenge = LevelManager::levelMode() == LevelManager::LEVEL_MODE_CHALLENGE;
    show("highScore", false);
    show("totalScore", false);
    show("score", challenge);
    show("mcs", challenge);
    show("mcsbg", challenge);
    // The stars add up: a starNum of 2 shows star1 and star2 and hides star3.
    show("star1", challenge && starNum >= 1);
    show("star2", challenge && starNum >= 2);
    show("star3", challenge && starNum >= 3);

    for (const char* type : {rt::ev::CANCEL, rt::ev::CHANGE}) {
        std::string t = type;
        resultListeners_.push_back(resultScreen_->addEventListener(
            type, [this, t](rt::Event&) { onResultScreenBtnClick(t); }, lifetime()));
    }
    tracsScore();
    showShortestOnResult();
    // The screen may be closed before the delay is over; the cast then gives null and the call is
    // skipped.
    after(LOCALNOTIF_DELAY_MS, [this] {
        if (auto* r = dynamic_cast<ResultWithAdmob*>(resultScreen_.get())) r->showLocalnotif();
    });
}

void GameScene::closeResultScreen() {
    // Comes before the null test, so it runs even when there is no result screen.
    stopShortest();
    if (!resultScreen_) return;
    for (rt::ListenerId id : resultListeners_) resultScreen_->removeEventListener(id);
    resultListeners_.clear();
    if (resultScreen_->parent()) resultScreen_->parent()->removeChild(resultScreen_.get());
    retireLater(std::move(resultScreen_));
    resultScreen_.reset();
}

void GameScene::onResultScreenBtnClick(const std::string& type) {
    closeResultScreen();
    // Going home needs the stage taken down here, while gotoSelectQ() does that itself.
    if (type == rt::ev::CANCEL) {
        removeGameStage();
        main().toScene(SceneId::Home);
    } else {
        gotoSelectQ();
    }
}
