// The output of the SDL-based back ends (the window and the page): the stage fitted into the
// renderer's output, pictures made at the density that fit gives.
#pragma once

#include <SDL.h>

namespace rt {

class Stage;

namespace sdloutput {

// Gives the stage the renderer's output size and sets the default density of pictures to the
// fit's whole scale (at least 1).
void fitStage(SDL_Renderer* renderer, Stage& stage);

}  // namespace sdloutput
}  // namespace rt
