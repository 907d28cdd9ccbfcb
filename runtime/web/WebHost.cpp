// The page back end of the host: the stage drawn by SDL on the page's canvas through WebGL, one
// loop step per animation frame of the browser, the first finger (or the mouse) as the one
// pointer, the browser's back (a history entry kept pushed) and Escape as the back key, the page
// hidden or shown as deactivation and activation, and the storage folder on IndexedDB: read in
// before the app starts, written out after every flush.
#include <SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "runtime/AppLife.h"
#include "runtime/Browser.h"
#include "runtime/Device.h"
#include "runtime/DisplayBitmap.h"
#include "runtime/Host.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "runtime/Present.h"
#include "runtime/Render.h"
#include "runtime/Sound.h"
#include "runtime/Stage.h"
#include "runtime/Store.h"
#include "runtime/sdl/SdlInput.h"
#include "runtime/sdl/SdlOutput.h"
#include "runtime/web/WebPanes.h"

// The page's JavaScript, as it stands (the formatter knows only C++).
// clang-format off
// The page's side. slideoutPage (index.html) shows progress and errors; it may be missing when
// the module runs elsewhere.
EM_JS(int, slideout_has_webgl, (), {
    try {
        var c = document.createElement("canvas");
        return (c.getContext("webgl2") || c.getContext("webgl")) ? 1 : 0;
    } catch (e) {
        return 0;
    }
});

EM_JS(void, slideout_page_error, (const char* text), {
    var t = UTF8ToString(text);
    if (window.slideoutPage && window.slideoutPage.error) window.slideoutPage.error(t);
    else console.error(t);
});

EM_JS(int, slideout_inner_width, (), { return window.innerWidth | 0; });
EM_JS(int, slideout_inner_height, (), { return window.innerHeight | 0; });
EM_JS(double, slideout_pixel_ratio, (), { return window.devicePixelRatio || 1; });

// The storage folder on IndexedDB, read in; slideout_storage_ready(ok) follows.
EM_JS(void, slideout_mount_storage, (const char* dir), {
    var path = UTF8ToString(dir);
    try {
        FS.mount(IDBFS, {}, path);
    } catch (e) {
        console.error("storage: " + e);
        _slideout_storage_ready(0);
        return;
    }
    FS.syncfs(true, function(err) {
        if (err) console.error("storage: " + err);
        _slideout_storage_ready(err ? 0 : 1);
    });
});

// Writes the folder out to IndexedDB; slideout_storage_written(ok) follows.
EM_JS(void, slideout_write_storage, (), {
    FS.syncfs(false, function(err) {
        if (err) console.error("storage: " + err);
        _slideout_storage_written(err ? 0 : 1);
    });
});

// The browser's back button and the page's visibility reach the game as keys and focus: one
// history entry stays pushed, so that back never leaves the page.
EM_JS(void, slideout_watch_page, (), {
    try {
        history.pushState({slideout: 1}, "");
        window.addEventListener("popstate", function() {
            history.pushState({slideout: 1}, "");
            _slideout_page_back();
        });
    } catch (e) {
    }
    document.addEventListener("visibilitychange", function() { _slideout_page_visible(document.hidden ? 0 : 1); });
    // Browsers start sound only from a gesture: the first touch or click resumes it.
    var unlock = function() {
        try {
            if (typeof SDL2 !== "undefined" && SDL2.audioContext && SDL2.audioContext.state !== "running")
                SDL2.audioContext.resume();
        } catch (e) {
        }
    };
    ["touchstart", "touchend", "mousedown", "keydown"].forEach(function(t) {
        document.addEventListener(t, unlock, {capture: true, passive: true});
    });
});

EM_JS(void, slideout_first_frame, (), {
    window.slideoutReady = true;
    if (window.slideoutPage && window.slideoutPage.ready) window.slideoutPage.ready();
});
// clang-format on

namespace rt::host::detail {

namespace {

struct Page {
    Options options;
    std::function<void(Stage&)> startApp;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::shared_ptr<Stage> stage;
    StagePresenter presenter;
    bool storageReady = false;
    bool started = false;
    bool firstFrameShown = false;
    sdlinput::Pointer pointer;
    // IndexedDB writes: one at a time; flushes while one runs wait for the next.
    bool writing = false;
    std::vector<std::string> flushedSinceWrite, inWrite;
};

Page* page = nullptr;

// The app's screen state, as its state records tell it (read by the page's tests).
std::string& screenState() {
    static std::string s = "null";
    return s;
}

void startWrite() {
    if (!page || page->writing || page->flushedSinceWrite.empty()) return;
    page->writing = true;
    page->inWrite.swap(page->flushedSinceWrite);
    page->flushedSinceWrite.clear();
    slideout_write_storage();
}

void resize(Page& p) {
    sdloutput::fitStage(p.renderer, *p.stage);
    p.presenter.invalidate();
}

// The window follows the page (resizes and rotation).
void followPage(Page& p) {
    int w = std::max(1, slideout_inner_width()), h = std::max(1, slideout_inner_height());
    int ww = 0, wh = 0;
    SDL_GetWindowSize(p.window, &ww, &wh);
    if (ww != w || wh != h) SDL_SetWindowSize(p.window, w, h);
}

void handle(Page& p, const SDL_Event& e) {
    Stage& s = *p.stage;
    switch (e.type) {
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) resize(p);
            else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) p.presenter.invalidate();
            break;
        default: sdlinput::handle(p.window, s, p.pointer, e);
    }
}

