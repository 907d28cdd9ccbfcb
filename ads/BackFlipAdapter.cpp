/*
 * Runs a BACK request as a chain of timed tries. showInterstitial starts a timer, onTryDue checks
 * that the try is still wanted, openWall puts a Backflip up, and onWallEnded takes it down and may
 * start the next timer. tryTimer_ and wall_ together tell whether a request is running, and
 * Backflip's shared bBackFlipDone tells whether a picture was shown.
 */
#include "ads/BackFlipAdapter.h"

#include <exception>

#include "ads/AdManager.h"
#include "ads/AdShell.h"
#include "ads/Backflip.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "runtime/Singletons.h"
#include "shell/base/Env.h"

namespace {
bool constructing = false;
}

BackFlipAdapter& BackFlipAdapter::instance() {
    static BackFlipAdapter* const one = [] {
        constructing = true;
        auto* a = new BackFlipAdapter();
        constructing = false;
        return rt::Singletons::made(a, &BackFlipAdapter::resetForTest);
    }();
    return *one;
}

BackFlipAdapter::BackFlipAdapter() : HouseAdapter("BackFlipAdapter", constructing) {}

void BackFlipAdapter::showInterstitial(const std::string&) {
    Backflip::bBackFlipDone = false;
    AdShell& shell = AdShell::instance();
    // Also set when the request joins a running one, so the tries under way then follow the newer
    // screen.
    askedOn_ = shell.backRequestScreen.empty() ? shell.screenOnShow() : shell.backRequestScreen;
    if (requesting()) return;
    tries_ = 0;
    // With a backFlipDelayTime of 3 the first wall is tried after 3 s, the second 6 s after the
    // first ended and the third 12 s after the second ended.
    delayMs_ = 1000.0 * Env::backFlipDelayTime;
    scheduleTry(delayMs_);
}

bool BackFlipAdapter::onAskingScreen() const { return AdShell::instance().screenOnShow() == askedOn_; }

void BackFlipAdapter::scheduleTry(double ms) {
    tryTimer_ = rt::setTimeout(
        [this] {
            tryTimer_ = 0;
            onTryDue();
        },
        ms);
}

void BackFlipAdapter::onTryDue() {
    if (!bEnableAD || Backflip::bBackFlipDone || wall_) return;
    if (!onAskingScreen()) {
        rt::log::record("ads", rt::Record{{"event", "backflipDropped"}, {"reason", "screen left"}});
        return;
    }
    ++tries_;
    openWall();
}

void BackFlipAdapter::openWall() {
    try {
        if (!root()) throw std::runtime_error("no display root");
        wall_ = std::make_shared<Backflip>(AdShell::instance().setBMFlipUrlParams(Env::backflip_addr_var()));
        wall_->mayPutUp = [this] { return onAskingScreen(); };
        putUpWall(wall_, [this] { onWallEnded(); });
    } catch (const std::exception& e) {
        rt::log::warn(std::string("BackFlipAdapter: ") + e.what());
        if (wall_ && wall_->parent()) wall_->parent()->removeChild(wall_.get());
        // No further try is scheduled here, so an exception ends the request.
        wall_.reset();
    }
}

void BackFlipAdapter::onWallEnded() {
    // Moving the wall out first makes a second end report return at once and keeps the wall alive
    // while it is taken down.
    std::shared_ptr<Backflip> wall = std::move(wall_);
    if (!wall) return;
    takeDownWall(wall, "BackFlipAdapter");
    AdManager::instance().bBackflipShowing = false;
    if (Backflip::bBackFlipDone || tries_ >= MAX_TRIES || !onAskingScreen()) return;
    delayMs_ *= 2;
    scheduleTry(delayMs_);
}

void BackFlipAdapter::resetForTest() {
    if (tryTimer_) rt::clearTimeout(tryTimer_);
    tryTimer_ = 0;
    tries_ = 0;
    askedOn_.clear();
    if (wall_ && wall_->parent()) wall_->parent()->removeChild(wall_.get());
    wall_.reset();
    Backflip::bBackFlipDone = false;
    bEnableAD = true;
}
