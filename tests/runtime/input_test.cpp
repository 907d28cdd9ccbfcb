// The one pointer: event phases along the tree, which object a press goes to, clicks, the
// hand cursor and window-to-design mapping.
#include <gtest/gtest.h>

#include "runtime/DisplayText.h"
#include "runtime/Harness.h"

using namespace rt;

namespace {

// The rectangle is drawn from the object's own origin and then moved, so with x 10 and w 50 it
// covers 10 to 60 in its parent. Without the fill there would be no painted area for a press to
// hit.
std::shared_ptr<Sprite> button(const std::string& name, double x, double y, double w, double h) {
    auto s = std::make_shared<Sprite>();
    s->setName(name);
    s->graphics().beginFill(0x3FA7D6);
    s->graphics().drawRect(0, 0, w, h);
    s->setPosition(x, y);
    return s;
}

// Records "phase:currentTarget" of every mouse event of that type seen by the objects.
struct Recorder {
    std::vector<std::string> seen;
    // One listener is needed for the capture phase and a plain one for target and bubble. Both
    // hold references to the recorder and the object, so these must outlive the events.
    void watch(DisplayObject& o, const char* type) {
        auto add = [this, &o](Event& e) {
            const char* phase = e.phase() == EventPhase::Capturing  ? "capture"
                                : e.phase() == EventPhase::AtTarget ? "target"
                                                                    : "bubble";
            // An object without a name is listed by its kind, which is how the stage appears as
            // "stage".
            seen.push_back(std::string(phase) + ":" + (o.name().empty() ? o.kind() : o.name()));
        };
        o.addEventListener(type, add, ListenOptions{true, 0, {}});
        o.addEventListener(type, add);
    }
};

}  // namespace

// The capture phase goes from the stage down to the target's parent, and the bubble phase goes
// back up. The target appears once, although it has both listeners.
TEST(Pointer, PressRunsCaptureTargetAndBubbleAlongTheTree) {
    Harness h;
    auto* panel = h.stage().addChild(button("panel", 0, 0, 200, 200));
    auto* btn = panel->addChild(button("btn", 10, 10, 50, 50));
    Recorder r;
    for (DisplayObject* o : std::vector<DisplayObject*>{&h.stage(), panel, btn}) r.watch(*o, ev::MOUSE_DOWN);
    double localX = -1;
    btn->addEventListener(ev::MOUSE_DOWN, [&](Event& e) { localX = e.as<MouseEvent>()->localX; });
    h.press(30, 20);
    EXPECT_EQ(r.seen, (std::vector<std::string>{"capture:stage", "capture:panel", "target:btn", "bubble:panel",
                                                "bubble:stage"}));
    // The press at stage x 30 is 20 in the button's own coordinates, because the button starts at
    // 10 inside a panel at 0.
    EXPECT_DOUBLE_EQ(localX, 20);
}

// The point (30, 30) lies in both buttons: "bottom" covers 0 to 100 and "top" covers 20 to 60.
// Each case changes one switch, so the different result comes from that switch alone.
TEST(Pointer, PressGoesToTheTopmostEnabledObject) {
    struct Case {
        const char* what;
        bool topEnabled, topVisible, groupChildren;
        const char* expected;
    };
    for (Case c : {Case{"plain", true, true, true, "top"},
                   Case{"top not mouse enabled: passes through", false, true, true, "bottom"},
                   Case{"top hidden", true, false, true, "bottom"},
                   Case{"group takes presses of its children", true, true, false, "group"}}) {
        Harness h;
        auto* group = h.stage().addChild(std::make_shared<Sprite>());
        group->setName("group");
        group->addChild(button("bottom", 0, 0, 100, 100));
        auto* top = group->addChild(button("top", 20, 20, 40, 40));
        top->setMouseEnabled(c.topEnabled);
        top->setVisible(c.topVisible);
        group->setMouseChildren(c.groupChildren);
        DisplayObject* t = h.stage().objectUnder(30, 30);
        // No hit is a null pointer, which is compared as an empty name instead of being followed.
        EXPECT_EQ(t ? t->name() : "", c.expected) << c.what;
    }
}

// A shape is never the target itself, so a hit on its drawing goes to the sprite that holds it.
TEST(Pointer, ShapesAndLabelsAreCaughtByTheirContainer) {
    Harness h;
    auto* b = h.stage().addChild(std::make_shared<Sprite>());
    b->setName("btn");
    auto shape = std::make_shared<Shape>();
    shape->graphics().beginFill(0);
    shape->graphics().drawCircle(50, 50, 20);
    b->addChild(shape);
    auto label = std::make_shared<TextField>();
    label->setBox(100, 20);
    label->setPosition(0, 100);
    label->setMouseEnabled(false);
    b->addChild(label);
    EXPECT_EQ(h.stage().objectUnder(50, 50), b);
    EXPECT_EQ(h.stage().objectUnder(50, 110), &h.stage()) << "a label that is not mouse enabled lets presses through";
    // The point is 17 away from the centre on both axes, about 24 in a straight line and so beyond
    // the radius of 20, though the box spans 30 to 70. The test follows the drawn outline.
    EXPECT_EQ(h.stage().objectUnder(33, 33), &h.stage()) << "outside the circle, inside its box";
    EXPECT_EQ(h.stage().objectUnder(300, 300), &h.stage());
}

