// The home screen's scroller: one display object (the home) moved under a fixed window by
// a vertical drag, one step per pointer move, with no selection logic. Setting the content
// measures it with the extra height of that moment (25 units until init changes it).
#pragma once

#include <memory>
#include <optional>

#include "runtime/Display.h"

class ScrollPanMc : public rt::Sprite {
public:
    static constexpr double DEFAULT_EXTRA_HEIGHT = 25;
    static constexpr double DESIGN_WIDTH = 320;

    ScrollPanMc();

    // Puts the content into the panel, centred in the design width.
    void setMc(std::shared_ptr<rt::DisplayObject> content);
    rt::DisplayObject* mc() const { return mc_.get(); }

    // Frame w x h, extra height dph for the next content, the window at (x0, y0).
    void init(double x0 = 0, double y0 = 0, double w = 320, double h = 480, double dph = 0);
    // Listens on itself to presses and to the pointer leaving it.
    void begin();
    void end();

    void scrollIt(double dx, double dy);
    const std::optional<rt::Rect>& window() const { return window_; }
    double panHeight() const { return panH_; }
    rt::Sprite* panel() const { return panel_; }
    // The placed placeholder that gives the scroller its size.
    rt::DisplayObject* bg0() const { return getChildByName("bg0"); }

    bool enableScrollX = false;

private:
    void startTouch(rt::Event& e);
    void movePan(rt::Event& e);
    void endTouch();

    rt::Sprite* panel_ = nullptr;
    std::shared_ptr<rt::DisplayObject> mc_;
    double frameW_ = 320, frameH_ = 480;
    double panW_ = 0, panH_ = 0;
    double extraH_ = DEFAULT_EXTRA_HEIGHT;
    std::optional<rt::Rect> window_;
    rt::Point lastPoint_;
    rt::ListenerId pressListener_ = 0, outListener_ = 0;
    rt::ListenerId moveListener_ = 0, upListener_ = 0;
};
