/*
 * Fits the design area into the output and turns pointer input into mouse events. Each pointer
 * call stores the position, moves the dragged object, finds the target with objectUnder() and then
 * dispatches. The search runs down the tree from the topmost child, converting the point into each
 * object's own coordinates. Event handlers may destroy objects, so the pressed, hovered and
 * dragged ones are held as Ref, which reads as null once its object is gone.
 */
#include "runtime/Stage.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "runtime/Loop.h"

namespace rt {

namespace {

// Kept in order of creation, so the last entry is the current stage; when that one dies, the one
// made before it takes over again.
std::vector<Stage*>& liveStages() {
    static std::vector<Stage*> s;
    return s;
}

// Coordinates of o's children for a point given in o's parent's coordinates; false when the
// point falls outside o's scroll window or mask.
bool toInner(const DisplayObject& o, Point inParent, Point global, Point& out) {
    Matrix lm = o.localMatrix();
    // An object scaled to nothing has no inverse matrix and cannot be hit.
    if (!lm.invertible()) return false;
    Point p = lm.inverted().apply(inParent);
    if (auto& sr = o.scrollRect()) {
        // The window is tested at the object's origin, before the scroll shift: with a scroll rect
        // at x = 50, a local x of 10 lies inside the window and shows the content at x = 60.
        if (!Rect{0, 0, sr->width, sr->height}.contains(p.x, p.y)) return false;
        p = {p.x + sr->x, p.y + sr->y};
    }
    if (auto* m = o.mask(); m && !m->hitTestPoint(global.x, global.y, true)) return false;
    out = p;
    return true;
}

// An object in use as a mask only shapes others, so it takes no pointer itself.
bool pickable(const DisplayObject& o) { return o.visible() && o.maskUsers() == 0; }

// Tests the drawn content of the whole subtree and ignores the mouse flags of the objects in it;
// pick() uses it where the hit goes to a container whichever descendant was touched.
bool subtreeHit(const DisplayObject& o, Point inner, Point global) {
    if (o.hitContent(inner, true)) return true;
    if (auto* c = dynamic_cast<const DisplayObjectContainer*>(&o)) {
        for (auto& k : c->children()) {
            Point kp;
            if (pickable(*k) && toInner(*k, inner, global, kp) && subtreeHit(*k, kp, global)) return true;
        }
    }
    return false;
}

// The pointer target inside o for a point in o's parent's coordinates, or null when the point
// passes through o. Objects that are not interactive are caught by their container.
DisplayObject* pick(DisplayObject& o, Point inParent, Point global) {
    if (!pickable(o) || !o.isInteractive()) return nullptr;
    Point p;
    if (!toInner(o, inParent, global, p)) return nullptr;
    auto* c = dynamic_cast<DisplayObjectContainer*>(&o);
    if (!c) return o.mouseEnabled() && o.hitContent(p, true) ? &o : nullptr;
    if (!c->mouseChildren()) return o.mouseEnabled() && subtreeHit(o, p, global) ? &o : nullptr;
    auto kids = c->children();
    // Later children lie on top, so the search goes backwards and the first hit wins. An
    // interactive child that returns null lets the point through to the siblings below it.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        DisplayObject& k = **it;
        if (k.isInteractive()) {
            if (auto* t = pick(k, p, global)) return t;
        } else if (o.mouseEnabled() && pickable(k)) {
            Point kp;
            if (toInner(k, p, global, kp) && subtreeHit(k, kp, global)) return &o;
        }
    }
    return o.mouseEnabled() && o.hitContent(p, true) ? &o : nullptr;
}

// A global point in the coordinates of o's children.
Point childSpace(const DisplayObject* o, Point g) {
    if (!o) return g;
    Point p = o->globalToLocal(g);
    // The same shift as in toInner(); without it, a drag inside a scrolled parent would be off by
    // the scroll offset.
    if (auto& sr = o->scrollRect()) p = {p.x + sr->x, p.y + sr->y};
    return p;
}

}  // namespace

Stage::Stage() { liveStages().push_back(this); }

Stage::~Stage() {
    auto& s = liveStages();
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
}

Stage* Stage::current() { return liveStages().empty() ? nullptr : liveStages().back(); }

double Stage::frameRate() const { return Loop::instance().frameRate(); }
void Stage::setFrameRate(double fps) { Loop::instance().setFrameRate(fps); }

void Stage::setColor(std::uint32_t rgb) {
    color_ = rgb & 0xFFFFFF;
    treeChanged();
}

// The smaller of the two ratios decides, so the whole area stays visible. A 400 x 900 output gives
// min(1.25, 1.875) = 1.25, an area of 400 x 600, and y = (900 - 600) / 2 = 150. Sizes below 1
// count as 1, which keeps the scale above zero for the division in windowToDesign().
Stage::Fit Stage::fit(int w, int h) {
    w = std::max(1, w);
    h = std::max(1, h);
    Fit f;
    f.scale = std::min(w / kDesignWidth, h / kDesignHeight);
    f.w = std::min(w, std::max(1, int(std::lround(kDesignWidth * f.scale))));
    f.h = std::min(h, std::max(1, int(std::lround(kDesignHeight * f.scale))));
    f.x = (w - f.w) / 2;
    f.y = (h - f.h) / 2;
    return f;
}

