// Base of the adapters served by the game's own screens (rating reminder, notice dialog,
// flip walls): no keys, nothing to load, always ready; showInterstitial is their one
// working operation. Each puts its screen on the ad shell's display root.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ads/IInterstitial.h"
#include "runtime/Display.h"
#include "runtime/Log.h"

class FlipWall;

class HouseAdapter : public IInterstitial {
public:
    bool supportDevice() const override { return true; }
    void setTesting(const std::string&) override {}
    void dispose() override {}
    void onAdHandler(rt::Event&) override {}

    void openInterstitial(const std::string& = "") override {}
    void setInterstitialKeys(const rt::Value&, const std::string& = "") override {}
    void cacheInterstitial(const std::string& = "") override {}
    bool isInterstitialReady(const std::string& = "") override { return true; }

    // The ad shell's display root, or null before the home scene has set it.
    static rt::DisplayObjectContainer* root();
    // Its size in design units (the stage's design area for the stage).
    static double rootWidth();
    static double rootHeight();

protected:
    // Keeps a screen that has just been taken off the display alive until the loop's next
    // step, so that it is not destroyed inside its own event handlers.
    static void releaseLater(std::shared_ptr<void> screen);

    // The flip-wall adapters' common steps. putUpWall shows the wall on the display root
    // (throws when there is none); its close, cancel or unavailability calls onEnded, and its
    // picture going up gives it the screen alone. takeDownWall undoes that after the wall ended.
    static void putUpWall(const std::shared_ptr<FlipWall>& wall, std::function<void()> onEnded);
    static void takeDownWall(const std::shared_ptr<FlipWall>& wall, const char* who);

    // Only the class accessor should build an adapter; another construction is logged and
    // still builds one.
    HouseAdapter(const char* className, bool viaAccessor) {
        if (!viaAccessor) rt::log::warn(std::string(className) + ": use " + className + "::instance()");
    }
};
