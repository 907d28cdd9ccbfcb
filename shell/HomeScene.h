// The home scene's own layer: background, title, sound button and the first-run how-to
// screen (the scrolled panel howToPlay under its soft mask gradientMask, the knob
// scroolPan and the play button playBtn). The start-up, the how-to screen and the home
// entries are run by the main controller on this scene.
#pragma once

#include "runtime/DisplayText.h"
#include "shell/Scene.h"

class HomeScene : public Scene {
public:
    // Loads the layer; throws (naming the file) when it cannot be read.
    explicit HomeScene(MainController& main);

    void setup() override;

    rt::Sprite* howToPlay() const { return howToPlay_; }
    rt::DisplayObject* gradientMask() const { return gradientMask_; }
    rt::DisplayObject* scroolPan() const { return scroolPan_; }
    rt::DisplayObject* playBtn() const { return playBtn_; }
    rt::DisplayObject* muteMc() const { return muteMc_; }
    rt::TextField* howToTitle() const;
    rt::TextField* howToDescription() const;

    // Shows or hides every control of the how-to screen together.
    void showHowTo(bool on);

private:
    rt::Sprite* layer_ = nullptr;
    rt::Sprite* howToPlay_ = nullptr;
    rt::DisplayObject* gradientMask_ = nullptr;
    rt::DisplayObject* scroolPan_ = nullptr;
    rt::DisplayObject* playBtn_ = nullptr;
    rt::DisplayObject* muteMc_ = nullptr;
};