Matrix Stage::designToOutput(int w, int h) {
    Fit f = fit(w, h);
    return Matrix::translation(f.x, f.y) * Matrix::scaling(f.scale, f.scale);
}

void Stage::setViewportSize(int w, int h) {
    w = std::max(1, w);
    h = std::max(1, h);
    // RESIZE goes out only for a real change, and after fit_ is updated, so listeners read the new
    // layout.
    if (w == outW_ && h == outH_) return;
    outW_ = w;
    outH_ = h;
    fit_ = fit(w, h);
    dispatchEvent(ev::RESIZE);
}

// With the 400 x 900 output of fit(), pixel (200, 450) becomes (160, 240). Points in the margins
// are not clamped: (200, 75) gives y = -60.
Point Stage::windowToDesign(double px, double py) const {
    return {(px - fit_.x) / fit_.scale, (py - fit_.y) / fit_.scale};
}

Point Stage::designToWindow(double x, double y) const { return {fit_.x + x * fit_.scale, fit_.y + y * fit_.scale}; }

DisplayObject* Stage::objectUnder(double x, double y) {
    Point g{x, y};
    auto kids = children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if (auto* t = pick(**it, g, g)) return t;
    return this;
}

void Stage::dispatchMouse(DisplayObject* target, const char* type, bool bubbles) {
    if (!target) return;
    MouseEvent e(type, mouseX_, mouseY_, bubbles);
    Point l = target->globalToLocal({mouseX_, mouseY_});
    e.localX = l.x;
    e.localY = l.y;
    target->dispatchEvent(e);
}

void Stage::updateHover(DisplayObject* now) {
    DisplayObject* before = hover_.get();
    if (before == now) return;
    hover_.set(now);
    if (before) dispatchMouse(before, ev::ROLL_OUT, false);
    // The ROLL_OUT handler may have destroyed `now` or moved the hover on; ROLL_OVER is then left
    // out.
    if (now && hover_.get() == now) dispatchMouse(now, ev::ROLL_OVER, false);
}

void Stage::pointerDown(double x, double y) {
    mouseX_ = x;
    mouseY_ = y;
    pressed_ = true;
    // Moved before the search, so that the target is found with the dragged object in its new
    // place.
    moveDragged();
    DisplayObject* t = objectUnder(x, y);
    down_.set(t);
    updateHover(t);
    // Read back through the Ref: a roll handler may have destroyed the object, and dispatchMouse()
    // ignores null.
    dispatchMouse(down_.get(), ev::MOUSE_DOWN);
}

void Stage::pointerMove(double x, double y) {
    mouseX_ = x;
    mouseY_ = y;
    moveDragged();
    DisplayObject* t = objectUnder(x, y);
    updateHover(t);
    dispatchMouse(hover_.get(), ev::MOUSE_MOVE);
}

// A click needs press and release on the same object, still alive after its MOUSE_UP handlers.
// down_ is emptied before these run. A drag is not ended here; it lasts until endDrag().
void Stage::pointerUp(double x, double y) {
    mouseX_ = x;
    mouseY_ = y;
    moveDragged();
    pressed_ = false;
    DisplayObject* t = objectUnder(x, y);
    DisplayObject* pressedOn = down_.get();
    down_.set(nullptr);
    std::weak_ptr<const void> alive = t->lifetime().token();
    dispatchMouse(t, ev::MOUSE_UP);
    if (!alive.expired() && t == pressedOn) dispatchMouse(t, ev::CLICK);
}

bool Stage::handCursorWanted() {
    // Walks up the parents, so a child inside a button shows the button's cursor.
    for (DisplayObject* o = hover_.get(); o; o = o->parent())
        if (o->buttonMode() && o->useHandCursor()) return true;
    return false;
}

void Stage::beginDrag(DisplayObject* o, bool lockCenter, std::optional<Rect> bounds) {
    if (!o) return;
    drag_.set(o);
    if (bounds) {
        Rect b = *bounds;
        // Turns negative sizes round, as std::clamp needs its lower limit first: x = 100 with
        // width -40 becomes x = 60 with width 40.
        if (b.width < 0) b = {b.x + b.width, b.y, -b.width, b.height};
        if (b.height < 0) b = {b.x, b.y + b.height, b.width, -b.height};
        bounds = b;
    }
    dragBounds_ = bounds;
    Point p = childSpace(o->parent(), {mouseX_, mouseY_});
    // Keeps the grabbed spot under the pointer: pointer at 120 and object at 100 give an offset of
    // 20, so a move to 150 puts the object at 130. With lockCenter the object's origin sits on the
    // pointer.
    dragOffset_ = lockCenter ? Point{0, 0} : Point{p.x - o->x(), p.y - o->y()};
    moveDragged();
}

void Stage::endDrag(DisplayObject*) { drag_.set(nullptr); }

DisplayObject* Stage::dragTarget() const { return drag_.get(); }

void Stage::moveDragged() {
    DisplayObject* o = drag_.get();
    if (!o) return;
    Point p = childSpace(o->parent(), {mouseX_, mouseY_});
    double nx = p.x - dragOffset_.x, ny = p.y - dragOffset_.y;
    if (dragBounds_) {
        nx = std::clamp(nx, dragBounds_->x, dragBounds_->right());
        ny = std::clamp(ny, dragBounds_->y, dragBounds_->bottom());
    }
    o->setPosition(nx, ny);
}

}  // namespace rt
