/*
 * Keeps the tree of drawable objects: where they sit, what they draw, how points and rectangles
 * map between them, and which of them a point hits. Setters stamp fresh version numbers from the
 * changed object or its parent up to the root, so cached drawings can be checked by comparing
 * numbers. Masks may hang outside that chain and feed a separate change counter. Containers own
 * their children, while parent and mask links are plain pointers that must be cleared or checked
 * for expiry. Every object also enters a process-wide registry, through which frame events arrive
 * even off stage.
 */
#include "runtime/Display.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "runtime/Image.h"
#include "runtime/Loop.h"
#include "runtime/Render.h"
#include "runtime/Stage.h"

namespace rt {

namespace {

// One counter serves both version() and contentVersion() of all objects, starting at 1. A number
// is handed out once, so an equal number means nothing was stamped in between.
std::uint64_t nextVersion() {
    static std::uint64_t v = 0;
    return ++v;
}

// Keyed by serial, which grows with each construction, so walking the map visits objects in
// creation order. The pointers are not owned; the constructor and destructor keep the entries in
// step with the live objects.
std::map<std::uint64_t, DisplayObject*>& registry() {
    static std::map<std::uint64_t, DisplayObject*> r;
    return r;
}

// Frame events reach display objects through two frame hooks, installed once per process:
// enter-frame before everything else of the frame, exit-frame after it.
void installFrameHooks() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    Loop::instance().addFrameHook([] { display::broadcast(ev::ENTER_FRAME); }, -1000,
                                  [] { return display::anyListening(ev::ENTER_FRAME); });
    Loop::instance().addFrameHook([] { display::broadcast(ev::EXIT_FRAME); }, 1000,
                                  [] { return display::anyListening(ev::EXIT_FRAME); });
}

// Tells the object first and then its subtree. The copied list holds shared pointers, so a child
// removed by a listener stays alive until its turn is over.
void dispatchStageChange(DisplayObject* o, const char* type) {
    Event e(type);
    o->dispatchEvent(e);
    if (auto* c = dynamic_cast<DisplayObjectContainer*>(o)) {
        auto kids = c->children();  // listeners may rearrange the tree
        for (auto& k : kids) dispatchStageChange(k.get(), type);
    }
}

}  // namespace

// setFilters() drops a new list that compares equal to the old one. A field added to the filter
// must be compared here too, or changing it alone would not cause a redraw.
bool DropShadowFilter::operator==(const DropShadowFilter& o) const {
    return distance == o.distance && angle == o.angle && color == o.color && alpha == o.alpha && blurX == o.blurX &&
           blurY == o.blurY && strength == o.strength && quality == o.quality && inner == o.inner &&
           knockout == o.knockout && hideObject == o.hideObject;
}

// ---- DisplayObject

DisplayObject::DisplayObject() {
    static std::uint64_t serials = 0;
    serial_ = ++serials;
    version_ = nextVersion();
    registry()[serial_] = this;
    installFrameHooks();
}

// mask() yields null when the mask died first, so its user count is touched only while the mask
// still exists.
DisplayObject::~DisplayObject() {
    registry().erase(serial_);
    if (auto* m = mask()) --m->maskUsers_;
}

// The cache is made on first request, and cache_ is mutable so that const drawing code can do it.
// The header only forward-declares RenderCache, so creation belongs here, where the full type is
// known.
RenderCache& DisplayObject::ensureRenderCache() const {
    if (!cache_) cache_ = std::make_unique<RenderCache>();
    return *cache_;
}

// The content stamp comes first, then treeChanged() takes a later number for this object and its
// ancestors. A change in a child reaches only the second kind, so contentVersion() still tells
// that the object's own drawing is unchanged.
void DisplayObject::contentChanged() {
    contentVersion_ = nextVersion();
    treeChanged();
}

namespace {
std::uint64_t& maskChanges() {
    static std::uint64_t n = 0;
    return n;
}
}  // namespace

// Gives this object and every ancestor the same new number. On the way it notes whether any of
// them serves as a mask, since objects masked by it may sit in a quite different branch.
void DisplayObject::treeChanged() {
    std::uint64_t v = nextVersion();
    bool inMask = false;
    for (DisplayObject* o = this; o; o = o->parent_) {
        o->version_ = v;
        inMask = inMask || o->maskUsers_ > 0;
    }
    // A mask need not be on the stage, so its changes would not show in the stage's version.
    if (inMask) ++maskChanges();
}

