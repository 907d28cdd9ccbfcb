// The selection scene: the level, group and puzzle lists. setup2() runs at the end of the
// scene's first frame. This holder shows the scene's layout and leads back home by its
// home button and by the back key.
#pragma once

#include "shell/Scene.h"

class SelectionScene : public Scene {
public:
    // Loads the layout; throws (naming the file) when it cannot be read.
    explicit SelectionScene(MainController& main);

    void setup() override { setup2(); }
    void leave() override;

    void setup2();
    // Back to the home scene (screenSt "home", screenCmd "wait").
    void onGoTopButton();
    void onKeyBackFrame2();

private:
    rt::Sprite* layer_ = nullptr;
    rt::ListenerId keyBackListener_ = 0;
    rt::ListenerId goTopListener_ = 0;
};
