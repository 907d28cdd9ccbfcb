/*
 * Holds one listener on the loop's frame events from startView() until the close or the
 * destructor.
 */
#include "shell/Splash.h"

#include "runtime/Layout.h"
#include "runtime/Loop.h"
#include "shell/base/Static.h"

Splash::Splash() {
    setName("splash");
    addChild(rt::loadLayout("assets/ui/splash.xml"));
}

Splash::~Splash() {
    if (frameListener_) rt::Loop::instance().removeEventListener(frameListener_);
}

void Splash::startView() {
    splashCount_ = 0;
    isSplash_ = true;
    // A restart during the count keeps the listener, so no frame counts twice.
    if (frameListener_) return;
    frameListener_ = rt::Loop::instance().addEventListener(
        rt::ev::ENTER_FRAME, [this](rt::Event&) { onFrame(); }, lifetime());
}

void Splash::onFrame() {
    if (!isSplash_) return;
    ++splashCount_;
    // With MIN_FRAMES at 30, frame 30 is the first that can close.
    if (splashCount_ < MIN_FRAMES || !Static::bOpenFinish) return;
    isSplash_ = false;
    rt::Loop::instance().removeEventListener(frameListener_);
    frameListener_ = 0;
    dispatchEvent(rt::ev::CLOSE);
}
