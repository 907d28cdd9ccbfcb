/*
 * Turns SDL key, mouse and touch events into AppLife key presses and pointer calls on the stage.
 * handle() chooses the path by event type, and its result tells whether the type belongs here,
 * even when the event itself was ignored. Mouse and finger positions are both scaled to output
 * pixels and then passed through windowToDesign(). The caller must keep the same Pointer between
 * calls, since it remembers which finger is being followed.
 */
#include "runtime/sdl/SdlInput.h"

#include <algorithm>

#include "runtime/AppLife.h"
#include "runtime/Stage.h"

namespace rt::sdlinput {

namespace {

// The app's code of a key used in play (AppLife's KEY_ codes); 0 for the others.
int playKey(SDL_Keycode k) {
    // key() uses the result as a condition, so a key that returns 0 is dropped.
    switch (k) {
        case SDLK_TAB: return AppLife::KEY_TAB;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return AppLife::KEY_ENTER;
        case SDLK_BACKSPACE: return AppLife::KEY_BACKSPACE;
        case SDLK_LEFT: return AppLife::KEY_LEFT;
        case SDLK_RIGHT: return AppLife::KEY_RIGHT;
        case SDLK_UP: return AppLife::KEY_UP;
        case SDLK_DOWN: return AppLife::KEY_DOWN;
        case SDLK_z: return AppLife::KEY_Z;
        default: return 0;
    }
}

// Window coordinates (points) through the output's pixels and the fit of the design area.
Point fromWindow(SDL_Window* window, const Stage& s, double x, double y) {
    // On a high-density display the output has more pixels than the window has points: with 800
    // points and 1600 pixels, x 100 becomes 200. The lower limit of 1 avoids a division by zero.
    int ww = 1, wh = 1;
    SDL_GetWindowSize(window, &ww, &wh);
    return s.windowToDesign(x * s.outputWidth() / std::max(1, ww), y * s.outputHeight() / std::max(1, wh));
}

void key(const SDL_KeyboardEvent& e) {
    AppLife& app = AppLife::instance();
    // Back and menu are matched before the play keys and carry no Ctrl state; only the play keys
    // pass it on.
    if (e.keysym.sym == SDLK_ESCAPE || e.keysym.sym == SDLK_AC_BACK) app.pressBack();
    else if (e.keysym.sym == SDLK_MENU) app.pressKey(AppLife::KEY_MENU);
    else if (int code = playKey(e.keysym.sym)) app.pressKey(code, (e.keysym.mod & KMOD_CTRL) != 0);
}

void finger(Stage& s, Pointer& pointer, const SDL_TouchFingerEvent& e, Uint32 type) {
    if (type == SDL_FINGERDOWN) {
        // While one finger is down, further ones are ignored, and their later moves and lifts fail
        // the id test below.
        if (pointer.fingerDown) return;
        pointer.fingerDown = true;
        pointer.finger = e.fingerId;
    } else if (!pointer.fingerDown || e.fingerId != pointer.finger) {
        return;
    }
    // Fingers come normalised to the window.
    const Point p = s.windowToDesign(e.x * s.outputWidth(), e.y * s.outputHeight());
    if (type == SDL_FINGERDOWN) {
        s.pointerDown(p.x, p.y);
    } else if (type == SDL_FINGERMOTION) {
        s.pointerMove(p.x, p.y);
    } else {
        // handle() sends just three finger types here, so this branch is the lift. Freeing the
        // slot lets the next touch be followed.
        pointer.fingerDown = false;
        s.pointerUp(p.x, p.y);
    }
}

}  // namespace

bool handle(SDL_Window* window, Stage& s, Pointer& pointer, const SDL_Event& e) {
    switch (e.type) {
        case SDL_KEYDOWN: key(e.key); return true;
        // A touch also arrives as a mouse event from SDL_TOUCH_MOUSEID: only the finger counts.
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // Other buttons and touch-made clicks do nothing on the stage but still count as
            // handled.
            if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT) {
                const Point p = fromWindow(window, s, e.button.x, e.button.y);
                if (e.type == SDL_MOUSEBUTTONDOWN) s.pointerDown(p.x, p.y);
                else s.pointerUp(p.x, p.y);
            }
            return true;
        case SDL_MOUSEMOTION:
            if (e.motion.which != SDL_TOUCH_MOUSEID) {
                const Point p = fromWindow(window, s, e.motion.x, e.motion.y);
                s.pointerMove(p.x, p.y);
            }
            return true;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: finger(s, pointer, e.tfinger, e.type); return true;
        default: return false;
    }
}

}  // namespace rt::sdlinput
