/*
 * Runs one web pane from construction to removal. The constructor places the pane, listens to it
 * and loads the page for the type; hiding only clears the viewport, and placing it again restores
 * it. shown_ means not yet removed, so it stays true while the pane is hidden. The destructor, a
 * pane error and a failed construction all end in remove().
 */
#include "ads/IconWebView.h"

#include <exception>

#include "ads/LockApi.h"
#include "runtime/Browser.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "runtime/Stage.h"
#include "shell/base/Env.h"

namespace {

// The display root's width in display pixels.
double displayWidth(rt::DisplayObjectContainer* root) {
    // A root that is null or not on a stage falls back to the current stage, then to the design
    // width.
    rt::Stage* stage = root ? root->stage() : nullptr;
    if (!stage) stage = rt::Stage::current();
    return stage ? stage->viewportWidth() : rt::Stage::kDesignWidth;
}

}  // namespace

IconWebView::IconWebView(rt::DisplayObjectContainer* root, std::string platform, std::string type, double iconHeight,
                         double x, double y)
    : root_(root), platform_(std::move(platform)), type_(std::move(type)), iconHeight_(iconHeight), x_(x), y_(y) {
    // The strip shows whatever the flag says; it is read as the platform's strips read it.
    LockApi::instance().lock_flag();
    try {
        view_ = std::make_unique<rt::WebView>();
        // Set before anything else can throw, since remove() does nothing while shown_ is false
        // and would leave the pane in place.
        shown_ = true;
        place();
        navId_ = view_->addEventListener(rt::ev::LOCATION_CHANGING, [](rt::Event& e) {
            if (auto* change = e.as<rt::LocationChangeEvent>()) rt::openInBrowser(change->location);
        });
        errorId_ = view_->addEventListener(rt::ev::ERROR, [this](rt::Event&) {
            rt::log::record("iconweb", rt::Record{{"type", type_}, {"event", "error"}});
            remove();
        });
        if (type_ == TYPE_HOME) address_ = Env::homeweb_addr_var();
        else if (type_ == TYPE_MEN) address_ = Env::menweb_addr_var();
        // A type other than home or men has no address, so its pane stays without a page.
        if (!address_.empty()) view_->loadURL(address_);
    } catch (const std::exception& e) {
        rt::log::warn(std::string("IconWebView: ") + e.what());
        remove();
    }
}

IconWebView::~IconWebView() { remove(); }

void IconWebView::place() {
    if (view_) view_->setViewport(x_, y_, displayWidth(root_), iconHeight_);
}

void IconWebView::webHide() {
    if (shown_ && view_) view_->clearViewport();
}

void IconWebView::webUnhide() {
    // After remove() this does nothing, so a late unhide cannot bring the strip back.
    if (shown_) place();
}

void IconWebView::remove() {
    if (!shown_) return;
    // Cleared first, so a second call, such as the destructor's after an error, returns at once.
    shown_ = false;
    if (!view_) return;
    // Both listeners go before the pane is torn down; the error one captures this and must not
    // outlive the strip.
    view_->removeEventListener(navId_);
    view_->removeEventListener(errorId_);
    view_->clearViewport();
    view_->dispose();
    // The pane may be the one reporting the error that removes it: it goes on the next step.
    rt::setTimeout([v = std::shared_ptr<rt::WebView>(std::move(view_))] {}, 0);
}
