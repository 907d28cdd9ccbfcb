/*
 * Gives the house adapters their display root and carries a flip wall from display to removal.
 * putUpWall wires the wall's events, adds it and starts it; the adapter's onEnded is then expected
 * to lead to takeDownWall. The exclusive display is taken only when the picture appears and given
 * back on removal.
 */
#include "ads/HouseAdapter.h"

#include "ads/AdManager.h"
#include "ads/AdShell.h"
#include "ads/FlipWall.h"
#include "runtime/Loop.h"
#include "runtime/Stage.h"

rt::DisplayObjectContainer* HouseAdapter::root() { return AdShell::instance().stage; }

double HouseAdapter::rootWidth() {
    rt::DisplayObjectContainer* r = root();
    if (auto* s = dynamic_cast<rt::Stage*>(r)) return s->stageWidth();
    return r ? r->width() : rt::Stage::kDesignWidth;
}

double HouseAdapter::rootHeight() {
    rt::DisplayObjectContainer* r = root();
    if (auto* s = dynamic_cast<rt::Stage*>(r)) return s->stageHeight();
    return r ? r->height() : rt::Stage::kDesignHeight;
}

void HouseAdapter::releaseLater(std::shared_ptr<void> screen) {
    // The callback is empty on purpose: its capture holds the last reference until the timer has
    // run.
    if (screen) rt::setTimeout([screen = std::move(screen)] {}, 0);
}

void HouseAdapter::putUpWall(const std::shared_ptr<FlipWall>& wall, std::function<void()> onEnded) {
    rt::DisplayObjectContainer* display = root();
    if (!display) throw std::runtime_error("no display root");
    // The listeners go on before addChild, because a wall built with requestOnAdd sends its
    // request as soon as it is added.
    for (const char* type : {rt::ev::CLOSE, rt::ev::CANCEL, FlipWall::UNAVAILABLE})
        wall->addEventListener(type, [onEnded](rt::Event&) { onEnded(); });
    wall->addEventListener(FlipWall::OFF_WEB_VIEW, [](rt::Event&) { AdManager::instance().setBShowMeOnly(true); });
    display->addChild(wall);
    wall->control("display");
}

void HouseAdapter::takeDownWall(const std::shared_ptr<FlipWall>& wall, const char* who) {
    try {
        // A wall with no parent skips the removal, but its listeners and the exclusive display are
        // still cleared below.
        if (wall->parent()) wall->parent()->removeChild(wall.get());
    } catch (const std::exception& e) {
        rt::log::warn(std::string(who) + ": " + e.what());
    }
    for (const char* type : {rt::ev::CLOSE, rt::ev::CANCEL, FlipWall::UNAVAILABLE, FlipWall::OFF_WEB_VIEW})
        wall->removeEventListeners(type);
    releaseLater(wall);
    AdManager::instance().setBShowMeOnly(false);
}
