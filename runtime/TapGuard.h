// Keeps taps meant for what lay beneath off an overlay that has just come up (a full-screen
// ad, a promotion wall): for its first quiet time on screen the overlay takes no press, and a
// release whose press did not begin on the overlay after that time reaches none of its parts.
// What it refuses the overlay swallows: nothing beneath gets it either.
#pragma once

#include <memory>

#include "runtime/Display.h"

namespace rt {

class TapGuard {
public:
    static constexpr double kQuietMs = 500;

    // Guards the overlay for its lifetime; the quiet time starts now.
    void attach(DisplayObject& overlay, double quietMs = kQuietMs);
    // The overlay has just come up (again): the quiet time starts anew.
    void restart();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace rt
