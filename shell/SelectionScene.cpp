#include "shell/SelectionScene.h"

#include "runtime/Layout.h"
#include "shell/MainController.h"
#include "shell/StateMgr.h"

SelectionScene::SelectionScene(MainController& main) : Scene(main, SceneId::Selection) {
    setName("selectionScene");
    layer_ = addChild(rt::loadLayout("assets/ui/selection.xml"));
    for (const char* name : {"stageLevelBtn", "stageGroupBtn"})
        if (rt::DisplayObject* o = layer_->getChildByName(name)) o->setVisible(false);
}

void SelectionScene::setup2() {
    keyBackListener_ = main().services().keyBackSource().addEventListener(
        "keyBack", [this](rt::Event&) { onKeyBackFrame2(); }, lifetime());
    StateMgr& state = StateMgr::instance();
    if (state.screenSt() == StateMgr::SCRN_ST_SEL_Q && state.screenCmd() == StateMgr::SCRN_CMD_WAIT)
        state.setScreenCmd(StateMgr::SCRN_CMD_NULL);
    else
        state.setScreenSt(StateMgr::SCRN_ST_SEL_EASY);
    if (rt::DisplayObject* top = layer_->getChildByName("stageGoTopBtn"))
        goTopListener_ = top->addEventListener(rt::ev::CLICK, [this](rt::Event&) { onGoTopButton(); }, lifetime());
}

void SelectionScene::leave() {
    if (keyBackListener_) main().services().keyBackSource().removeEventListener(keyBackListener_);
    keyBackListener_ = 0;
}

void SelectionScene::onGoTopButton() {
    if (rt::DisplayObject* top = layer_->getChildByName("stageGoTopBtn")) top->removeEventListener(goTopListener_);
    main().playClick();
    StateMgr::instance().setScreenSt(StateMgr::SCRN_ST_HOME);
    StateMgr::instance().setScreenCmd(StateMgr::SCRN_CMD_WAIT);
    main().prevScene();
}

void SelectionScene::onKeyBackFrame2() {
    const std::string& st = StateMgr::instance().screenSt();
    if (st == StateMgr::SCRN_ST_SEL_EASY || st == StateMgr::SCRN_ST_SEL_SUBDIV || st == StateMgr::SCRN_ST_SEL_Q)
        onGoTopButton();
}
