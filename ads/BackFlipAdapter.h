// The back flip wall as an ad of the mediation ("backflip/interstitial", BACK). A request
// tries a wall backFlipDelayTime seconds later; a wall that shows nothing (no network, empty
// list, too late) is tried again after twice the last delay, at most MAX_TRIES walls in all.
// Walls are tried, and shown, only while the player is still on the screen that made the
// request: once the player has left it the request ends. It reports no events: it takes the
// exclusive display when a wall's picture shows and gives it back (with bBackflipShowing)
// when the wall goes. One wall at a time; a request while one runs joins it.
#pragma once

#include <memory>
#include <string>

#include "ads/HouseAdapter.h"
#include "runtime/Loop.h"

class Backflip;

class BackFlipAdapter : public HouseAdapter {
public:
    static BackFlipAdapter& instance();
    BackFlipAdapter();

    bool supportedInterstitial() const override { return false; }
    bool managesOwnDisplay() const override { return true; }
    void showInterstitial(const std::string& adType = "") override;

    static constexpr int MAX_TRIES = 3;

    // While false, a due try opens nothing and the request ends.
    bool bEnableAD = true;

    Backflip* wall() const { return wall_.get(); }
    // Whether a request is under way: a try is due or a wall is loading or shown.
    bool requesting() const { return tryTimer_ != 0 || wall_ != nullptr; }
    // Walls tried for the current request.
    int tries() const { return tries_; }

    // Stops the timer and drops the wall without touching the mediation (tests).
    void resetForTest();

private:
    void scheduleTry(double ms);
    void onTryDue();
    void openWall();
    void onWallEnded();
    // The player is still on the screen that made the request.
    bool onAskingScreen() const;

    std::shared_ptr<Backflip> wall_;
    rt::TimerId tryTimer_ = 0;
    int tries_ = 0;
    double delayMs_ = 0;
    std::string askedOn_;
};
