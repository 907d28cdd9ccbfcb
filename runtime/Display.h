// The display tree: objects placed by position, scale, alpha and visibility, containers that
// own their children, shapes, numbered-picture clips and single pictures. Objects are held by
// std::shared_ptr; a container keeps its children alive, lookups hand out plain pointers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/DisplayGeometry.h"
#include "runtime/Events.h"
#include "runtime/Tween.h"

namespace rt {

class DisplayObjectContainer;
class Stage;
struct RenderCache;

// The drop-shadow filter: a blurred copy of the object's alpha, offset by distance at angle
// (degrees, 90 = straight down), drawn under the object. Lengths are design units.
struct DropShadowFilter {
    double distance = 4;
    double angle = 45;
    std::uint32_t color = 0x000000;
    double alpha = 1;
    double blurX = 4, blurY = 4;
    double strength = 1;
    int quality = 1;  // box-blur passes
    bool inner = false, knockout = false, hideObject = false;
    bool operator==(const DropShadowFilter& o) const;
};

class DisplayObject : public EventDispatcher, public Tweenable, public std::enable_shared_from_this<DisplayObject> {
public:
    DisplayObject();
    ~DisplayObject() override;

    // Short kind name used by dumps: "sprite", "clip", "shape", "image", "bitmap", "text", "stage".
    virtual const char* kind() const { return "object"; }
    std::uint64_t serial() const { return serial_; }

    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }

    double x() const { return x_; }
    double y() const { return y_; }
    void setX(double v);
    void setY(double v);
    void setPosition(double x, double y);
    double scaleX() const { return scaleX_; }
    double scaleY() const { return scaleY_; }
    void setScaleX(double v);
    void setScaleY(double v);
    void setScale(double v) { setScaleX(v), setScaleY(v); }
    double alpha() const { return alpha_; }
    void setAlpha(double v);
    bool visible() const { return visible_; }
    void setVisible(bool v);

    // Size in the parent's units (bounds times scale); setting it changes the scale.
    virtual double width() const;
    virtual double height() const;
    virtual void setWidth(double w);
    virtual void setHeight(double h);

    DisplayObjectContainer* parent() const { return parent_; }
    // The stage this object is on, or null.
    Stage* stage() const;
    // The topmost ancestor (itself when it has no parent).
    const DisplayObject* root() const;
    // Visible here and in every ancestor, and on a stage.
    bool visibleOnStage() const;

    // Own coordinates, children included (a scroll rectangle bounds its content).
    Rect localBounds() const;
    // Bounds expressed in targetSpace's coordinates (null: the global, stage coordinates).
    Rect getBounds(const DisplayObject* targetSpace) const;
    Matrix localMatrix() const { return {scaleX_, scaleY_, x_, y_}; }
    // Own coordinates to global ones (through every ancestor, scroll rectangles included).
    Matrix globalMatrix() const;
    Point localToGlobal(Point p) const;
    Point globalToLocal(Point p) const;
    // The pointer in this object's coordinates (from the stage's last pointer position).
    double mouseX() const;
    double mouseY() const;

    // Masking: only the parts of this object under the mask's drawn pixels show, scaled by the
    // mask's alpha (a soft mask when the mask has soft edges). The mask is not drawn itself.
    // Not owned; a mask that is destroyed simply stops masking.
    void setMask(DisplayObject* mask);
    DisplayObject* mask() const;
    // A clipping window in own coordinates; the content is shifted by -x, -y.
    void setScrollRect(std::optional<Rect> r);
    const std::optional<Rect>& scrollRect() const { return scrollRect_; }
    void setFilters(std::vector<DropShadowFilter> f);
    const std::vector<DropShadowFilter>& filters() const { return filters_; }
    // Drawn once into a bitmap and reused while nothing inside changes.
    void setCacheAsBitmap(bool on);
    bool cacheAsBitmap() const { return cacheAsBitmap_; }

    // Input. An object that is not mouse enabled lets presses through to what lies beneath.
    bool mouseEnabled() const { return mouseEnabled_; }
    void setMouseEnabled(bool on) { mouseEnabled_ = on; }
    bool buttonMode() const { return buttonMode_; }
    void setButtonMode(bool on) { buttonMode_ = on; }
    bool useHandCursor() const { return useHandCursor_; }
    void setUseHandCursor(bool on) { useHandCursor_ = on; }
    // A global point over this object: its bounds, or its drawn shapes with shapeFlag.
    bool hitTestPoint(double stageX, double stageY, bool shapeFlag = false) const;
    bool hitTestObject(const DisplayObject& other) const;
    // Follows the pointer (keeping the offset to it, or with its origin under the pointer
    // when lockCenter), its position kept inside bounds (parent coordinates).
    void startDrag(bool lockCenter = false, std::optional<Rect> bounds = {});
    void stopDrag();

    double tweenValue(TweenProp p) const override;
    void setTweenValue(TweenProp p, double v) override;
    std::weak_ptr<const void> tweenLifetime() const override { return lifetime_.token(); }
    const Lifetime& lifetime() const { return lifetime_; }

