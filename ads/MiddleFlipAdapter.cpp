/*
 * Serves interstitial requests with a single house wall. The show methods all lead to
 * doMiddleFlip, which creates the wall and hands it to the base class with onWallEnded as the
 * callback for its end. wall_ doubles as the "open" mark: while it is set, further requests return
 * at once.
 */
#include "ads/MiddleFlipAdapter.h"

#include <exception>

#include "ads/AdManager.h"
#include "ads/AdShell.h"
#include "ads/Middleflip.h"
#include "runtime/Singletons.h"
#include "shell/base/Env.h"

namespace {
bool constructing = false;
}

MiddleFlipAdapter& MiddleFlipAdapter::instance() {
    static MiddleFlipAdapter* const one = [] {
        // Raised only around this one construction, so the base constructor is told whether the
        // object comes from instance().
        constructing = true;
        auto* a = new MiddleFlipAdapter();
        constructing = false;
        return rt::Singletons::made(a, &MiddleFlipAdapter::resetForTest);
    }();
    return *one;
}

MiddleFlipAdapter::MiddleFlipAdapter() : HouseAdapter("MiddleFlipAdapter", constructing) {}

void MiddleFlipAdapter::showInterstitial(const std::string&) { showMiddleFlip(); }

void MiddleFlipAdapter::showMiddleFlip() { doMiddleFlip(); }

void MiddleFlipAdapter::doMiddleFlip(const std::string&) {
    if (wall_) return;
    try {
        // Thrown to reach the handler below, which treats a missing root like any other failure.
        if (!root()) throw std::runtime_error("no display root");
        wall_ = std::make_shared<Middleflip>(AdShell::instance().setBMFlipUrlParams(Env::middleflip_addr_var()));
        putUpWall(wall_, [this] { onWallEnded(); });
    } catch (const std::exception& e) {
        rt::log::warn(std::string("MiddleFlipAdapter: ") + e.what());
        // The failure may come before or after the wall was put on the tree. Clearing wall_ lets
        // the next request try again.
        if (wall_ && wall_->parent()) wall_->parent()->removeChild(wall_.get());
        wall_.reset();
    }
}

void MiddleFlipAdapter::onWallEnded() {
    // Emptied before the wall is taken down, so a repeated call finds nothing to do; the local
    // pointer keeps the wall alive meanwhile.
    std::shared_ptr<Middleflip> wall = std::move(wall_);
    if (!wall) return;
    takeDownWall(wall, "MiddleFlipAdapter");
}

void MiddleFlipAdapter::resetForTest() {
    if (wall_ && wall_->parent()) wall_->parent()->removeChild(wall_.get());
    wall_.reset();
}
