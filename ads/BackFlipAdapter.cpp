#include "ads/BackFlipAdapter.h"

#include <exception>

#include "ads/AdManager.h"
#include "ads/AdShell.h"
#include "ads/Backflip.h"
#include "runtime/Loop.h"
#include "shell/Env.h"

namespace {
bool constructing = false;
}

BackFlipAdapter& BackFlipAdapter::instance() {
    static BackFlipAdapter* const one = [] {
        constructing = true;
        auto* a = new BackFlipAdapter();
        constructing = false;
        return a;
    }();
    return *one;
}

BackFlipAdapter::BackFlipAdapter() : HouseAdapter("BackFlipAdapter", constructing) {}

void BackFlipAdapter::showInterstitial(const std::string&) {
    Backflip::bBackFlipDone = false;
    if (timer_) return;
    try {
        timer_ = std::make_unique<rt::Timer>(1000.0 * Env::backFlipDelayTime, 0);
        timer_->addEventListener(rt::ev::TIMER, [this](rt::Event&) { onTick(); });
        timer_->start();
    } catch (const std::exception& e) {
        rt::log::warn(std::string("BackFlipAdapter: ") + e.what());
        timer_.reset();
    }
}

void BackFlipAdapter::onTick() {
    if (!bEnableAD) return;
    if (Backflip::bBackFlipDone) {
        timer_->stop();
        // The timer is still dispatching this tick: release it on the next step.
        rt::setTimeout([t = std::shared_ptr<rt::Timer>(std::move(timer_))] {}, 0);
        return;
    }
    if (!wall_) openWall();
}

void BackFlipAdapter::openWall() {
    try {
        rt::DisplayObjectContainer* display = root();
        if (!display) throw std::runtime_error("no display root");
        auto wall = std::make_shared<Backflip>(AdShell::instance().setBMFlipUrlParams(Env::backflip_addr_var()));
        wall_ = wall;
        for (const char* type : {rt::ev::CLOSE, rt::ev::CANCEL, FlipWall::UNAVAILABLE})
            wall->addEventListener(type, [this](rt::Event&) { onWallEnded(); });
        wall->addEventListener(FlipWall::OFF_WEB_VIEW,
                               [](rt::Event&) { AdManager::instance().setBShowMeOnly(true); });
        display->addChild(wall);
        wall->control("display");
    } catch (const std::exception& e) {
        rt::log::warn(std::string("BackFlipAdapter: ") + e.what());
        if (wall_ && wall_->parent()) wall_->parent()->removeChild(wall_.get());
        wall_.reset();
    }
}

void BackFlipAdapter::onWallEnded() {
    std::shared_ptr<Backflip> wall = std::move(wall_);
    if (!wall) return;
    try {
        if (wall->parent()) wall->parent()->removeChild(wall.get());
    } catch (const std::exception& e) {
        rt::log::warn(std::string("BackFlipAdapter: ") + e.what());
    }
    for (const char* type : {rt::ev::CLOSE, rt::ev::CANCEL, FlipWall::UNAVAILABLE, FlipWall::OFF_WEB_VIEW})
        wall->removeEventListeners(type);
    releaseLater(wall);
    AdManager& manager = AdManager::instance();
    manager.setBShowMeOnly(false);
    manager.bBackflipShowing = false;
}

void BackFlipAdapter::resetForTest() {
    timer_.reset();
    if (wall_ && wall_->parent()) wall_->parent()->removeChild(wall_.get());
    wall_.reset();
    Backflip::bBackFlipDone = false;
    bEnableAD = true;
}
