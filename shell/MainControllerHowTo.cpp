// The how-to screen of the first run: its text scrolled by a drag anywhere on the stage (the
// knob follows), and the play button that leaves it for the home screen.
#include <algorithm>

#include "runtime/Stage.h"
#include "shell/HomeScene.h"
#include "shell/MainController.h"
#include "shell/base/StateMgr.h"

namespace {

// The knob travels 190 units, from 200 to 390, and the text panel starts at 180.
constexpr double kKnobTop = 200;
constexpr double kKnobBottom = 390;
constexpr double kPanelTop = 180;

}  // namespace

// ---------------------------------------------------------------- how-to screen

void MainController::startTouch() {
    rt::Stage* st = stage();
    if (!st) return;
    touchY_ = st->mouseY();
    // Drops the listeners of a drag whose release was not seen; otherwise a second set would move
    // the text twice for each movement.
    endTouch();
    stageMoveListener_ = st->addEventListener(
        rt::ev::MOUSE_MOVE, [this](rt::Event&) { movePan(); }, lifetime());
    stageUpListener_ = st->addEventListener(
        rt::ev::MOUSE_UP, [this](rt::Event&) { endTouch(); }, lifetime());
}

void MainController::movePan() {
    rt::Stage* st = stage();
    HomeScene* home = homeScene();
    if (!st || !home) return;
    double y = st->mouseY();
    double d = y - touchY_;
    double knob = home->scroolPan()->y();
    // The knob goes against the finger, since the text follows it. With the knob at 300, dragging
    // 20 down gives 280; the limits hold it at either end.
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
    // Maps the knob's travel onto the part of the panel beyond 200 units. For a height of 580,
    // knob 200 gives y 180, knob 295 gives -10 and knob 390 gives -200.
    panel->setY(kPanelTop - (knobY - kKnobTop) / (kKnobBottom - kKnobTop) * (panel->height() - 200));
}

void MainController::onEnd1stSrceen() {
    StateMgr::instance().setScreenSt(StateMgr::SCRN_ST_HOME);
    usageEvent("UiOp", {{"type", "button"}, {"op", "Start"}});
    playClick();
    // Ends a drag still in progress before the stage listener that starts one is removed.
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
    // The back key only clicks here, and only on the how-to screen; other states ignore it.
    if (StateMgr::instance().screenSt() == StateMgr::SCRN_ST_HOW_TO) backOnFrame1();
}
