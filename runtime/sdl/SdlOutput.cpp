/*
 * Passes the renderer's output size to the stage and derives the bitmap density from the tighter
 * of the two axis ratios.
 */
#include "runtime/sdl/SdlOutput.h"

#include <algorithm>
#include <cmath>

#include "runtime/DisplayBitmap.h"
#include "runtime/Stage.h"

namespace rt::sdloutput {

void fitStage(SDL_Renderer* renderer, Stage& stage) {
    int pw = 0, ph = 0;
    SDL_GetRendererOutputSize(renderer, &pw, &ph);
    stage.setViewportSize(pw, ph);
    // A zero size, as when the query leaves both at 0, still gives density 1.
    BitmapData::setDefaultDensity(
        std::max(1, int(std::lround(std::min(pw / Stage::kDesignWidth, ph / Stage::kDesignHeight)))));
}

}  // namespace rt::sdloutput
