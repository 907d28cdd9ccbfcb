// Drives the app headless on the virtual clock with the verbs of a person at the screen:
// time and frames, taps and drags (design units), keys, leaving and re-entering the app, the
// network going down, screenshots and a text dump of the display tree. Tests use it directly;
// the host's --script runs through it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/Stage.h"

namespace rt {

struct HarnessOptions {
    // The install folder; empty keeps the one set already.
    std::string appDir;
    // Where the stores live; empty makes a fresh temporary folder, removed afterwards.
    std::string storageDir;
    // Screenshots are of the design area at this size (2 device pixels per unit by default,
    // so that small print is legible).
    int shotWidth = 640;
    int shotHeight = 960;
    // Records the log in memory (logLines()).
    bool captureLog = true;
    // When above 0, real HTTP replies are waited for (up to this long in real time) before
    // the virtual clock moves past any timer or frame, so that a headless run against live
    // servers sees them as if they were instant. Tests leave it 0.
    double awaitNetworkMs = 0;
};

class Harness {
public:
    Harness();
    explicit Harness(HarnessOptions options);
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    Stage& stage() { return *stage_; }
    const std::string& storageDir() const { return storageDir_; }
    // Runs the app's entry on this stage.
    void start(const std::function<void(Stage&)>& startApp);

    void wait(double ms);
    void frames(int n);

    // Press and release at one point, no time passing between them.
    void tap(double x, double y);
    // "@name" or a plain name: the centre of the first visible object of that name, depth
    // first. False (and nothing pressed) when there is none.
    bool tap(const std::string& nameRef);
    bool tapNamed(const std::string& name);
    void press(double x, double y);
    void move(double x, double y);
    void release(double x, double y);
    // Press at the start, moves along the line once a frame for ms, release at the end.
    void drag(double x1, double y1, double x2, double y2, double ms);

    // "back", "menu", "escape" (the back key), "tab", "enter", "backspace", "left", "right",
    // "up", "down" or "ctrl+z"; false for another name.
    bool key(const std::string& name);
    void deactivate();
    void activate();
    void net(bool online);

    // A PNG of the design area; false when it cannot be written.
    bool shot(const std::string& path);
    // The design area as ARGB pixels at the shot size.
    std::vector<std::uint32_t> pixels();
    std::uint32_t pixelAt(double x, double y);

    // Indented lines: kind "name" x y w h visible alpha (and the text of text fields).
    std::string dump() const;
    // The first object of that name that shows (itself and every ancestor visible), depth first.
    DisplayObject* find(const std::string& name) const;
    // Any object of that name on the stage, shown or not.
    DisplayObject* findAny(const std::string& name) const;

    std::vector<std::string> logLines() const;
    bool quitRequested() const;

private:
    void advance(double ms);
    void settleNetwork();

    HarnessOptions options_;
    std::string storageDir_;
    bool ownsStorage_ = false;
    std::shared_ptr<Stage> stage_;
};

// The dump text of any subtree.
std::string dumpTree(const DisplayObject& root);

}  // namespace rt
