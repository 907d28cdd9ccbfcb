// The headless backend of the host: the app on the virtual clock, driven by a script or by a
// short demo run, screenshots rendered offscreen.
#include <algorithm>
#include <cmath>
#include <iostream>

#include "runtime/Browser.h"
#include "runtime/DisplayBitmap.h"
#include "runtime/AppLife.h"
#include "runtime/Harness.h"
#include "runtime/Host.h"
#include "runtime/Loop.h"
#include "runtime/Script.h"
#include "runtime/Sound.h"

namespace rt::host::detail {

namespace {
// Virtual time a run without a script lasts.
constexpr double kDemoMs = 3000;
// Real time a run waits for the replies of real servers before moving its clock on.
constexpr double kAwaitNetworkMs = 15000;
}  // namespace

bool headlessAvailable() { return true; }

bool headlessFrame() {
    Loop::instance().advanceFrames(1);
    return !AppLife::instance().quitRequested();
}

int runHeadless(const Options& o, const std::function<void(Stage&)>& startApp) {
    Script script;
    if (!o.script.empty()) {
        try {
            script = Script::load(o.script);
        } catch (const ScriptError& e) {
            std::cerr << o.script << ":" << e.line() << ": " << e.what() << "\n";
            return 2;
        }
    }
    HarnessOptions ho;
    ho.storageDir = o.storageDir;
    ho.shotWidth = o.windowW;
    ho.shotHeight = o.windowH;
    ho.captureLog = false;
    ho.awaitNetworkMs = kAwaitNetworkMs;
    Harness h(ho);
    SoundMixer::useHeadless(true);
    browser::setMode(browser::Mode::RecordOnly);
    BitmapData::setDefaultDensity(
        std::max(1, int(std::lround(std::min(o.windowW / Stage::kDesignWidth, o.windowH / Stage::kDesignHeight)))));
    setStage(&h.stage());
    h.start(startApp);

    int code = 0;
    if (!o.script.empty()) {
        Script::RunOptions ro;
        ro.name = o.script;
        ro.screenshotDir = o.screenshots.empty() ? "." : o.screenshots;
        code = script.run(h, ro);
    } else {
        h.wait(kDemoMs);
        if (!o.screenshots.empty() && !h.shot(o.screenshots + "/headless.png")) {
            std::cerr << "slideout: cannot write " << o.screenshots << "/headless.png\n";
            code = 2;
        }
    }
    setStage(nullptr);
    return code;
}

}  // namespace rt::host::detail