// Moving or fading an object leaves its own version alone, because a cached drawing of its inside
// stays valid; the stamping starts at the parent. That walk skips this object, so its own use as a
// mask has to be counted here.
void DisplayObject::placementChanged() {
    if (maskUsers_ > 0) ++maskChanges();
    if (parent_) parent_->treeChanged();
}

void DisplayObject::setX(double v) {
    if (v == x_) return;
    x_ = v;
    placementChanged();
}

void DisplayObject::setY(double v) {
    if (v == y_) return;
    y_ = v;
    placementChanged();
}

void DisplayObject::setPosition(double x, double y) {
    setX(x);
    setY(y);
}

void DisplayObject::setScaleX(double v) {
    if (v == scaleX_) return;
    scaleX_ = v;
    placementChanged();
}

void DisplayObject::setScaleY(double v) {
    if (v == scaleY_) return;
    scaleY_ = v;
    placementChanged();
}

// Clamping comes before the comparison, so setting 1.5 on an object already at 1 changes nothing
// and causes no redraw.
void DisplayObject::setAlpha(double v) {
    v = std::clamp(v, 0.0, 1.0);
    if (v == alpha_) return;
    alpha_ = v;
    placementChanged();
}

void DisplayObject::setVisible(bool v) {
    if (v == visible_) return;
    visible_ = v;
    placementChanged();
}

// Uses the size of the scale without its sign: content 200 wide at scaleX -0.5 reports 100, not
// -100.
double DisplayObject::width() const { return localBounds().width * std::fabs(scaleX_); }
double DisplayObject::height() const { return localBounds().height * std::fabs(scaleY_); }

// Solves for the scale from the unscaled bounds: content 200 wide set to 50 gives scaleX 0.25. An
// object without width is left as it is, since no scale could give it one.
void DisplayObject::setWidth(double w) {
    double base = localBounds().width;
    if (base > 0) setScaleX(w / base);
}

void DisplayObject::setHeight(double h) {
    double base = localBounds().height;
    if (base > 0) setScaleY(h / base);
}

void DisplayObject::setParent(DisplayObjectContainer* p) { parent_ = p; }

// An object is on stage exactly when its topmost ancestor is a Stage, so nothing has to be stored
// or updated when branches move.
Stage* DisplayObject::stage() const { return const_cast<Stage*>(dynamic_cast<const Stage*>(root())); }

const DisplayObject* DisplayObject::root() const {
    const DisplayObject* o = this;
    while (o->parent_) o = o->parent_;
    return o;
}

bool DisplayObject::visibleOnStage() const {
    for (const DisplayObject* o = this; o; o = o->parent_)
        if (!o->visible_) return false;
    return stage() != nullptr;
}

namespace {
// Whether anything in o's subtree draws or clips.
bool hasExtent(const DisplayObject& o) {
    if (o.scrollRect() || o.contentBounds()) return true;
    if (auto* c = dynamic_cast<const DisplayObjectContainer*>(&o))
        for (auto& k : c->children())
            if (hasExtent(*k)) return true;
    return false;
}
}  // namespace

// A scroll rectangle replaces the content's bounds by a window at the origin, whatever its x and
// y. Otherwise the own drawing is joined with the children's bounds, mapped through their
// placement. Invisible children and masks count as well.
Rect DisplayObject::localBounds() const {
    if (scrollRect_) return {0, 0, scrollRect_->width, scrollRect_->height};
    std::optional<Rect> b = contentBounds();
    if (auto* c = dynamic_cast<const DisplayObjectContainer*>(this)) {
        for (auto& k : c->children()) {
            // An empty child would report a zero rectangle, which says nothing about drawing;
            // mapped to the child's position it could still be taken for content there.
            if (!hasExtent(*k)) continue;
            Rect r = k->localMatrix().apply(k->localBounds());
            b = b ? b->united(r) : r;
        }
    }
    return b.value_or(Rect{});
}

// Builds the product from the inside out; the matrix on the left is applied last. An ancestor's
// scroll shift acts on its children before its own scale and position: a child at x 50 in a parent
// at x 100 scrolled by 30 lands at 100 - 30 + 50 = 120. The object's own scroll rectangle is not
// part of the result.
Matrix DisplayObject::globalMatrix() const {
    Matrix m = localMatrix();
    for (const DisplayObject* p = parent_; p; p = p->parent_) {
        Matrix inner = p->localMatrix();
        if (p->scrollRect_) inner = inner * Matrix::translation(-p->scrollRect_->x, -p->scrollRect_->y);
        m = inner * m;
    }
    return m;
}

