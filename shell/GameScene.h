// The game scene: one puzzle on the board. setup3() runs at the end of the scene's first
// frame. This holder shows the scene's layout and leads back to the puzzle list by its
// back button and by the back key.
#pragma once

#include "shell/Scene.h"

class GameScene : public Scene {
public:
    // Loads the layout; throws (naming the file) when it cannot be read.
    explicit GameScene(MainController& main);

    void setup() override { setup3(); }
    void leave() override;

    void setup3();
    // Saves the game in progress (the app goes to the background during play).
    void saveState() {}
    // Back to the puzzle list (screenSt "selectQ", screenCmd "wait").
    void gotoSelectQ();
    void onKeyBack();

private:
    rt::Sprite* layer_ = nullptr;
    rt::ListenerId keyBackListener_ = 0;
    rt::ListenerId backListener_ = 0;
};
