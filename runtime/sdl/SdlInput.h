// Input of the SDL-based back ends (the window and the page): the mouse and the first finger
// as the one pointer, mapped through the fit of the design area; Escape and the device's back as
// the back key, the menu key, and the keys used in play.
#pragma once

#include <SDL.h>

namespace rt {

class Stage;

namespace sdlinput {

// The finger that is the pointer until it lifts; other fingers meanwhile are ignored.
struct Pointer {
    bool fingerDown = false;
    SDL_FingerID finger = 0;
};

// Hands e to the stage or the app when it is pointer or key input; false when it is neither.
bool handle(SDL_Window* window, Stage& stage, Pointer& pointer, const SDL_Event& e);

}  // namespace sdlinput
}  // namespace rt