Rect DisplayObject::getBounds(const DisplayObject* targetSpace) const {
    Rect own = localBounds();
    Matrix toGlobal = globalMatrix();
    Matrix m = toGlobal;
    if (targetSpace) {
        Matrix t = targetSpace->globalMatrix();
        // A target scaled to zero has no inverse, so the result is a default rectangle rather than
        // a division by zero.
        if (!t.invertible()) return {};
        m = t.inverted() * toGlobal;
    }
    return m.apply(own);
}

Point DisplayObject::localToGlobal(Point p) const { return globalMatrix().apply(p); }

Point DisplayObject::globalToLocal(Point p) const {
    Matrix m = globalMatrix();
    if (!m.invertible()) return {};
    return m.inverted().apply(p);
}

// Off stage the pointer is taken from the current stage, and the answer is 0 when there is none
// either.
double DisplayObject::mouseX() const {
    Stage* s = stage() ? stage() : Stage::current();
    return s ? globalToLocal({s->mouseX(), s->mouseY()}).x : 0;
}

double DisplayObject::mouseY() const {
    Stage* s = stage() ? stage() : Stage::current();
    return s ? globalToLocal({s->mouseX(), s->mouseY()}).y : 0;
}

// The weak token expires with the mask's lifetime, so the plain pointer is not handed out after
// the mask is gone.
DisplayObject* DisplayObject::mask() const { return maskAlive_.expired() ? nullptr : mask_; }

// The old mask is released before the new one is counted, so setting the same mask again leaves
// its count as it was. Both get placementChanged() because a mask is not drawn itself: its parent
// must redraw when it starts or stops being one.
void DisplayObject::setMask(DisplayObject* m) {
    if (auto* old = mask()) {
        --old->maskUsers_;
        old->placementChanged();
    }
    mask_ = m;
    maskAlive_ = m ? m->lifetime().token() : std::weak_ptr<const void>{};
    if (m) {
        ++m->maskUsers_;
        m->placementChanged();
    }
    treeChanged();
}

void DisplayObject::setScrollRect(std::optional<Rect> r) {
    if (r == scrollRect_) return;
    scrollRect_ = r;
    treeChanged();
}

void DisplayObject::setFilters(std::vector<DropShadowFilter> f) {
    if (f == filters_) return;
    filters_ = std::move(f);
    treeChanged();
}

void DisplayObject::setCacheAsBitmap(bool on) {
    if (on == cacheAsBitmap_) return;
    cacheAsBitmap_ = on;
    treeChanged();
}

// The default test is the box around the own drawing, whatever the shape flag says. Types that
// know their shapes override it.
bool DisplayObject::hitContent(Point local, bool) const {
    auto b = contentBounds();
    return b && b->contains(local.x, local.y);
}

namespace {
// Whether a point in o's parent coordinates lands on o (clip windows and masks respected).
bool hitsGeometry(const DisplayObject& o, Point inParent, bool shapeFlag, bool ignoreVisibility) {
    // Only the object asked about may be hidden and still hit; the recursion below passes false,
    // so hidden children are skipped.
    if (!ignoreVisibility && !o.visible()) return false;
    Matrix lm = o.localMatrix();
    if (!lm.invertible()) return false;
    Point p = lm.inverted().apply(inParent);
    if (auto& sr = o.scrollRect()) {
        // The window is tested at the origin before the shift into content coordinates. With a
        // scroll of x 30, the window point (5, 5) becomes the content point (35, 5).
        if (!Rect{0, 0, sr->width, sr->height}.contains(p.x, p.y)) return false;
        p = {p.x + sr->x, p.y + sr->y};
    }
    if (auto* m = o.mask()) {
        Point g = o.parent() ? o.parent()->localToGlobal(inParent) : inParent;
        if (!m->hitTestPoint(g.x, g.y, true)) return false;
    }
    if (!shapeFlag) {
        // Bounds test, as the object's own bounds box.
        Rect b = o.localBounds();
        // The point already passed the window test above, and p has since been shifted, so it must
        // not be compared with the unshifted bounds.
        if (o.scrollRect()) return true;
        return b.contains(p.x, p.y);
    }
    if (o.hitContent(p, true)) return true;
    // Children in use as masks are left out, because they are not drawn and so cannot be hit.
    if (auto* c = dynamic_cast<const DisplayObjectContainer*>(&o))
        for (auto& k : c->children())
            if (k->maskUsers() == 0 && hitsGeometry(*k, p, true, false)) return true;
    return false;
}
}  // namespace

