/*
 * Builds the band from the layout, or from plain shapes when loading it throws, and opens a web
 * pane below it on request. loadWeb creates the pane and starts listening to the back button;
 * back() stops listening, closes the pane and dispatches CLOSE. isWebView_ is set between the two,
 * and a page can be opened again after a close.
 */
#include "ads/OpenWebView.h"

#include <exception>

#include "runtime/Layout.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "runtime/Stage.h"
#include "shell/base/Effect.h"

namespace {

// The band drawn with shapes, for an install whose layout file is damaged.
std::unique_ptr<rt::Sprite> plainBand() {
    auto band = std::make_unique<rt::Sprite>();
    auto bar = std::make_shared<rt::Shape>();
    bar->setName("bar");
    bar->graphics().beginFill(0x24324A);
    bar->graphics().drawRect(0, 0, OpenWebView::DESIGN_WIDTH, OpenWebView::BAND_HEIGHT);
    bar->graphics().endFill();
    band->addChild(bar);
    auto back = std::make_shared<rt::Sprite>();
    // The constructor looks the button up by this name, so it has to stay the same here.
    back->setName("backButton");
    back->setPosition(12, 8);
    back->graphics().beginFill(0xE4572E);
    back->graphics().drawCircle(36, 36, 36);
    back->graphics().endFill();
    back->setButtonMode(true);
    band->addChild(back);
    return band;
}

}  // namespace

OpenWebView::OpenWebView() {
    setName("openWebView");
    std::unique_ptr<rt::Sprite> drawing;
    try {
        drawing = rt::loadLayout(LAYOUT);
    } catch (const std::exception& e) {
        rt::log::warn(std::string("OpenWebView: ") + e.what() + "; drawn plain");
        drawing = plainBand();
    }
    while (drawing->numChildren() > 0) addChild(drawing->removeChildAt(0));
    // The children have moved to this sprite by now, so the pointer outlives `drawing`.
    backButton_ = getChildByName("backButton");
    // Both factors are 0.533 (320 / 600 and 480 / 900), so the drawing keeps its proportions and
    // the 90 high band becomes 48.
    setScaleX(w / DESIGN_WIDTH);
    setScaleY(h / DESIGN_HEIGHT);
}

OpenWebView::~OpenWebView() {
    backTap_.remove();
    if (view_) view_->dispose();
}

void OpenWebView::loadWeb(const std::string& address) {
    if (isWebView_) return;
    isWebView_ = true;
    rt::Stage* display = stage() ? stage() : rt::Stage::current();
    double width = display ? display->viewportWidth() : w;
    double height = display ? display->viewportHeight() : h;
    // The pane is placed in viewport units, not design units, so the band's height is worked out
    // again: on a 960 high display top is 96 and the pane gets the other 864.
    double top = BAND_HEIGHT * height / DESIGN_HEIGHT;
    view_ = std::make_unique<rt::WebView>();
    view_->setViewport(0, top, width, height - top);
    view_->loadURL(address);
    backTap_ = Tap::listen(
        backButton_, [this] { back(); }, lifetime());
}

void OpenWebView::back() {
    // A CLOSE listener may let go of the last reference to this view; the lock keeps it alive
    // until back() returns.
    auto keep = weak_from_this().lock();
    Effect::click();
    backTap_.remove();
    closePage();
    dispatchEvent(rt::ev::CLOSE);
}

void OpenWebView::closePage() {
    isWebView_ = false;
    if (!view_) return;
    view_->clearViewport();
    view_->dispose();
    view_.reset();
}
