// The touch scroller of the selection lists: a panel holding a ButtonList, clipped to a
// window that a vertical drag moves one step per pointer move (no inertia). It counts the
// vertical travel of each press so that the list can tell a tap from a drag: from
// MIN_MOVE_CNT units on, the click that ends the press selects nothing.
#pragma once

#include <memory>
#include <optional>

#include "runtime/Display.h"
#include "runtime/Loop.h"

class ButtonList;

// The step both scrollers take: the window moved against the pointer's motion (dx, dy),
// kept within a pan of panW x panH seen through a frame of frameW x frameH, and the panel
// clipped to it. Nothing changes without a window or when the window stays put.
void scrollWindow(rt::Sprite& panel, std::optional<rt::Rect>& window, double dx, double dy, double panW, double panH,
                  double frameW, double frameH);

class ScrollPan : public rt::Sprite {
public:
    static constexpr double MIN_MOVE_CNT = 10;
    // After a release the travel count is kept this long, for the click that follows.
    static constexpr double CLEAR_DELAY_MS = 200;

    // Makes the outline (a selection frame that catches the presses, drawn at 1 %
    // opacity) and the panel inside it.
    ScrollPan();
    ~ScrollPan() override;

    // Puts the list into the panel, tells the list its scroller and centres the list in
    // the frame width of this moment.
    void setButtonList(std::shared_ptr<ButtonList> list);
    ButtonList* buttonList() const { return buttonList_.get(); }

    // Frame w x h, the pan size measured from the panel as it is now, the window at
    // (x0, y0) and the panel clipped to it. outlineMc is only kept.
    void init(rt::DisplayObject* outlineMc, double x0 = 0, double y0 = 0, double w = 320, double h = 480);
    // Listens to presses on the outline, in the capture phase (before the entries).
    void begin();
    // Stops listening and disposes the list.
    void end();

    double item_h() const { return item_h_; }
    void setItem_h(double h) { item_h_ = h; }
    // First entry whose top is in the window; -1 without list, item height or init.
    int visual_idx() const;
    // Entries that fit whole in the window; 0 in the same cases.
    int visual_num() const;

    // Moves the window against the pointer's motion, kept within the pan.
    void scrollIt(double dx, double dy);
    const std::optional<rt::Rect>& window() const { return window_; }
    double frameWidth() const { return frameW_; }
    double frameHeight() const { return frameH_; }
    double panWidth() const { return panW_; }
    double panHeight() const { return panH_; }

    rt::Sprite* panel() const { return panel_; }
    rt::Sprite* outline() const { return outline_; }

    bool enableScrollX = false;
    double moveCnt = 0;
    bool busy = false;
    double downTime = 0;
    double moveX = 0, moveY = 0;

private:
    void startTouch(rt::Event& e);
    void movePan(rt::Event& e);
    void endTouch(rt::Event& e);
    void stopFollowing();
    void clearLater();

    rt::Sprite* outline_ = nullptr;
    rt::Sprite* panel_ = nullptr;
    std::shared_ptr<ButtonList> buttonList_;
    rt::DisplayObject* outlineMc_ = nullptr;
    double frameW_ = 320, frameH_ = 480;
    double panW_ = 0, panH_ = 0;
    std::optional<rt::Rect> window_;
    double item_h_ = 0;
    rt::Point pressPoint_, lastPoint_;
    double lastTime_ = 0;

    std::vector<rt::ListenerId> pressListeners_;
    std::vector<rt::ListenerId> moveListeners_;
    std::vector<rt::ListenerId> releaseListeners_;
    rt::DisplayObject* releaseSource_ = nullptr;
    std::weak_ptr<const void> releaseSourceAlive_;
    rt::TimerId clearTimer_ = 0;
};