bool DisplayObject::hitTestPoint(double stageX, double stageY, bool shapeFlag) const {
    Point inParent = parent_ ? parent_->globalToLocal({stageX, stageY}) : Point{stageX, stageY};
    if (parent_ && parent_->scrollRect()) {
        // globalToLocal of the parent gives its own coordinates; children live shifted.
        inParent = {inParent.x + parent_->scrollRect()->x, inParent.y + parent_->scrollRect()->y};
    }
    return hitsGeometry(*this, inParent, shapeFlag, true);
}

// Compares the two bounding boxes in global coordinates, so shapes whose boxes overlap count as
// hitting even where their drawn parts do not meet.
bool DisplayObject::hitTestObject(const DisplayObject& other) const {
    Rect a = getBounds(nullptr), b = other.getBounds(nullptr);
    return !a.intersection(b).isEmpty();
}

void DisplayObject::startDrag(bool lockCenter, std::optional<Rect> bounds) {
    Stage* s = stage() ? stage() : Stage::current();
    if (s) s->beginDrag(this, lockCenter, bounds);
}

void DisplayObject::stopDrag() {
    Stage* s = stage() ? stage() : Stage::current();
    if (s) s->endDrag(this);
}

double DisplayObject::tweenValue(TweenProp p) const {
    switch (p) {
        case TweenProp::X: return x_;
        case TweenProp::Y: return y_;
        case TweenProp::ScaleX: return scaleX_;
        case TweenProp::ScaleY: return scaleY_;
        case TweenProp::Alpha: return alpha_;
    }
    return 0;
}

// Goes through the setters, so tweened values get the same clamping, skipping of equal values and
// version stamps as direct changes.
void DisplayObject::setTweenValue(TweenProp p, double v) {
    switch (p) {
        case TweenProp::X: setX(v); break;
        case TweenProp::Y: setY(v); break;
        case TweenProp::ScaleX: setScaleX(v); break;
        case TweenProp::ScaleY: setScaleY(v); break;
        case TweenProp::Alpha: setAlpha(v); break;
    }
}

EventDispatcher* DisplayObject::eventParent() const { return parent_; }

// ---- DisplayObjectContainer

DisplayObjectContainer::~DisplayObjectContainer() {
    // A child may outlive the container when someone else holds a shared pointer to it, and its
    // plain parent pointer would then dangle. No stage events are sent here.
    for (auto& k : children_) k->setParent(nullptr);
}

DisplayObject* DisplayObjectContainer::addChild(DisplayObject* child) {
    if (!child) return nullptr;
    return addChildAt(child->shared_from_this(), numChildren());
}

DisplayObject* DisplayObjectContainer::addChildAt(std::shared_ptr<DisplayObject> child, int index) {
    if (!child) return nullptr;
    DisplayObject* raw = child.get();
    if (raw == this) return nullptr;
    // Accepting an ancestor would close a loop, and the walks up the parent chain would not end.
    if (auto* self = dynamic_cast<DisplayObjectContainer*>(raw); self && self->contains(this))
        return nullptr;  // a container cannot hold its own ancestor
    bool wasOnStage = raw->stage() != nullptr;
    // Reordering within the same container sends no stage events. The index counts places after
    // the object is taken out: in A, B, C, moving A to 2 gives B, C, A, and 3 is clamped to the
    // same place.
    if (raw->parent_ == this) {
        int old = getChildIndex(raw);
        children_.erase(children_.begin() + old);
        index = std::clamp(index, 0, numChildren());
        children_.insert(children_.begin() + index, std::move(child));
        treeChanged();
        return raw;
    }
    if (raw->parent_) {
        auto keep = raw->parent_->removeChild(raw);
        // Leaving the old parent has already reported the removal from the stage, so a move from
        // one on-stage parent to another must report the arrival too.
        wasOnStage = false;
        (void)keep;
    }
    // The clamp has to follow the removal above, whose listeners may have changed the number of
    // children here.
    index = std::clamp(index, 0, numChildren());
    children_.insert(children_.begin() + index, std::move(child));
    raw->setParent(this);
    treeChanged();
    // Sent after the parent link and the versions are set, so listeners find the object at its new
    // place with stage() answering.
    if (!wasOnStage && raw->stage()) dispatchStageChange(raw, ev::ADDED_TO_STAGE);
    return raw;
}

