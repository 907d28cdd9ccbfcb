// The display tree: ownership and lookups, placement and bounds, clips, frame events.
#include <gtest/gtest.h>

#include "runtime/Display.h"
#include "runtime/DisplayText.h"
#include "runtime/Files.h"
#include "runtime/Loop.h"
#include "runtime/Singletons.h"
#include "runtime/Stage.h"
#include "runtime/Tween.h"

using namespace rt;

namespace {

std::shared_ptr<Sprite> named(const std::string& n) {
    auto s = std::make_shared<Sprite>();
    s->setName(n);
    return s;
}

// The rectangle is drawn at the shape's own origin and x, y go into its position, so the parent
// sees it at (x, y). The fill must come first, as a rectangle without fill or outline draws
// nothing.
std::shared_ptr<Shape> box(double x, double y, double w, double h) {
    auto s = std::make_shared<Shape>();
    s->graphics().beginFill(0xFF0000);
    s->graphics().drawRect(0, 0, w, h);
    s->setPosition(x, y);
    return s;
}

}  // namespace

TEST(DisplayTree, AddingMovesAChildAndRemovingHandsItBack) {
    auto a = named("a"), b = named("b");
    auto c = named("c");
    a->addChild(c);
    EXPECT_EQ(c->parent(), a.get());
    b->addChild(c);  // moved, not copied
    EXPECT_EQ(a->numChildren(), 0);
    EXPECT_EQ(c->parent(), b.get());

    // A weak pointer shows when the object dies without keeping it alive. After the reset below,
    // the container is the remaining owner.
    std::weak_ptr<Sprite> watch = c;
    c.reset();
    EXPECT_FALSE(watch.expired()) << "the container keeps its child alive";
    // removeChild takes a plain pointer and returns an owning one, so the child survives its
    // removal until the caller lets go of it.
    auto back = b->removeChild(b->getChildAt(0));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->parent(), nullptr);
    back.reset();
    EXPECT_TRUE(watch.expired());
    // Asking to remove an object that is not a child yields null and does not throw.
    EXPECT_EQ(b->removeChild(a.get()), nullptr) << "not a child";
}

TEST(DisplayTree, ContainerRefusesToHoldItsAncestor) {
    auto a = named("a");
    // addChild returns a plain pointer, so the parent alone owns this sprite.
    auto b = a->addChild(named("b"));
    // If this were accepted, the two would own each other and never be freed, and a walk up the
    // parents would not end. The call is refused quietly, leaving both as they were.
    b->addChildAt(a, 0);
    EXPECT_EQ(b->numChildren(), 0);
    EXPECT_EQ(a->parent(), nullptr);
}

TEST(DisplayTree, ChildOrderAndReordering) {
    auto p = named("p");
    auto* x = p->addChild(named("x"));
    auto* y = p->addChild(named("y"));
    auto* z = p->addChild(named("z"));
    // Adding an existing child again moves it to the end: x, y, z becomes y, z, x. Setting z to
    // index 0 then gives z, y, x, and the swap gives y, z, x.
    p->addChild(static_cast<DisplayObject*>(x));  // to the top
    EXPECT_EQ(p->getChildIndex(x), 2);
    p->setChildIndex(z, 0);
    EXPECT_EQ(p->getChildAt(0), z);
    p->swapChildren(z, y);
    EXPECT_EQ(p->getChildAt(0), y);
    EXPECT_EQ(p->getChildAt(1), z);
    // An index past the end gives null.
    EXPECT_EQ(p->getChildAt(5), nullptr);
}

TEST(DisplayTree, LookupByNameIsDepthFirstInChildOrder) {
    auto root = named("root");
    auto* first = root->addChild(named("first"));
    auto* deep = first->addChild(named("target"));
    auto* shallowLater = root->addChild(named("target"));
    // getChildByName looks at direct children alone, while findByName goes down into "first"
    // before it reaches the later sibling, so the same name gives two different objects.
    EXPECT_EQ(root->getChildByName("target"), shallowLater);
    EXPECT_EQ(root->findByName("target"), deep);
    EXPECT_EQ(root->findByName("missing"), nullptr);
    EXPECT_TRUE(root->contains(deep));
    EXPECT_FALSE(first->contains(shallowLater));
    auto* t = first->addChild(std::make_shared<TextField>());
    t->setName("label");
    EXPECT_EQ(root->findAs<TextField>("label"), t);
    // The name exists but belongs to a Sprite, and a match of the wrong type counts as not found.
    EXPECT_EQ(root->findAs<TextField>("first"), nullptr);
}

