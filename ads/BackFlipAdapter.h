// The back flip wall as an ad of the mediation ("backflip/interstitial", BACK). A request
// starts a repeating timer (backFlipDelayTime seconds) if none runs; each tick opens a wall
// until one has shown its picture, and the tick after that stops the timer. It reports no
// events: it takes the exclusive display when a wall's picture shows and gives it back
// (with bBackflipShowing) when the wall goes. One wall at a time: a tick while a wall is
// still loading opens none.
#pragma once

#include <memory>
#include <string>

#include "ads/HouseAdapter.h"
#include "runtime/Timer.h"

class Backflip;

class BackFlipAdapter : public HouseAdapter {
public:
    static BackFlipAdapter& instance();
    BackFlipAdapter();

    bool supportedInterstitial() const override { return false; }
    bool managesOwnDisplay() const override { return true; }
    void showInterstitial(const std::string& adType = "") override;

    // While false, the ticks open nothing.
    bool bEnableAD = true;

    Backflip* wall() const { return wall_.get(); }
    // The retry timer (waitLockLoadTimer) while it runs, or null.
    rt::Timer* waitLockLoadTimer() const { return timer_.get(); }

    // Stops the timer and drops the wall without touching the mediation (tests).
    void resetForTest();

private:
    void onTick();
    void openWall();
    void onWallEnded();

    std::shared_ptr<Backflip> wall_;
    std::unique_ptr<rt::Timer> timer_;
};