std::shared_ptr<DisplayObject> DisplayObjectContainer::removeChild(DisplayObject* child) {
    int i = getChildIndex(child);
    if (i < 0) return nullptr;
    return removeChildAt(i);
}

std::shared_ptr<DisplayObject> DisplayObjectContainer::removeChildAt(int index) {
    if (index < 0 || index >= numChildren()) return nullptr;
    std::shared_ptr<DisplayObject> child = children_[index];
    bool onStage = child->stage() != nullptr;
    // Sent while the child is still attached, so listeners can still reach its parent and stage.
    // The local shared pointer keeps it alive throughout.
    if (onStage) dispatchStageChange(child.get(), ev::REMOVED_FROM_STAGE);
    // A listener may have moved it meanwhile.
    int now = getChildIndex(child.get());
    // When a listener has already taken the child out, nothing is left to undo, and a new parent
    // it may have been given must not be cleared.
    if (now < 0) return child;
    children_.erase(children_.begin() + now);
    child->setParent(nullptr);
    treeChanged();
    return child;
}

void DisplayObjectContainer::removeChildren() {
    while (!children_.empty()) removeChildAt(numChildren() - 1);
}

DisplayObject* DisplayObjectContainer::getChildAt(int index) const {
    if (index < 0 || index >= numChildren()) return nullptr;
    return children_[index].get();
}

int DisplayObjectContainer::getChildIndex(const DisplayObject* child) const {
    for (int i = 0; i < numChildren(); ++i)
        if (children_[i].get() == child) return i;
    return -1;
}

void DisplayObjectContainer::setChildIndex(DisplayObject* child, int index) {
    int i = getChildIndex(child);
    if (i < 0) return;
    // Holding a copy keeps the child alive while the list briefly does not contain it.
    auto keep = children_[i];
    children_.erase(children_.begin() + i);
    index = std::clamp(index, 0, numChildren());
    children_.insert(children_.begin() + index, std::move(keep));
    treeChanged();
}

void DisplayObjectContainer::swapChildren(DisplayObject* a, DisplayObject* b) {
    int i = getChildIndex(a), j = getChildIndex(b);
    if (i < 0 || j < 0) return;
    std::swap(children_[i], children_[j]);
    treeChanged();
}

// Climbs from the given object instead of searching down, so the cost is its depth and not the
// size of this subtree. Null gives false.
bool DisplayObjectContainer::contains(const DisplayObject* o) const {
    for (; o; o = o->parent())
        if (o == this) return true;
    return false;
}

DisplayObject* DisplayObjectContainer::getChildByName(const std::string& name) const {
    for (auto& k : children_)
        if (k->name() == name) return k.get();
    return nullptr;
}

// Each child is followed by its whole subtree before the next sibling, so a deep match under the
// first child wins over a direct second child of that name.
DisplayObject* DisplayObjectContainer::findByName(const std::string& name) const {
    for (auto& k : children_) {
        if (k->name() == name) return k.get();
        if (auto* c = dynamic_cast<DisplayObjectContainer*>(k.get()))
            if (auto* f = c->findByName(name)) return f;
    }
    return nullptr;
}

// ---- Graphics

void Graphics::clear() {
    items_.clear();
    filling_ = false;
    lineWidth_ = 0;
    owner_->contentChanged();
}

// Sets the style for items added later; those already drawn keep theirs, and nothing is redrawn
// yet. Bits above the 24 colour bits are dropped, so 0xFF336699 becomes 0x336699.
void Graphics::beginFill(std::uint32_t rgb, double alpha) {
    filling_ = true;
    fillColor_ = rgb & 0xFFFFFF;
    fillAlpha_ = std::clamp(alpha, 0.0, 1.0);
}

void Graphics::endFill() { filling_ = false; }

void Graphics::lineStyle(double thickness, std::uint32_t rgb, double alpha) {
    lineWidth_ = thickness > 0 ? thickness : 0;
    lineColor_ = rgb & 0xFFFFFF;
    lineAlpha_ = std::clamp(alpha, 0.0, 1.0);
}