TEST(DisplayTree, BoundsFollowChildrenScaleAndScrollWindow) {
    auto p = named("p");
    p->addChild(box(10, 20, 30, 40));
    p->addChild(box(-5, 0, 10, 10));
    // The union of both boxes: x runs from -5 to 40 and y from 0 to 60.
    EXPECT_EQ(p->localBounds(), (Rect{-5, 0, 45, 60}));
    p->setScale(2);
    EXPECT_DOUBLE_EQ(p->width(), 90);
    // Setting a width works by changing the scale: 45 over a local width of 45 gives 1. The
    // vertical scale stays 2, which the height below depends on.
    p->setWidth(45);
    EXPECT_DOUBLE_EQ(p->scaleX(), 1);
    // The window's size replaces that of the children: 20 * 1 wide and 25 * 2 = 50 high.
    p->setScrollRect(Rect{0, 0, 20, 25});
    EXPECT_DOUBLE_EQ(p->width(), 20);
    EXPECT_DOUBLE_EQ(p->height(), 50);
    EXPECT_EQ(named("empty")->localBounds(), Rect{});
}

TEST(DisplayTree, CoordinatesThroughScaleAndScrollWindow) {
    auto outer = named("outer");
    outer->setPosition(100, 50);
    outer->setScale(2);
    auto* inner = outer->addChild(named("inner"));
    inner->setPosition(10, 10);
    Point g = inner->localToGlobal({1, 1});
    // For x, 1 + 10 = 11, doubled is 22, plus 100 is 122. For y, the same 22 plus 50 is 72.
    EXPECT_EQ(g, (Point{122, 72}));
    EXPECT_EQ(inner->globalToLocal(g), (Point{1, 1}));
    outer->setScrollRect(Rect{5, 0, 100, 100});
    // The window's left edge is taken off before scaling: (11 - 5) * 2 + 100 = 112.
    EXPECT_EQ(inner->localToGlobal({1, 1}), (Point{112, 72}));
    auto* b = inner->addChild(box(0, 0, 10, 10));
    // A null target means stage-wide coordinates, so the 10 by 10 box is doubled to 20. Measured
    // in outer, the scroll offset still counts but outer's own scale does not.
    EXPECT_EQ(b->getBounds(nullptr), (Rect{110, 70, 20, 20}));
    EXPECT_EQ(b->getBounds(outer.get()), (Rect{5, 10, 10, 10}));
}

TEST(DisplayTree, ClipShowsOneNumberedPictureClamped) {
    files::setAppDir(SLIDEOUT_TEST_DATA "/display");
    Clip c;
    c.addFrame("red.svg", 50, 25);
    // A frame without a picture still takes a number, so the blue one is frame 3.
    c.addFrame("", 0, 0);
    c.addFrame("blue.svg", 0, 0);
    EXPECT_EQ(c.currentFrame(), 1);
    EXPECT_EQ(c.currentPicture()->src, "red.svg");
    EXPECT_DOUBLE_EQ(c.width(), 50);
    c.gotoAndStop(2);
    EXPECT_EQ(c.currentPicture(), nullptr) << "an empty frame shows nothing";
    EXPECT_DOUBLE_EQ(c.width(), 0);
    // Numbers past the end stop at the last frame and, further down, those below the start stop at
    // frame 1.
    c.showPicture(9);
    EXPECT_EQ(c.currentFrame(), 3);
    EXPECT_DOUBLE_EQ(c.width(), 20) << "size 0 takes the picture's own size";
    c.gotoAndStop(-1);
    EXPECT_EQ(c.currentFrame(), 1);
}