TEST(Pointer, ScrollWindowAndMaskLimitWhereChildrenCanBeHit) {
    Harness h;
    auto* list = h.stage().addChild(std::make_shared<Sprite>());
    list->addChild(button("inside", 0, 0, 100, 100));
    list->addChild(button("below", 0, 150, 100, 100));
    list->setScrollRect(Rect{0, 0, 100, 120});
    EXPECT_EQ(h.stage().objectUnder(50, 50)->name(), "inside");
    EXPECT_EQ(h.stage().objectUnder(50, 160), &h.stage()) << "scrolled out of the window";
    // Moving the window down by 100 shifts the content up: stage y 60 is now content y 160, inside
    // "below", which starts at 150.
    list->setScrollRect(Rect{0, 100, 100, 120});
    EXPECT_EQ(h.stage().objectUnder(50, 60)->name(), "below");

    auto* masked = h.stage().addChild(button("masked", 200, 0, 100, 100));
    // The mask covers x 200 to 250 of an object that reaches 300, so 220 hits and 280 does not.
    auto* m = h.stage().addChild(button("mask", 200, 0, 50, 100));
    masked->setMask(m);
    EXPECT_EQ(h.stage().objectUnder(220, 50)->name(), "masked");
    EXPECT_EQ(h.stage().objectUnder(280, 50), &h.stage()) << "outside the mask; the mask itself is not hit";
}

TEST(Pointer, ClickOnlyWhenPressAndReleaseMeetOnTheSameObject) {
    Harness h;
    auto* a = h.stage().addChild(button("a", 0, 0, 100, 100));
    auto* b = h.stage().addChild(button("b", 150, 0, 100, 100));
    std::vector<std::string> clicks;
    for (DisplayObject* o : std::vector<DisplayObject*>{a, b})
        o->addEventListener(ev::CLICK, [&clicks, o](Event&) { clicks.push_back(o->name()); });
    int stageUps = 0;
    h.stage().addEventListener(ev::MOUSE_UP, [&](Event&) { ++stageUps; });
    h.tap(50, 50);
    h.press(50, 50);
    // Pressed on "a" but released on "b", so neither gets a click, while the stage still sees the
    // release.
    h.release(200, 50);
    EXPECT_TRUE(h.tapNamed("b"));
    // An unknown name reports false and sends no events. The count of three releases below comes
    // from the two taps and the press and release pair.
    EXPECT_FALSE(h.tap("@nobody"));
    EXPECT_EQ(clicks, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(stageUps, 3) << "every release reaches the stage";
}

// A hidden parent hides its children from the search, even though the "ok" inside is itself
// visible and comes first in the tree.
TEST(Pointer, TapByNameFindsTheFirstShownObjectDepthFirst) {
    Harness h;
    auto* hidden = h.stage().addChild(std::make_shared<Sprite>());
    hidden->setVisible(false);
    hidden->addChild(button("ok", 0, 0, 50, 50));
    h.stage().addChild(button("ok", 200, 200, 50, 50));
    int where = 0;
    h.stage().addEventListener(ev::CLICK, [&](Event& e) { where = int(e.as<MouseEvent>()->stageX); });
    ASSERT_TRUE(h.tap("@ok"));
    // The tap lands in the middle of the object: 200 plus half of its width of 50.
    EXPECT_EQ(where, 225);
    EXPECT_EQ(h.find("ok"), h.stage().getChildAt(1));
    // findAny() also looks into hidden branches, so it returns the earlier object that find()
    // passes over.
    EXPECT_EQ(h.findAny("ok"), hidden->getChildAt(0));
}

TEST(Pointer, HandCursorOverButtonsAndWindowMapping) {
    Harness h;
    auto* b = h.stage().addChild(button("b", 0, 0, 100, 100));
    b->setButtonMode(true);
    h.move(50, 50);
    EXPECT_TRUE(h.stage().handCursorWanted());
    b->setUseHandCursor(false);
    // The cursor wish follows the changed setting at once, without another pointer move.
    EXPECT_FALSE(h.stage().handCursorWanted());
    h.move(200, 200);
    EXPECT_FALSE(h.stage().handCursorWanted());

    h.stage().setViewportSize(1000, 600);  // fitted uniformly (x1.25) and centred: 300 px each side
    // The smaller of 1000/320 and 600/480 sets the scale, which is 1.25. The picture is then 400
    // wide, and window x 500 becomes (500 - 300) / 1.25 = 160.
    EXPECT_EQ(h.stage().windowToDesign(500, 300), (Point{160, 240}));
    EXPECT_EQ(h.stage().windowToDesign(300, 0), (Point{0, 0}));
    EXPECT_EQ(h.stage().windowToDesign(700, 600), (Point{320, 480}));
    EXPECT_EQ(h.stage().designToWindow(320, 480), (Point{700, 600}));
}