// Copies the current style into the item. With neither fill nor outline the item is dropped,
// without a version change. Negative sizes are turned round so that later code can rely on
// positive ones: x 100 with width -30 becomes x 70 with width 30.
void Graphics::add(Item it) {
    it.filled = filling_;
    it.fillColor = fillColor_;
    it.fillAlpha = fillAlpha_;
    it.lineWidth = lineWidth_;
    it.lineColor = lineColor_;
    it.lineAlpha = lineAlpha_;
    if (!it.filled && it.lineWidth == 0) return;
    if (it.r.width < 0) it.r = {it.r.x + it.r.width, it.r.y, -it.r.width, it.r.height};
    if (it.r.height < 0) it.r = {it.r.x, it.r.y + it.r.height, it.r.width, -it.r.height};
    items_.push_back(it);
    owner_->contentChanged();
}

void Graphics::drawRect(double x, double y, double w, double h) { add({Kind::Rect, {x, y, w, h}}); }

void Graphics::drawRoundRect(double x, double y, double w, double h, double ew, double eh) {
    if (eh < 0) eh = ew;
    Item it{Kind::RoundRect, {x, y, w, h}};
    // The arguments are diameters, so 20 gives a radius of 10, but a rectangle 12 wide caps it at
    // 6. insideItem() needs this cap, as its clamp ranges would otherwise be reversed.
    it.rx = std::min(std::fabs(ew) / 2, std::fabs(w) / 2);
    it.ry = std::min(std::fabs(eh) / 2, std::fabs(h) / 2);
    if (it.rx <= 0 || it.ry <= 0) it.kind = Kind::Rect;
    add(it);
}

void Graphics::drawCircle(double cx, double cy, double r) { add({Kind::Ellipse, {cx - r, cy - r, 2 * r, 2 * r}}); }

void Graphics::drawEllipse(double x, double y, double w, double h) { add({Kind::Ellipse, {x, y, w, h}}); }

std::optional<Rect> Graphics::bounds() const {
    std::optional<Rect> b;
    for (auto& it : items_) {
        double h = it.lineWidth / 2;
        Rect r{it.r.x - h, it.r.y - h, it.r.width + 2 * h, it.r.height + 2 * h};
        b = b ? b->united(r) : r;
    }
    return b;
}

namespace {
bool insideItem(const Graphics::Item& it, Point p) {
    double h = it.lineWidth / 2;
    Rect r{it.r.x - h, it.r.y - h, it.r.width + 2 * h, it.r.height + 2 * h};
    if (!r.contains(p.x, p.y)) return false;
    switch (it.kind) {
        case Graphics::Kind::Rect: return true;
        case Graphics::Kind::Ellipse: {
            double rx = r.width / 2, ry = r.height / 2;
            // Scales the offset from the centre by the radii, which turns the ellipse into a
            // circle of radius 1.
            double dx = (p.x - (r.x + rx)) / rx, dy = (p.y - (r.y + ry)) / ry;
            return dx * dx + dy * dy <= 1;
        }
        case Graphics::Kind::RoundRect: {
            double rx = it.rx + h, ry = it.ry + h;
            // Finds the nearest point of the inner rectangle that holds the corner centres. For a
            // 100 by 50 rectangle at the origin with radius 10, the point (2, 2) is measured from
            // (10, 10): 0.64 + 0.64 = 1.28, so it lies outside the rounded corner. Along the
            // straight sides one of the two offsets is 0.
            double cx = std::clamp(p.x, r.x + rx, r.right() - rx);
            double cy = std::clamp(p.y, r.y + ry, r.bottom() - ry);
            double dx = (p.x - cx) / rx, dy = (p.y - cy) / ry;
            return dx * dx + dy * dy <= 1;
        }
    }
    return false;
}
}  // namespace

bool Graphics::hit(Point p) const {
    for (auto& it : items_)
        if (insideItem(it, p)) return true;
    return false;
}

bool Graphics::isPlainRect() const {
    return items_.size() == 1 && items_[0].kind == Kind::Rect && items_[0].filled && items_[0].lineWidth == 0 &&
           items_[0].fillAlpha >= 1;
}

bool Shape::hitContent(Point local, bool shapeFlag) const {
    if (!shapeFlag) return DisplayObject::hitContent(local, false);
    return graphics_.hit(local);
}

