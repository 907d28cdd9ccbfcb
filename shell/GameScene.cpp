#include "shell/GameScene.h"

#include "runtime/Layout.h"
#include "shell/MainController.h"
#include "shell/StateMgr.h"
#include "shell/Static.h"

GameScene::GameScene(MainController& main) : Scene(main, SceneId::Game) {
    setName("gameScene");
    layer_ = addChild(rt::loadLayout("assets/ui/game.xml"));
}

void GameScene::setup3() {
    StateMgr::instance().setScreenSt(StateMgr::SCRN_ST_GAME);
    Static::screenName = Static::SCREEN_NAME_GAME;
    keyBackListener_ = main().services().keyBackSource().addEventListener(
        "keyBack", [this](rt::Event&) { onKeyBack(); }, lifetime());
    if (rt::DisplayObject* back = layer_->getChildByName("backtoLevelsBtn"))
        backListener_ = back->addEventListener(
            rt::ev::CLICK,
            [this](rt::Event&) {
                main().playClick();
                gotoSelectQ();
            },
            lifetime());
}

void GameScene::leave() {
    if (keyBackListener_) main().services().keyBackSource().removeEventListener(keyBackListener_);
    keyBackListener_ = 0;
}

void GameScene::gotoSelectQ() {
    if (rt::DisplayObject* back = layer_->getChildByName("backtoLevelsBtn")) back->removeEventListener(backListener_);
    main().isGaming = false;
    StateMgr::instance().setScreenSt(StateMgr::SCRN_ST_SEL_Q);
    StateMgr::instance().setScreenCmd(StateMgr::SCRN_CMD_WAIT);
    main().prevScene();
}

void GameScene::onKeyBack() {
    if (StateMgr::instance().screenSt() == StateMgr::SCRN_ST_GAME) gotoSelectQ();
}
