/*
 * Scrolls a button list by moving a clipping rectangle over a panel that itself stays in place.
 * begin() listens for presses on the outline; a press adds move and release listeners, each move
 * shifts the window by the latest step, and the release removes them again. The vertical travel
 * gathered on the way outlives the release for a short delay, so that the click that follows can
 * still be judged as tap or drag. A list has to be set before init(), which measures the panel,
 * and end() gives the list up.
 */
#include "shell/ScrollPan.h"

#include <algorithm>
#include <cmath>

#include "runtime/Layout.h"
#include "runtime/Stage.h"
#include "shell/ButtonList.h"

namespace {

constexpr const char* kFrameLayout = "assets/ui/select_frame.xml";
// The outline's own drawing: invisible, yet it takes every press over the window.
constexpr double kOutlineAlpha = 0.01;

// Listens in the capture phase (presses on the entries) and at the target (presses on
// the outline's own drawing, which the capture phase does not reach).
std::vector<rt::ListenerId> listenBothPhases(rt::EventDispatcher& d, const char* type,
                                             const std::function<void(rt::Event&)>& fn, const rt::Lifetime& owner) {
    rt::ListenOptions capture;
    capture.useCapture = true;
    capture.owner = owner.token();
    rt::ListenOptions target;
    target.owner = owner.token();
    return {d.addEventListener(type, fn, capture), d.addEventListener(
                                                       type,
                                                       [fn](rt::Event& e) {
                                                           // This listener would also hear presses bubbling up
                                                           // from the entries, which the capture listener has
                                                           // already handled; the phase test keeps each press
                                                           // to one call.
                                                           if (e.phase() == rt::EventPhase::AtTarget) fn(e);
                                                       },
                                                       target)};
}

// With a null dispatcher the ids are just forgotten, for a source that has been destroyed.
void unlisten(rt::EventDispatcher* d, std::vector<rt::ListenerId>& ids) {
    if (d)
        for (rt::ListenerId id : ids) d->removeEventListener(id);
    ids.clear();
}

}  // namespace

ScrollPan::ScrollPan() {
    setName("scrollPan");
    outline_ = addChild(rt::loadLayout(kFrameLayout));
    outline_->setName("outline");
    // Done before the panel is added, so the faint opacity falls on the frame's own drawing and
    // not on the list.
    for (const auto& child : outline_->children()) child->setAlpha(kOutlineAlpha);
    panel_ = outline_->addChild(std::make_shared<rt::Sprite>());
    panel_->setName("panel");
}

ScrollPan::~ScrollPan() {
    if (clearTimer_) rt::clearTimeout(clearTimer_);
}

// A null list just empties the panel. The pan size is not measured here, so init() has to follow
// for the new list to scroll over its full height.
void ScrollPan::setButtonList(std::shared_ptr<ButtonList> list) {
    if (buttonList_) panel_->removeChild(buttonList_.get());
    buttonList_ = std::move(list);
    if (!buttonList_) return;
    panel_->addChild(buttonList_);
    buttonList_->setScrollPan(this);
    buttonList_->setX((frameW_ - buttonList_->width()) / 2);
}

void ScrollPan::init(rt::DisplayObject* outlineMc, double x0, double y0, double w, double h) {
    outlineMc_ = outlineMc;
    frameW_ = w;
    frameH_ = h;
    for (const auto& child : outline_->children()) {
        // The panel is skipped because giving it a width and height would stretch the entries.
        if (child.get() == panel_) continue;
        child->setWidth(w);
        child->setHeight(h);
    }
    // The clip of an earlier init() comes off first, so that the measured pan is the whole list
    // and not the part in the window.
    panel_->setScrollRect(std::nullopt);
    panW_ = panel_->width();
    panH_ = panel_->height();
    window_ = rt::Rect{x0, y0, w, h};
    panel_->setScrollRect(window_);
}

void ScrollPan::begin() {
    if (!pressListeners_.empty()) return;
    pressListeners_ = listenBothPhases(
        *outline_, rt::ev::MOUSE_DOWN, [this](rt::Event& e) { startTouch(e); }, lifetime());
}

// Can be called again without harm: the listener lists are then empty and the list is gone.
void ScrollPan::end() {
    busy = false;
    unlisten(outline_, pressListeners_);
    stopFollowing();
    if (buttonList_) buttonList_->dispose();
    buttonList_.reset();
}