bool Sprite::hitContent(Point local, bool shapeFlag) const {
    if (!shapeFlag) return DisplayObject::hitContent(local, false);
    return graphics_.hit(local);
}

// ---- Picture and Clip

Picture::Picture(PictureSource s) : source_(std::move(s)) {}

void Picture::setSource(PictureSource s) {
    if (s == source_) return;
    source_ = std::move(s);
    // The measured size belongs to the old source; contentBounds() measures again when next asked.
    size_.reset();
    contentChanged();
}

namespace {
// A single given side keeps the picture's proportions: a 200 by 100 file with width 50 becomes 50
// by 25. The file is not consulted when both sides are given.
Rect pictureRect(const PictureSource& s) {
    if (s.src.empty()) return {};
    if (s.width > 0 && s.height > 0) return {0, 0, s.width, s.height};
    Rect n = display::pictureSize(s.src);
    if (s.width > 0 && n.width > 0) return {0, 0, s.width, n.height * s.width / n.width};
    if (s.height > 0 && n.height > 0) return {0, 0, n.width * s.height / n.height, s.height};
    return n;
}
}  // namespace

std::optional<Rect> Picture::contentBounds() const {
    if (source_.src.empty()) return {};
    if (!size_) size_ = pictureRect(source_);
    return size_;
}

void Clip::addFrame(PictureSource s) {
    frames_.push_back(std::move(s));
    // Frame numbers start at 1, so 0 matches no frame and forces a new measurement.
    sizeFrame_ = 0;
    contentChanged();
}

void Clip::setFrames(std::vector<PictureSource> frames) {
    frames_ = std::move(frames);
    // The clip stays on its frame number where it can: on frame 5, a new list of 3 shows frame 3.
    // With an empty list the number is 1, though there is no picture to show.
    current_ = std::clamp(current_, 1, std::max(1, totalFrames()));
    sizeFrame_ = 0;
    contentChanged();
}

// Stepping past either end stays on the last or first frame instead of wrapping, and without a
// change of frame nothing is redrawn.
void Clip::gotoAndStop(int n) {
    n = std::clamp(n, 1, std::max(1, totalFrames()));
    if (n == current_) return;
    current_ = n;
    contentChanged();
}

const PictureSource* Clip::currentPicture() const {
    if (current_ < 1 || current_ > totalFrames()) return nullptr;
    const PictureSource& p = frames_[current_ - 1];
    return p.src.empty() ? nullptr : &p;
}

std::optional<Rect> Clip::currentPictureRect() const {
    const PictureSource* p = currentPicture();
    if (!p) return {};
    // The size is remembered for one frame at a time, with sizeFrame_ naming the frame it belongs
    // to.
    if (sizeFrame_ != current_ || !size_) {
        size_ = pictureRect(*p);
        sizeFrame_ = current_;
    }
    return size_;
}

std::optional<Rect> Clip::contentBounds() const {
    std::optional<Rect> g = Sprite::contentBounds();
    std::optional<Rect> p = currentPictureRect();
    if (!p) return g;
    return g ? g->united(*p) : *p;
}

// The picture counts as hit across its whole rectangle, transparent parts included, even when the
// shape flag is set.
bool Clip::hitContent(Point local, bool shapeFlag) const {
    if (auto r = currentPictureRect(); r && r->contains(local.x, local.y)) return true;
    return Sprite::hitContent(local, shapeFlag);
}

// ---- registry

namespace display {

std::size_t liveCount() { return registry().size(); }

std::uint64_t maskChangeCount() { return maskChanges(); }

bool anyListening(const std::string& type) {
    for (auto& [id, o] : registry())
        if (o->hasEventListener(type)) return true;
    return false;
}

void broadcast(const std::string& type) {
    // Serials are collected first and looked up again before each dispatch, because a listener may
    // destroy or create objects. Serials are not reused, so a missing one means the object is
    // gone, and newcomers are not in the list.
    std::vector<std::uint64_t> ids;
    for (auto& [id, o] : registry())
        if (o->hasEventListener(type)) ids.push_back(id);
    for (std::uint64_t id : ids) {
        auto it = registry().find(id);
        if (it == registry().end()) continue;
        Event e(type);
        it->second->dispatchEvent(e);
    }
}

Rect pictureSize(const std::string& src) {
    auto s = image::naturalSize(src);
    return {0, 0, double(s.first), double(s.second)};
}

}  // namespace display

}  // namespace rt
