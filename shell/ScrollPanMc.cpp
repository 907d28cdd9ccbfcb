/*
 * Drags one piece of content under a fixed window, listening on itself for the pointer. A press
 * records the point and adds move and release listeners; each move passes its step to the shared
 * scrollWindow(), and a release or the pointer rolling out removes them. The content's size is
 * taken in setMc() and not again, so content that grows later has to be set anew.
 */
#include "shell/ScrollPanMc.h"

#include "shell/ScrollPan.h"

ScrollPanMc::ScrollPanMc() {
    setName("scrollPan");
    panel_ = addChild(std::make_shared<rt::Sprite>());
    panel_->setName("panel");
}

void ScrollPanMc::setMc(std::shared_ptr<rt::DisplayObject> content) {
    if (mc_) panel_->removeChild(mc_.get());
    mc_ = std::move(content);
    if (!mc_) return;
    panW_ = mc_->width();
    // The extra height lets the window run past the content's end: 700 high plus 25 in a 480 frame
    // scrolls to 245, not 220.
    panH_ = mc_->height() + extraH_;
    panel_->addChild(mc_);
    mc_->setX((DESIGN_WIDTH - panW_) / 2);
}

void ScrollPanMc::init(double x0, double y0, double w, double h, double dph) {
    frameW_ = w;
    frameH_ = h;
    extraH_ = dph;
    window_ = rt::Rect{x0, y0, w, h};
    panel_->setScrollRect(window_);
}

void ScrollPanMc::begin() {
    // Guards against a second pair of listeners, which would make one press count twice.
    if (pressListener_) return;
    pressListener_ = addEventListener(
        rt::ev::MOUSE_DOWN, [this](rt::Event& e) { startTouch(e); }, lifetime());
    // Not bubbling: only the pointer leaving the scroller itself reaches this.
    outListener_ = addEventListener(
        rt::ev::ROLL_OUT, [this](rt::Event&) { endTouch(); }, lifetime());
}

void ScrollPanMc::end() {
    endTouch();
    if (pressListener_) removeEventListener(pressListener_);
    if (outListener_) removeEventListener(outListener_);
    pressListener_ = outListener_ = 0;
}

void ScrollPanMc::scrollIt(double dx, double dy) {
    scrollWindow(*panel_, window_, dx, dy, panW_, panH_, frameW_, frameH_);
}

void ScrollPanMc::startTouch(rt::Event& e) {
    auto* m = e.as<rt::MouseEvent>();
    if (!m) return;
    lastPoint_ = {m->stageX, m->stageY};
    // Clears a drag that is still open, so that its listeners do not stay beside the new ones.
    endTouch();
    moveListener_ = addEventListener(
        rt::ev::MOUSE_MOVE, [this](rt::Event& ev) { movePan(ev); }, lifetime());
    upListener_ = addEventListener(
        rt::ev::MOUSE_UP, [this](rt::Event&) { endTouch(); }, lifetime());
}

void ScrollPanMc::movePan(rt::Event& e) {
    auto* m = e.as<rt::MouseEvent>();
    if (!m) return;
    double dx = enableScrollX ? m->stageX - lastPoint_.x : 0;
    double dy = m->stageY - lastPoint_.y;
    lastPoint_ = {m->stageX, m->stageY};
    scrollIt(dx, dy);
}

// The ids go back to 0, so a release followed by a roll-out, or end() without a drag, finds
// nothing to remove.
void ScrollPanMc::endTouch() {
    if (moveListener_) removeEventListener(moveListener_);
    if (upListener_) removeEventListener(upListener_);
    moveListener_ = upListener_ = 0;
}
