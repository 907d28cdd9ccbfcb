/*
 * Runs an app without a window, with the process-wide loop, stores, log and network state put into
 * a known condition first. An input verb passes its event to the stage or to AppLife and then
 * calls Loop::runDue(), so work due at that instant is done before the verb returns. Time moves
 * through wait(), frames() and drag(), which can go step by step in advance() so that
 * settleNetwork() gets a turn between steps. Since those services are shared, building or
 * destroying a second harness resets what the first one is using.
 */
#include "runtime/Harness.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "runtime/AppLife.h"
#include "runtime/Browser.h"
#include "runtime/Files.h"
#include "runtime/Http.h"
#include "runtime/Image.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "runtime/NetworkInfo.h"
#include "runtime/Render.h"
#include "runtime/Sound.h"
#include "runtime/Store.h"
#include "runtime/Tween.h"

namespace rt {

namespace {

// mkdtemp() writes the final name over the X's in place, hence the writable, zero-terminated copy
// in a vector. Falls back to /tmp when the system names no temporary folder, and throws when the
// folder cannot be made.
std::string makeTempDir() {
    std::error_code ec;
    std::string base = std::filesystem::temp_directory_path(ec).string();
    if (ec || base.empty()) base = "/tmp";
    std::string pattern = base + "/slideout-harness-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("cannot make a temporary folder in " + base);
    return buf.data();
}

// Two decimals with the tail cut: 12.50 gives "12.5" and 100.00 gives "100". The point stops the
// zero-stripping loop, so the zeros before it survive.
std::string number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    // -0.001 prints as "-0.00" and is stripped to "-0"; folding it into "0" keeps a tiny negative
    // error from changing a dump.
    if (s == "-0") s = "0";
    return s;
}

// Writes the parent's line before its children's, two spaces further in per level. Hidden objects
// and what lies under them are written too.
void dumpInto(const DisplayObject& o, int depth, std::string& out) {
    out.append(std::size_t(depth) * 2, ' ');
    out += o.kind();
    out += " \"" + o.name() + "\"";
    out += " x=" + number(o.x()) + " y=" + number(o.y()) + " w=" + number(o.width()) + " h=" + number(o.height());
    out += o.visible() ? " visible=true" : " visible=false";
    out += " alpha=" + number(o.alpha());
    if (auto* c = dynamic_cast<const Clip*>(&o))
        out += " frame=" + std::to_string(c->currentFrame()) + "/" + std::to_string(c->totalFrames());
    o.describeExtra(out);
    out += '\n';
    if (auto* c = dynamic_cast<const DisplayObjectContainer*>(&o))
        for (auto& k : c->children()) dumpInto(*k, depth + 1, out);
}

// Tests an object before its children, and its whole branch before the next sibling. With
// shownOnly a hidden object ends its branch, so nothing below it can match. The container c itself
// is not tested, and the pointer returned still belongs to the tree.
DisplayObject* findIn(const DisplayObjectContainer& c, const std::string& name, bool shownOnly) {
    for (auto& k : c.children()) {
        if (shownOnly && !k->visible()) continue;
        if (k->name() == name) return k.get();
        if (auto* kc = dynamic_cast<const DisplayObjectContainer*>(k.get()))
            if (auto* f = findIn(*kc, name, shownOnly)) return f;
    }
    return nullptr;
}

}  // namespace

std::string dumpTree(const DisplayObject& root) {
    std::string out;
    dumpInto(root, 0, out);
    return out;
}

Harness::Harness() : Harness(HarnessOptions{}) {}