// The screen reported to the app is the device's own: the page's size in device pixels.
void applyScreen(const Options& o) {
    DeviceProfile d = device::profile();
    double ratio = slideout_pixel_ratio();
    if (o.screenW <= 0) {
        d.screenW = int(std::lround(slideout_inner_width() * ratio));
        d.screenH = int(std::lround(slideout_inner_height() * ratio));
    }
    if (o.dpi <= 0) d.dpi = 160 * ratio;  // a CSS pixel is a phone's density-independent pixel
    device::setProfile(d);
}

bool open(Page& p) {
    if (!slideout_has_webgl()) {
        slideout_page_error("This browser cannot show the game: WebGL is switched off or missing.");
        return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        slideout_page_error((std::string("The game cannot start: ") + SDL_GetError()).c_str());
        return false;
    }
    p.window = SDL_CreateWindow("Slide Out", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                std::max(1, slideout_inner_width()), std::max(1, slideout_inner_height()),
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (p.window) p.renderer = SDL_CreateRenderer(p.window, -1, SDL_RENDERER_ACCELERATED);
    if (!p.renderer) {
        // The software fallback draws into part of a high-density canvas: WebGL or nothing.
        slideout_page_error((std::string("The game cannot draw (WebGL): ") + SDL_GetError()).c_str());
        return false;
    }
    Renderer::instance().attach(p.renderer);
    SoundMixer::useHeadless(false);
    browser::setMode(browser::Mode::Launch);
    applyScreen(p.options);
    slideout_watch_page();
    p.stage = std::make_shared<Stage>();
    resize(p);
    setStage(p.stage.get());
    return true;
}

void step() {
    if (!page || !page->storageReady) return;
    Page& p = *page;
    if (!p.started) {
        p.started = true;
        if (!open(p)) {
            emscripten_cancel_main_loop();
            return;
        }
        p.startApp(*p.stage);
    }
    webFrame();
}

}  // namespace

bool webAvailable() { return true; }

bool webFrame() {
    Page* p = page;
    if (!p || !p->stage) return false;
    followPage(*p);
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(*p, e);
    Loop::instance().tick(emscripten_get_now());
    syncWebPanes();
    if (p->presenter.drawIfChanged(*p->stage, p->stage->outputWidth(), p->stage->outputHeight())) {
        SDL_RenderPresent(p->renderer);
        if (!p->firstFrameShown) {
            p->firstFrameShown = true;
            slideout_first_frame();
        }
    }
    return !AppLife::instance().quitRequested();
}

int runWeb(const Options& o, const std::function<void(Stage&)>& startApp) {
    static Page state;
    page = &state;
    state.options = o;
    state.startApp = startApp;
    // A flush has reached the page's file system; IndexedDB follows, one write at a time, and a
    // write that fails is reported as that store's failed flush.
    Store::setFlushedHandler([](const std::string& name) {
        if (!page) return;
        if (std::find(page->flushedSinceWrite.begin(), page->flushedSinceWrite.end(), name) ==
            page->flushedSinceWrite.end())
            page->flushedSinceWrite.push_back(name);
        startWrite();
    });
    log::setObserver([](const std::string& kind, const Record& fields) {
        if (kind != "state") return;
        const Value* field = fields.find("field");
        const Value* value = fields.find("value");
        if (field && value && field->asText() == "screenSt") screenState() = value->asText();
    });
    slideout_mount_storage(Store::root().c_str());
    // The loop runs on the browser's animation frames; the app starts once the stores are in.
    // The call never returns (the caller's frame, and what it holds, stays alive).
    emscripten_set_main_loop(step, 0, 1);
    return 0;
}

}  // namespace rt::host::detail

extern "C" {

EMSCRIPTEN_KEEPALIVE void slideout_storage_ready(int ok) {
    using rt::host::detail::page;
    if (!page) return;
    if (!ok) rt::log::warn("the stores could not be read from IndexedDB; this run starts without them");
    page->storageReady = true;
}

EMSCRIPTEN_KEEPALIVE void slideout_storage_written(int ok) {
    using rt::host::detail::page;
    if (!page) return;
    std::vector<std::string> names;
    names.swap(page->inWrite);
    page->writing = false;
    rt::Array stores;
    for (const auto& n : names) stores.push_back(n);
    rt::log::record("storeWrite", rt::Record{{"stores", rt::Value(std::move(stores))}, {"ok", ok != 0}});
    if (!ok)
        for (const auto& n : names) rt::Store::reportFlushFailure(n, "IndexedDB refused the write");
    rt::host::detail::startWrite();
}

EMSCRIPTEN_KEEPALIVE const char* slideout_screen_state() { return rt::host::detail::screenState().c_str(); }

EMSCRIPTEN_KEEPALIVE void slideout_page_back() { rt::AppLife::instance().pressBack(); }

EMSCRIPTEN_KEEPALIVE void slideout_page_visible(int visible) {
    if (visible) rt::AppLife::instance().activate();
    else rt::AppLife::instance().deactivate();
}

}  // extern "C"
