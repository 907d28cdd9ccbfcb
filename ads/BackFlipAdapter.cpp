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
        if (!root()) throw std::runtime_error("no display root");
        wall_ = std::make_shared<Backflip>(AdShell::instance().setBMFlipUrlParams(Env::backflip_addr_var()));
        putUpWall(wall_, [this] { onWallEnded(); });
    } catch (const std::exception& e) {
        rt::log::warn(std::string("BackFlipAdapter: ") + e.what());
        if (wall_ && wall_->parent()) wall_->parent()->removeChild(wall_.get());
        wall_.reset();
    }
}

void BackFlipAdapter::onWallEnded() {
    std::shared_ptr<Backflip> wall = std::move(wall_);
    if (!wall) return;
    takeDownWall(wall, "BackFlipAdapter");
    AdManager::instance().bBackflipShowing = false;
}

void BackFlipAdapter::resetForTest() {
    timer_.reset();
    if (wall_ && wall_->parent()) wall_->parent()->removeChild(wall_.get());
    wall_.reset();
    Backflip::bBackFlipDone = false;
    bEnableAD = true;
}