    EventDispatcher* eventParent() const override;

    // What this object draws itself (children excluded), in own coordinates.
    virtual std::optional<Rect> contentBounds() const { return {}; }
    // Whether a point in own coordinates falls on what this object draws itself.
    virtual bool hitContent(Point local, bool shapeFlag) const;
    // Interactive objects (containers, text fields) can be the target of pointer events;
    // a press on anything else goes to its nearest interactive ancestor.
    virtual bool isInteractive() const { return false; }
    // Extra fields for dumps (" text=\"...\"").
    virtual void describeExtra(std::string&) const {}

    // Changes whenever anything this subtree draws changes (placement of the object itself
    // excepted): the renderer's caches compare it.
    std::uint64_t version() const { return version_; }
    // Changes when what this object draws itself changes (children excluded).
    std::uint64_t contentVersion() const { return contentVersion_; }
    // Masks pointing at this object.
    int maskUsers() const { return maskUsers_; }
    RenderCache* renderCache() const { return cache_.get(); }
    RenderCache& ensureRenderCache() const;

protected:
    // What this object draws itself has changed.
    void contentChanged();
    // Something in the subtree changed (children, clipping, masking, filters).
    void treeChanged();
    // Only where it sits changed (position, scale, alpha, visibility): the parent's drawing.
    void placementChanged();

private:
    friend class DisplayObjectContainer;
    friend class Graphics;
    void setParent(DisplayObjectContainer* p);

    std::uint64_t serial_;
    std::string name_;
    double x_ = 0, y_ = 0, scaleX_ = 1, scaleY_ = 1, alpha_ = 1;
    bool visible_ = true;
    DisplayObjectContainer* parent_ = nullptr;
    DisplayObject* mask_ = nullptr;
    std::weak_ptr<const void> maskAlive_;
    int maskUsers_ = 0;
    std::optional<Rect> scrollRect_;
    std::vector<DropShadowFilter> filters_;
    bool cacheAsBitmap_ = false;
    bool mouseEnabled_ = true;
    bool buttonMode_ = false;
    bool useHandCursor_ = true;
    std::uint64_t version_ = 0;
    std::uint64_t contentVersion_ = 0;
    mutable std::unique_ptr<RenderCache> cache_;
    Lifetime lifetime_;
};

class DisplayObjectContainer : public DisplayObject {
public:
    ~DisplayObjectContainer() override;

    // Adding a child that already has a parent moves it (to the top when it was already here).
    template <class T>
    T* addChild(std::shared_ptr<T> child) {
        T* raw = child.get();
        addChildAt(std::move(child), numChildren());
        return raw;
    }
    template <class T>
    T* addChild(std::unique_ptr<T> child) {
        return addChild(std::shared_ptr<T>(std::move(child)));
    }
    // For an object already owned by a std::shared_ptr (for instance a child found by name).
    DisplayObject* addChild(DisplayObject* child);
    DisplayObject* addChildAt(std::shared_ptr<DisplayObject> child, int index);
    // The removed child, still alive for as long as the caller keeps it; null when not a child.
    std::shared_ptr<DisplayObject> removeChild(DisplayObject* child);
    std::shared_ptr<DisplayObject> removeChildAt(int index);
    void removeChildren();

    int numChildren() const { return int(children_.size()); }
    DisplayObject* getChildAt(int index) const;
    int getChildIndex(const DisplayObject* child) const;  // -1 when not a child
    void setChildIndex(DisplayObject* child, int index);
    void swapChildren(DisplayObject* a, DisplayObject* b);
    // This object or one of its descendants.
    bool contains(const DisplayObject* o) const;
    const std::vector<std::shared_ptr<DisplayObject>>& children() const { return children_; }

    DisplayObject* getChildByName(const std::string& name) const;
    // The first descendant of that name, depth first in child order.
    DisplayObject* findByName(const std::string& name) const;
    template <class T>
    T* childAs(const std::string& name) const {
        return dynamic_cast<T*>(getChildByName(name));
    }
    template <class T>
    T* findAs(const std::string& name) const {
        return dynamic_cast<T*>(findByName(name));
    }

    bool mouseChildren() const { return mouseChildren_; }
    void setMouseChildren(bool on) { mouseChildren_ = on; }

    bool isInteractive() const override { return true; }

private:
    std::vector<std::shared_ptr<DisplayObject>> children_;
    bool mouseChildren_ = true;
};

// Vector drawing of a shape or a sprite: filled and outlined rectangles, rounded rectangles,
// circles and ellipses, drawn in the order given.
class Graphics {
public:
    enum class Kind { Rect, RoundRect, Ellipse };
    struct Item {
        Kind kind;
        Rect r;
        double rx = 0, ry = 0;  // corner radii of a rounded rectangle
        bool filled = false;
        std::uint32_t fillColor = 0;
        double fillAlpha = 1;
        double lineWidth = 0;  // 0: no outline
        std::uint32_t lineColor = 0;
        double lineAlpha = 1;
    };

