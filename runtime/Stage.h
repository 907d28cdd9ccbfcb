// The stage: root of the display tree, a 320 x 480 design area scaled uniformly to fit the
// window and centred in it, the margins showing the stage's colour. It turns the one pointer's presses, moves and releases,
// given in design units, into mouse events on the objects under it, and moves dragged objects.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "runtime/Display.h"

namespace rt {

class Stage : public DisplayObjectContainer {
public:
    static constexpr double kDesignWidth = 320;
    static constexpr double kDesignHeight = 480;

    Stage();
    ~Stage() override;
    // The stage that input and drags refer to: the most recently made one still alive.
    static Stage* current();

    const char* kind() const override { return "stage"; }

    double stageWidth() const { return kDesignWidth; }
    double stageHeight() const { return kDesignHeight; }

    // Forwarded to the loop.
    double frameRate() const;
    void setFrameRate(double fps);
    // Recorded settings: "low" | "medium" | "high" | "best"; "TL", "T", ...; "exactFit",
    // "noScale", "showAll", "noBorder". Drawing always fits the design area uniformly.
    const std::string& quality() const { return quality_; }
    void setQuality(std::string q) { quality_ = std::move(q); }
    const std::string& align() const { return align_; }
    void setAlign(std::string a) { align_ = std::move(a); }
    const std::string& scaleMode() const { return scaleMode_; }
    void setScaleMode(std::string m) { scaleMode_ = std::move(m); }
    std::uint32_t color() const { return color_; }
    void setColor(std::uint32_t rgb);

    // Where the design area lies in a w x h output: scaled by `scale`, on whole pixels.
    struct Fit {
        double scale = 1;
        int x = 0, y = 0, w = 0, h = 0;
    };
    static Fit fit(int w, int h);
    // Design units to the pixels of a w x h output.
    static Matrix designToOutput(int w, int h);

    // The output the design area is fitted into, in device pixels (the window).
    void setViewportSize(int w, int h);
    int outputWidth() const { return outW_; }
    int outputHeight() const { return outH_; }
    // The part of the output the design area covers: what is placed in output pixels (web-view
    // panes, banner strips) is placed from its corner.
    int viewportX() const { return fit_.x; }
    int viewportY() const { return fit_.y; }
    int viewportWidth() const { return fit_.w; }
    int viewportHeight() const { return fit_.h; }
    double renderScaleX() const { return fit_.scale; }
    double renderScaleY() const { return fit_.scale; }
    // Output pixels to design units and back.
    Point windowToDesign(double px, double py) const;
    Point designToWindow(double x, double y) const;

    // The pointer, in design units.
    void pointerDown(double x, double y);
    void pointerMove(double x, double y);
    void pointerUp(double x, double y);
    double mouseX() const { return mouseX_; }
    double mouseY() const { return mouseY_; }
    bool pointerPressed() const { return pressed_; }

    // The object a press at (x, y) would go to: the topmost interactive, mouse-enabled object
    // there, or the stage itself.
    DisplayObject* objectUnder(double x, double y);
    // Whether the pointer rests over a button that asks for the hand cursor.
    bool handCursorWanted();

    void beginDrag(DisplayObject* o, bool lockCenter, std::optional<Rect> bounds);
    void endDrag(DisplayObject* o);
    DisplayObject* dragTarget() const;

private:
    struct Ref {
        DisplayObject* p = nullptr;
        std::weak_ptr<const void> alive;
        void set(DisplayObject* o) {
            p = o;
            alive = o ? o->lifetime().token() : std::weak_ptr<const void>{};
        }
        DisplayObject* get() const { return alive.expired() ? nullptr : p; }
    };
    void dispatchMouse(DisplayObject* target, const char* type, bool bubbles = true);
    void moveDragged();
    void updateHover(DisplayObject* now);

    std::string quality_ = "high", align_ = "", scaleMode_ = "showAll";
    std::uint32_t color_ = 0xFFFFFF;
    int outW_ = 320, outH_ = 480;
    Fit fit_{1, 0, 0, 320, 480};
    double mouseX_ = 0, mouseY_ = 0;
    bool pressed_ = false;
    Ref down_, hover_, drag_;
    Point dragOffset_;
    std::optional<Rect> dragBounds_;
};

}  // namespace rt
