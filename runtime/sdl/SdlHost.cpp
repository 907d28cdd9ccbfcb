// The window backend of the host: an SDL window whose renderer draws the stage, the mouse
// (and the first finger) as the one pointer, Escape as the back key, focus and minimising as
// deactivation, real time driving the loop. A frame is drawn and presented only when the stage
// changed; between due timers and frames the host sleeps on the event queue.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "runtime/AppLife.h"
#include "runtime/Browser.h"
#include "runtime/DisplayBitmap.h"
#include "runtime/Host.h"
#include "runtime/Loop.h"
#include "runtime/Present.h"
#include "runtime/Render.h"
#include "runtime/Sound.h"
#include "runtime/Stage.h"
#include "runtime/sdl/SdlInput.h"
#include "runtime/sdl/SdlOutput.h"

namespace rt::host::detail {

namespace {

struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::shared_ptr<Stage> stage;
    SDL_Cursor* arrow = nullptr;
    SDL_Cursor* hand = nullptr;
    bool handShown = false;
    StagePresenter presenter;
    std::uint64_t firstFrame = 0;  // the loop's frame count when the window opened
    std::string statsFile;
    std::uint64_t statsWrittenAt = 0;
    std::uint64_t lastDrawAt = 0;
    bool memoryTrimmed = true;
    sdlinput::Pointer pointer;
};

Window* current = nullptr;

// The longest sleep on the event queue, so that the figures file stays fresh.
constexpr int kMaxSleepMs = 1000;
// After this long without drawing, freed memory goes back to the system.
constexpr std::uint64_t kTrimAfterMs = 1000;

// Frames the loop ran and frames drawn since the window opened, as one JSON line, replaced
// whole (by rename) so that a reader never sees half of it.
void writeStats(Window& w) {
    std::string tmp = w.statsFile + ".tmp";
    if (std::FILE* f = std::fopen(tmp.c_str(), "w")) {
        std::fprintf(f, "{\"framesTicked\":%llu,\"framesDrawn\":%llu,\"framesDrawnInPart\":%llu}\n",
                     static_cast<unsigned long long>(Loop::instance().frameCount() - w.firstFrame),
                     static_cast<unsigned long long>(w.presenter.framesDrawn()),
                     static_cast<unsigned long long>(w.presenter.framesDrawnInPart()));
        if (std::fclose(f) == 0) std::rename(tmp.c_str(), w.statsFile.c_str());
    }
}

void resize(Window& w) {
    sdloutput::fitStage(w.renderer, *w.stage);
    w.presenter.invalidate();
}

void handle(Window& w, const SDL_Event& e) {
    Stage& s = *w.stage;
    switch (e.type) {
        case SDL_QUIT: AppLife::instance().requestExit(); break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_SIZE_CHANGED: resize(w); break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                case SDL_WINDOWEVENT_MINIMIZED: AppLife::instance().deactivate(); break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                case SDL_WINDOWEVENT_RESTORED: AppLife::instance().activate(); break;
                case SDL_WINDOWEVENT_EXPOSED: w.presenter.invalidate(); break;
            }
            break;
        default: sdlinput::handle(w.window, s, w.pointer, e);
    }
}

void updateCursor(Window& w) {
    bool want = w.stage->handCursorWanted();
    if (want == w.handShown) return;
    w.handShown = want;
    SDL_SetCursor(want ? w.hand : w.arrow);
}

}  // namespace

bool windowFrame() {
    Window* w = current;
    if (!w) return false;
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(*w, e);
    Loop::instance().tick(double(SDL_GetTicks64()));
    std::uint64_t now = SDL_GetTicks64();
    if (w->presenter.drawIfChanged(*w->stage, w->stage->outputWidth(), w->stage->outputHeight())) {
        SDL_RenderPresent(w->renderer);
        w->lastDrawAt = now;
        w->memoryTrimmed = false;
    } else if (!w->memoryTrimmed && now - w->lastDrawAt >= kTrimAfterMs) {
        Renderer::releaseFreeMemory();
        w->memoryTrimmed = true;
    }
    updateCursor(*w);
    if (!w->statsFile.empty() && now - w->statsWrittenAt >= 1000) {
        w->statsWrittenAt = now;
        writeStats(*w);
    }
    return !AppLife::instance().quitRequested();
}

// A display to open: SDL's offscreen and dummy drivers (its fallbacks) do not count, and on
// Linux without a display named in the environment SDL is not even asked (its probes complain).
bool windowAvailable() {
#ifdef __linux__
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!(x11 && *x11) && !(wayland && *wayland)) return false;
#endif
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    bool real = driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return real;
}

int runWindow(const Options& o, const std::function<void(Stage&)>& startApp) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "1");
    // The window is drawn by the same software renderer as headless screenshots (the same
    // pixels, and no GL driver loaded for a screen that is mostly still); SDL_RENDER_DRIVER and
    // SDL_FRAMEBUFFER_ACCELERATION in the environment still choose another.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::cerr << "slideout: no display (" << SDL_GetError() << "); try --headless\n";
        return 2;
    }
    Window w;
    w.window = SDL_CreateWindow("Slide Out", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.windowW, o.windowH,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!w.window) {
        std::cerr << "slideout: cannot open a window (" << SDL_GetError() << ")\n";
        SDL_Quit();
        return 2;
    }
    w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
    if (!w.renderer) w.renderer = SDL_CreateRenderer(w.window, -1, 0);
    if (!w.renderer) {
        std::cerr << "slideout: cannot draw in the window (" << SDL_GetError() << ")\n";
        SDL_DestroyWindow(w.window);
        SDL_Quit();
        return 2;
    }
    w.arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    w.hand = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
    Renderer::instance().attach(w.renderer);
    SoundMixer::useHeadless(false);
    browser::setMode(browser::Mode::Launch);
    AppLife::instance().setKeepAwakeHandler([](bool on) {
        if (on) SDL_DisableScreenSaver();
        else SDL_EnableScreenSaver();
    });

    // Drawn in software, the window surface keeps its pixels between frames: changes can be
    // drawn in part.
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(w.renderer, &info) == 0 && info.name && std::string(info.name) == "software")
        w.presenter.setOutputKeepsPixels(true);
    w.stage = std::make_shared<Stage>();
    w.statsFile = o.frameStatsFile;
    w.firstFrame = Loop::instance().frameCount();
    resize(w);
    current = &w;
    setStage(w.stage.get());
    startApp(*w.stage);

    while (windowFrame()) {
        // Until the next timer or frame with work; input wakes the queue earlier.
        double waitMs = Loop::instance().msUntilNextWork();
        if (waitMs <= 0) continue;
        SDL_WaitEventTimeout(nullptr, waitMs >= kMaxSleepMs ? kMaxSleepMs : int(std::ceil(waitMs)));
    }
    if (!w.statsFile.empty()) writeStats(w);

    AppLife::instance().setKeepAwakeHandler({});
    setStage(nullptr);
    current = nullptr;
    w.stage.reset();
    Renderer::instance().attach(nullptr);
    SDL_FreeCursor(w.arrow);
    SDL_FreeCursor(w.hand);
    SDL_DestroyRenderer(w.renderer);
    SDL_DestroyWindow(w.window);
    SDL_Quit();
    return 0;
}

}  // namespace rt::host::detail
