// The splash picture shown while the start-up works. It counts display frames from
// startView(); once it has counted at least MIN_FRAMES and the start-up work is done
// (bOpenFinish of Static) it ends and announces close.
#pragma once

#include <memory>

#include "runtime/Display.h"

class Splash : public rt::Sprite {
public:
    static constexpr int MIN_FRAMES = 30;

    // Loads the splash layout; throws (naming the file) when it cannot be read.
    Splash();
    ~Splash() override;

    void startView();
    int splashCount() const { return splashCount_; }
    bool isSplash() const { return isSplash_; }

private:
    void onFrame();

    int splashCount_ = 0;
    bool isSplash_ = false;
    rt::ListenerId frameListener_ = 0;
};