int ScrollPan::visual_idx() const {
    if (item_h_ == 0 || !buttonList_ || !window_) return -1;
    // Rounds up, so a partly hidden entry is passed over: with the window at 50 and entries 40
    // high, 50 / 40 = 1.25 gives 2, whose top is at 80.
    return int(std::ceil(window_->y / item_h_));
}

int ScrollPan::visual_num() const {
    if (item_h_ == 0 || !buttonList_ || !window_) return 0;
    // Rounds down: a window of 480 over entries 50 high holds 9.6, so 9.
    return int(std::floor(window_->height / item_h_));
}

void scrollWindow(rt::Sprite& panel, std::optional<rt::Rect>& window, double dx, double dy, double panW, double panH,
                  double frameW, double frameH) {
    if (!window) return;
    rt::Rect w = *window;
    // The upper limit is applied first and 0 last. With a pan of 900 and a frame of 480, y stops
    // at 420; a pan smaller than its frame gives a negative limit, and the outer max then holds
    // the window at 0.
    w.x = std::max(0.0, std::min(w.x - dx, panW - frameW));
    w.y = std::max(0.0, std::min(w.y - dy, panH - frameH));
    if (w == *window) return;
    window = w;
    panel.setScrollRect(window);
}

void ScrollPan::scrollIt(double dx, double dy) {
    scrollWindow(*panel_, window_, dx, dy, panW_, panH_, frameW_, frameH_);
}

void ScrollPan::startTouch(rt::Event& e) {
    auto* m = e.as<rt::MouseEvent>();
    if (!m) return;
    moveCnt = 0;
    busy = true;
    downTime = rt::Loop::instance().now();
    lastTime_ = downTime;
    pressPoint_ = lastPoint_ = {m->stageX, m->stageY};
    // Drops the listeners of a press whose release did not arrive, which would otherwise make each
    // move count twice.
    stopFollowing();
    moveListeners_ = listenBothPhases(
        *outline_, rt::ev::MOUSE_MOVE, [this](rt::Event& ev) { movePan(ev); }, lifetime());
    // The release is heard on the stage because the finger may have left the list by then. The
    // stage's token is kept with the pointer to tell later whether it still exists.
    if (rt::Stage* st = stage()) {
        releaseSource_ = st;
        releaseSourceAlive_ = st->lifetime().token();
        releaseListeners_ = listenBothPhases(
            *st, rt::ev::MOUSE_UP, [this](rt::Event& ev) { endTouch(ev); }, lifetime());
    }
}

void ScrollPan::movePan(rt::Event& e) {
    auto* m = e.as<rt::MouseEvent>();
    if (!m) return;
    double dx = m->stageX - lastPoint_.x;
    double dy = m->stageY - lastPoint_.y;
    if (!enableScrollX) dx = 0;
    // Adds up distance, not displacement: 6 up and 6 down make 12, over MIN_MOVE_CNT, so the press
    // counts as a drag although the finger is back where it began.
    moveCnt += std::fabs(dy);
    lastPoint_ = {m->stageX, m->stageY};
    lastTime_ = rt::Loop::instance().now();
    busy = false;
    scrollIt(dx, dy);
}

void ScrollPan::endTouch(rt::Event& e) {
    clearLater();
    if (auto* m = e.as<rt::MouseEvent>()) {
        moveX = m->stageX - pressPoint_.x;
        moveY = m->stageY - pressPoint_.y;
    }
    stopFollowing();
}

void ScrollPan::stopFollowing() {
    unlisten(outline_, moveListeners_);
    // The stage pointer is used only while its token lives; otherwise the ids are dropped without
    // a call.
    unlisten(releaseSourceAlive_.expired() ? nullptr : releaseSource_, releaseListeners_);
    releaseSource_ = nullptr;
}

// A new release replaces the pending timer, so the delay runs from the latest one. The count is
// not cleared at once because the click comes after the release and still needs it.
void ScrollPan::clearLater() {
    if (clearTimer_) rt::clearTimeout(clearTimer_);
    std::weak_ptr<const void> alive = lifetime().token();
    clearTimer_ = rt::setTimeout(
        [this, alive] {
            if (alive.expired()) return;
            clearTimer_ = 0;
            moveCnt = 0;
        },
        CLEAR_DELAY_MS);
}