Harness::Harness(HarnessOptions options) : options_(std::move(options)) {
    Loop::instance().reset();
    Tween::killAll();
    AppLife::instance().reset();
    NetworkInfo::instance().reset();
    // HttpRequest::load() looks at the interfaces only while the network is scripted, so this is
    // what lets a simulated outage stop requests.
    NetworkInfo::instance().setScripted(true);
    SoundMixer::useHeadless(true);
    SoundMixer::clearPlayed();
    browser::setMode(browser::Mode::RecordOnly);
    browser::clearOpened();
    if (options_.captureLog) {
        log::captureToMemory(true);
        log::clearCapture();
    }
    log::setClock([] { return Loop::instance().now(); });
    if (!options_.appDir.empty()) files::setAppDir(options_.appDir);

    // Stores left open by an earlier run are closed before the root moves to the new folder.
    Store::closeAll();
    if (options_.storageDir.empty()) {
        storageDir_ = makeTempDir();
        // Marks the folder for removal in the destructor; a folder named by the caller stays on
        // disk.
        ownsStorage_ = true;
    } else {
        storageDir_ = options_.storageDir;
    }
    Store::setRoot(storageDir_);

    stage_ = std::make_shared<Stage>();
    stage_->setViewportSize(options_.shotWidth, options_.shotHeight);
}

// Lets go of the stage first, while the loop and the stores are still up. The stores are closed
// before their folder is deleted, and the error code overload keeps a failed deletion from
// throwing out of the destructor.
Harness::~Harness() {
    stage_.reset();
    Tween::killAll();
    Loop::instance().reset();
    Store::closeAll();
    if (options_.captureLog) log::captureToMemory(false);
    if (ownsStorage_) {
        std::error_code ec;
        std::filesystem::remove_all(storageDir_, ec);
    }
}

void Harness::start(const std::function<void(Stage&)>& startApp) {
    if (startApp) startApp(*stage_);
}