    explicit Graphics(DisplayObject* owner) : owner_(owner) {}

    void clear();
    void beginFill(std::uint32_t rgb, double alpha = 1);
    void endFill();
    // A thickness of 0 turns the outline off.
    void lineStyle(double thickness = 0, std::uint32_t rgb = 0, double alpha = 1);
    void drawRect(double x, double y, double w, double h);
    // ellipseWidth/Height are the corner diameters (height defaults to the width).
    void drawRoundRect(double x, double y, double w, double h, double ellipseWidth, double ellipseHeight = -1);
    void drawCircle(double cx, double cy, double radius);
    void drawEllipse(double x, double y, double w, double h);

    const std::vector<Item>& items() const { return items_; }
    bool empty() const { return items_.empty(); }
    std::optional<Rect> bounds() const;
    bool hit(Point p) const;
    // Exactly one filled, unoutlined, opaque rectangle (drawn as a clip rectangle when a mask).
    bool isPlainRect() const;

private:
    void add(Item it);
    DisplayObject* owner_;
    std::vector<Item> items_;
    bool filling_ = false;
    std::uint32_t fillColor_ = 0;
    double fillAlpha_ = 1;
    double lineWidth_ = 0;
    std::uint32_t lineColor_ = 0;
    double lineAlpha_ = 1;
};

class Shape : public DisplayObject {
public:
    Shape() : graphics_(this) {}
    const char* kind() const override { return "shape"; }
    Graphics& graphics() { return graphics_; }
    const Graphics& graphics() const { return graphics_; }
    std::optional<Rect> contentBounds() const override { return graphics_.bounds(); }
    bool hitContent(Point local, bool shapeFlag) const override;

private:
    Graphics graphics_;
};

class Sprite : public DisplayObjectContainer {
public:
    Sprite() : graphics_(this) {}
    const char* kind() const override { return "sprite"; }
    Graphics& graphics() { return graphics_; }
    const Graphics& graphics() const { return graphics_; }
    std::optional<Rect> contentBounds() const override { return graphics_.bounds(); }
    bool hitContent(Point local, bool shapeFlag) const override;

private:
    Graphics graphics_;
};

// One picture file of the app (SVG or PNG, app-relative) drawn at a size in design units.
// A size of 0 takes the picture's own size (one unit a pixel).
struct PictureSource {
    std::string src;
    double width = 0, height = 0;
    bool operator==(const PictureSource& o) const { return src == o.src && width == o.width && height == o.height; }
};

// A display object showing one picture.
class Picture : public DisplayObject {
public:
    Picture() = default;
    explicit Picture(PictureSource s);
    Picture(std::string src, double w, double h) : Picture(PictureSource{std::move(src), w, h}) {}
    const char* kind() const override { return "image"; }
    const PictureSource& source() const { return source_; }
    void setSource(PictureSource s);
    std::optional<Rect> contentBounds() const override;

private:
    PictureSource source_;
    mutable std::optional<Rect> size_;
};

// A container that shows one of several numbered pictures (1 first) under its children.
// A frame with an empty source shows nothing.
class Clip : public Sprite {
public:
    const char* kind() const override { return "clip"; }
    void addFrame(PictureSource s);
    void addFrame(std::string src, double w, double h) { addFrame(PictureSource{std::move(src), w, h}); }
    void setFrames(std::vector<PictureSource> frames);
    const std::vector<PictureSource>& frames() const { return frames_; }
    int totalFrames() const { return int(frames_.size()); }
    int currentFrame() const { return current_; }
    // Clamped to 1..totalFrames.
    void gotoAndStop(int n);
    void showPicture(int n) { gotoAndStop(n); }
    void nextFrame() { gotoAndStop(current_ + 1); }
    void prevFrame() { gotoAndStop(current_ - 1); }
    // The picture on show, or null when none, and where it lies in own coordinates.
    const PictureSource* currentPicture() const;
    std::optional<Rect> currentPictureRect() const;
    std::optional<Rect> contentBounds() const override;
    bool hitContent(Point local, bool shapeFlag) const override;

private:
    std::vector<PictureSource> frames_;
    int current_ = 1;
    mutable std::optional<Rect> size_;
    mutable int sizeFrame_ = 0;
};

namespace display {
// Every live display object, in creation order (the frame events reach them all).
std::size_t liveCount();
// Dispatches a non-bubbling event of that type to every live display object listening for
// it, on stage or not. Objects destroyed or created during the broadcast are skipped.
void broadcast(const std::string& type);
// Counts changes inside objects used as masks (on a stage or not).
std::uint64_t maskChangeCount();
// Whether any live display object listens for that type.
bool anyListening(const std::string& type);
// The natural size of a picture file in pixels (from the file itself; 0 x 0 when unreadable).
Rect pictureSize(const std::string& src);
}  // namespace display

}  // namespace rt
