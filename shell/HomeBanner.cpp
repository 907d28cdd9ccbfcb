/*
 * Builds the banner from its layout and, the first time it is on a stage, lays an icon strip over
 * it, scaled from design units to the viewport.
 */
#include "shell/HomeBanner.h"

#include "runtime/Layout.h"
#include "runtime/Stage.h"
#include "shell/ScreenServices.h"
#include "shell/base/Static.h"

HomeBanner::HomeBanner() {
    setName("homeBanner");
    // Taking child 0 each time and adding it at the end keeps the layout's stacking order.
    std::unique_ptr<rt::Sprite> art = rt::loadLayout("assets/ui/home_banner.xml");
    while (art->numChildren() > 0) addChildAt(art->removeChildAt(0), numChildren());
    addEventListener(
        rt::ev::ADDED_TO_STAGE, [this](rt::Event&) { onAdded(); }, lifetime());
}

HomeBanner::~HomeBanner() = default;

void HomeBanner::onAdded() {
    rt::Stage* st = stage();
    // A strip already made is kept when the banner is added to a stage again.
    if (!st || strip_) return;
    double k = st->viewportHeight() / rt::Stage::kDesignHeight;
    strip_ = ScreenServices::current().createIconStrip(*st, Static::OS(), "home", BANNER_HEIGHT * k, 0, y() * k);
    if (strip_) strip_->webUnhide();
}