// Waits in real time without asking the loop to advance. Requests started by reply handlers are
// waited for within the same budget, and runDue() carries out what those handlers made due now.
void Harness::settleNetwork() {
    if (options_.awaitNetworkMs <= 0 || http::activeCount() == 0) return;
    auto start = std::chrono::steady_clock::now();
    auto budget = std::chrono::duration<double, std::milli>(options_.awaitNetworkMs);
    while (http::activeCount() > 0 && std::chrono::steady_clock::now() - start < budget) {
        http::pump();
        Loop::instance().runDue();
        if (http::activeCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Moves the clock by ms; with real network replies awaited, one due timer or frame at a time.
void Harness::advance(double ms) {
    Loop& loop = Loop::instance();
    if (options_.awaitNetworkMs <= 0) {
        loop.advance(ms);
        return;
    }
    double end = loop.now() + ms;
    settleNetwork();
    while (loop.now() < end) {
        // Goes to the next due item but not past the end: with 10 ms left and a timer due in 4, it
        // steps 4 and then at most 6. The floor of 0.001 ms keeps an item due now from giving a
        // zero step and an endless loop.
        loop.advance(std::min(end - loop.now(), std::max(loop.msUntilNextDue(), 1e-3)));
        settleNetwork();
    }
}

void Harness::wait(double ms) { advance(std::max(0.0, ms)); }

void Harness::frames(int n) {
    if (n <= 0) return;
    Loop& loop = Loop::instance();
    if (options_.awaitNetworkMs <= 0) {
        loop.advanceFrames(n);
        return;
    }
    // Counts frames rather than time, because a step may end at a timer that falls between two
    // frames.
    std::uint64_t goal = loop.frameCount() + std::uint64_t(n);
    while (loop.frameCount() < goal) advance(std::max(loop.msUntilNextDue(), 1e-3));
}

void Harness::press(double x, double y) {
    stage_->pointerDown(x, y);
    Loop::instance().runDue();
}

void Harness::move(double x, double y) {
    stage_->pointerMove(x, y);
    Loop::instance().runDue();
}

void Harness::release(double x, double y) {
    stage_->pointerUp(x, y);
    Loop::instance().runDue();
}

void Harness::tap(double x, double y) {
    press(x, y);
    release(x, y);
}

bool Harness::tap(const std::string& ref) { return tapNamed(!ref.empty() && ref[0] == '@' ? ref.substr(1) : ref); }

// Sends the tap to a point on the stage, not to the object: bounds at 100,40 sized 60 by 20 are
// tapped at 130,50.
bool Harness::tapNamed(const std::string& name) {
    DisplayObject* o = find(name);
    if (!o) return false;
    Rect b = o->getBounds(nullptr);
    tap(b.x + b.width / 2, b.y + b.height / 2);
    return true;
}

void Harness::drag(double x1, double y1, double x2, double y2, double ms) {
    press(x1, y1);
    double frame = 1000.0 / Loop::instance().frameRate();
    // At 30 frames a second, 100 ms is 3 steps; the 1e-9 keeps a rounding error from making it 4.
    // A drag of 0 ms still gets one step, which also avoids dividing by zero below.
    int steps = std::max(1, int(std::ceil(ms / frame - 1e-9)));
    for (int i = 1; i <= steps; ++i) {
        wait(ms / steps);
        double t = double(i) / steps;
        move(x1 + (x2 - x1) * t, y1 + (y2 - y1) * t);
    }
    release(x2, y2);
}

namespace {
// Returns 0 for an unknown name, which key() takes as "no such key" in its condition.
int keyCodeOf(const std::string& name) {
    static const std::pair<const char*, int> keys[] = {
        {"tab", AppLife::KEY_TAB},   {"enter", AppLife::KEY_ENTER}, {"backspace", AppLife::KEY_BACKSPACE},
        {"left", AppLife::KEY_LEFT}, {"right", AppLife::KEY_RIGHT}, {"up", AppLife::KEY_UP},
        {"down", AppLife::KEY_DOWN},
    };
    for (const auto& [n, code] : keys)
        if (name == n) return code;
    return 0;
}
}  // namespace

bool Harness::key(const std::string& name) {
    if (name == "back") AppLife::instance().pressBack();
    else if (name == "menu") AppLife::instance().pressKey(AppLife::KEY_MENU);
    else if (name == "escape") AppLife::instance().pressBack();
    else if (name == "ctrl+z") AppLife::instance().pressKey(AppLife::KEY_Z, true);
    else if (int code = keyCodeOf(name)) AppLife::instance().pressKey(code);
    else return false;
    Loop::instance().runDue();
    return true;
}

void Harness::deactivate() {
    AppLife::instance().deactivate();
    Loop::instance().runDue();
}

void Harness::activate() {
    AppLife::instance().activate();
    Loop::instance().runDue();
}

void Harness::net(bool online) {
    NetworkInfo::instance().setScripted(true);
    NetworkInfo::instance().setOnline(online);
    Loop::instance().runDue();
}

std::vector<std::uint32_t> Harness::pixels() {
    return Renderer::instance().stagePixels(*stage_, options_.shotWidth, options_.shotHeight);
}

// Draws the whole picture for one sample, so to read many points call pixels() once. Rows follow
// each other: in a 640 wide shot, column 20 of row 3 is entry 3 * 640 + 20 = 1940. A point outside
// the picture gives 0.
std::uint32_t Harness::pixelAt(double x, double y) {
    auto px = pixels();
    Point at = stage_->designToWindow(x, y);
    int ix = int(at.x);
    int iy = int(at.y);
    if (ix < 0 || iy < 0 || ix >= options_.shotWidth || iy >= options_.shotHeight) return 0;
    return px[std::size_t(iy) * options_.shotWidth + ix];
}

bool Harness::shot(const std::string& path) {
    std::error_code ec;
    auto parent = std::filesystem::path(path).parent_path();
    // A failure here is not reported by itself; it shows when savePng() cannot write the file.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    auto px = pixels();
    if (px.empty()) return false;
    return image::savePng(path, px.data(), options_.shotWidth, options_.shotHeight);
}

std::string Harness::dump() const { return dumpTree(*stage_); }

DisplayObject* Harness::find(const std::string& name) const { return findIn(*stage_, name, true); }

DisplayObject* Harness::findAny(const std::string& name) const { return findIn(*stage_, name, false); }

std::vector<std::string> Harness::logLines() const { return log::lines(); }

bool Harness::quitRequested() const { return AppLife::instance().quitRequested(); }

}  // namespace rt
