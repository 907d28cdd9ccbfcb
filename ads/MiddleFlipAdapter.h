// The middle flip wall as an ad of the mediation ("middleflip/interstitial", MIDDLE). It
// reports no events: it takes the exclusive display (bShowMeOnly of AdManager) when the
// wall's picture is on screen and gives it back when the wall goes. One wall at a time: a
// request while a wall is open is served by that wall.
#pragma once

#include <memory>
#include <string>

#include "ads/HouseAdapter.h"

class Middleflip;

class MiddleFlipAdapter : public HouseAdapter {
public:
    static MiddleFlipAdapter& instance();
    MiddleFlipAdapter();

    bool supportedInterstitial() const override { return false; }
    bool managesOwnDisplay() const override { return true; }
    void showInterstitial(const std::string& adType = "") override;

    void showMiddleFlip();
    void doMiddleFlip(const std::string& type = "");

    Middleflip* wall() const { return wall_.get(); }

    // Drops the open wall without touching the mediation (tests).
    void resetForTest();

private:
    void onWallEnded();

    std::shared_ptr<Middleflip> wall_;
};