TEST(DisplayTree, VersionsTellWhatARendererMustRedraw) {
    auto p = named("p");
    auto* child = p->addChild(std::make_shared<Shape>());
    // The two counters differ: a container's version changes when a child is placed elsewhere,
    // while contentVersion follows what an object draws itself.
    auto pv = p->version(), cv = child->version(), cc = child->contentVersion();
    child->setX(3);
    EXPECT_NE(p->version(), pv) << "moving a child changes the parent's drawing";
    EXPECT_EQ(child->version(), cv) << "but not the child's own";
    static_cast<Shape*>(child)->graphics().drawRect(0, 0, 1, 1);
    EXPECT_EQ(child->contentVersion(), cc) << "no fill, no outline: nothing drawn";
    // Colour 0 is a real fill, not a missing one, so the same rectangle now counts as drawing.
    static_cast<Shape*>(child)->graphics().beginFill(0);
    static_cast<Shape*>(child)->graphics().drawRect(0, 0, 1, 1);
    EXPECT_NE(child->contentVersion(), cc);
}

TEST(FrameEvents, ReachEveryLiveListenerOnStageOrNot) {
    // Clears shared state left by earlier tests before anything subscribes.
    rt::Singletons::resetAll();
    Stage stage;
    auto on = stage.addChild(named("on"));
    // Never added to the stage, yet it must hear frame events as often as the one that was.
    auto off = named("off");
    int onCount = 0, offCount = 0, exits = 0;
    on->addEventListener(ev::ENTER_FRAME, [&](Event&) { ++onCount; });
    off->addEventListener(ev::ENTER_FRAME, [&](Event&) { ++offCount; });
    off->addEventListener(ev::EXIT_FRAME, [&](Event&) { ++exits; });
    Loop::instance().advanceFrames(3);
    EXPECT_EQ(onCount, 3);
    EXPECT_EQ(offCount, 3);
    EXPECT_EQ(exits, 3);
}

TEST(FrameEvents, ObjectDestroyedByAnEarlierListenerIsSkipped) {
    rt::Singletons::resetAll();
    auto killer = named("killer");
    auto victim = named("victim");  // made later: reached after the killer
    int victimCalls = 0;
    // Destroys the other sprite in the middle of the frame's dispatch, so the list of listeners
    // must cope with an entry that dies before its turn.
    killer->addEventListener(ev::ENTER_FRAME, [&](Event&) { victim.reset(); });
    victim->addEventListener(ev::ENTER_FRAME, [&](Event&) { ++victimCalls; });
    Loop::instance().advanceFrames(2);
    EXPECT_EQ(victimCalls, 0);
}

TEST(StageMembership, AddedAndRemovedReachTheWholeSubtree) {
    Stage stage;
    auto group = named("group");
    auto* leaf = group->addChild(named("leaf"));
    std::vector<std::string> seen;
    for (DisplayObject* o : std::vector<DisplayObject*>{group.get(), leaf}) {
        // The pointer is captured by value, since the loop variable is gone by the time the
        // listener runs.
        o->addEventListener(ev::ADDED_TO_STAGE, [&seen, o](Event&) { seen.push_back("+" + o->name()); });
        o->addEventListener(ev::REMOVED_FROM_STAGE, [&seen, o](Event&) { seen.push_back("-" + o->name()); });
    }
    auto other = named("other");
    other->addChild(group);  // not on stage: nothing
    // Moves the group out of its old parent. No "-group" is expected from that, because the old
    // parent was not on stage.
    stage.addChild(group);
    EXPECT_TRUE(leaf->visibleOnStage());
    stage.removeChild(group.get());
    EXPECT_FALSE(leaf->visibleOnStage());
    // In both directions the parent is told before its descendants.
    EXPECT_EQ(seen, (std::vector<std::string>{"+group", "+leaf", "-group", "-leaf"}));
}

TEST(DisplayTween, MovesTheObjectAndStopsSilentlyWhenItDies) {
    rt::Singletons::resetAll();
    // At ten frames a second a frame lasts 100 ms, so the 500 ms tween ends exactly on the fifth.
    Loop::instance().setFrameRate(10);
    auto s = named("s");
    bool done = false;
    Tween::to(*s, 500, {{TweenProp::X, 100}, {TweenProp::ScaleX, 2}}, [&] { done = true; });
    Loop::instance().advance(500);
    EXPECT_TRUE(done);
    EXPECT_DOUBLE_EQ(s->x(), 100);
    EXPECT_DOUBLE_EQ(s->scaleX(), 2);
    // The tween gets a reference and must not keep the sprite alive, so the reset below really
    // destroys it with the tween still running.
    Tween::to(*s, 500, {{TweenProp::Y, 100}});
    s.reset();
    Loop::instance().advance(1000);  // no access to the dead object (sanitizers watch)
    Tween::killAll();
}
