/*
 * Loads the home layer, looks up its named controls once and starts with the how-to screen hidden.
 * The getters hand those controls out, and setup() passes control to the main controller's frame
 * script.
 */
#include "shell/HomeScene.h"

#include <stdexcept>

#include "runtime/Layout.h"
#include "shell/MainController.h"

namespace {

const char* const kHowToControls[] = {"howToCard", "howToPlay", "gradientMask", "scrollTrack", "scroolPan", "playBtn"};

}  // namespace

HomeScene::HomeScene(MainController& main) : Scene(main, SceneId::Home) {
    setName("homeScene");
    layer_ = addChild(rt::loadLayout("assets/ui/howto.xml"));
    howToPlay_ = dynamic_cast<rt::Sprite*>(layer_->getChildByName("howToPlay"));
    gradientMask_ = layer_->getChildByName("gradientMask");
    scroolPan_ = layer_->getChildByName("scroolPan");
    playBtn_ = layer_->getChildByName("playBtn");
    muteMc_ = layer_->getChildByName("mute_mc");
    // A missing howToPlay and one that is not a Sprite both end here as null. The mute button is
    // not checked, so muteMc() may return null.
    if (!howToPlay_ || !gradientMask_ || !scroolPan_ || !playBtn_)
        throw std::runtime_error("assets/ui/howto.xml: the how-to controls are missing");
    showHowTo(false);
}

void HomeScene::setup() { main().onExecFrameScript(); }

rt::TextField* HomeScene::howToTitle() const { return howToPlay_->childAs<rt::TextField>("title"); }

rt::TextField* HomeScene::howToDescription() const { return howToPlay_->childAs<rt::TextField>("description"); }

void HomeScene::showHowTo(bool on) {
    // Names the layout lacks are skipped, which matters for those the constructor does not check,
    // such as howToCard.
    for (const char* name : kHowToControls)
        if (rt::DisplayObject* o = layer_->getChildByName(name)) o->setVisible(on);
}
