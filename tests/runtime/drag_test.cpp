// Dragging an object within a rectangle: the offset to the pointer is kept, the position is
// held inside the rectangle, a zero-height rectangle keeps it on its row.
#include <gtest/gtest.h>

#include "runtime/Harness.h"
#include "runtime/Loop.h"

using namespace rt;

namespace {

// A stage with one layer at (10, 125) and in it a 100 by 50 block at (50, 100). The tree owns both
// sprites and the plain pointers here only refer to them, so a test that destroys the block must
// stop using its pointer.
struct Board {
    Harness h;
    Sprite* layer = nullptr;
    Sprite* block = nullptr;
    std::optional<Rect> bounds;
    bool lockCenter = false;

    Board() {
        layer = h.stage().addChild(std::make_shared<Sprite>());
        layer->setPosition(10, 125);
        auto b = std::make_shared<Sprite>();
        b->graphics().beginFill(0xE4572E);
        b->graphics().drawRect(0, 0, 100, 50);
        b->setPosition(50, 100);
        block = layer->addChild(b);
        // The bounds and the centre lock are read at the press, so a test may set them after
        // building the board but must do so before pressing.
        block->addEventListener(ev::MOUSE_DOWN, [this](Event&) { block->startDrag(lockCenter, bounds); });
        // Listens on the stage and not on the block, because a block held at an edge may no longer
        // be under the pointer when it is released.
        h.stage().addEventListener(ev::MOUSE_UP, [this](Event&) { block->stopDrag(); });
    }
};

}  // namespace

TEST(Drag, FollowsThePointerInsideTheRectangle) {
    // The expected position is the pointer less the layer's origin and the grip offset: 150 - 10 -
    // 50 = 90 and 280 - 125 - 25 = 130. The rectangle limits the block's origin, not its far edge,
    // so x = 340 is held at 150.
    struct Case {
        const char* what;
        Rect bounds;
        Point to;        // pointer target, stage units
        Point expected;  // block position, layer units
    };
    // The press is at stage (110, 250): 50, 25 into the block at layer (50, 100).
    for (Case c : {Case{"free move keeps the offset", {0, 0, 200, 200}, {150, 280}, {90, 130}},
                   Case{"held at the right edge", {0, 100, 150, 0}, {400, 250}, {150, 100}},
                   Case{"held at the left edge", {0, 100, 150, 0}, {-100, 250}, {0, 100}},
                   Case{"zero height keeps the row", {0, 100, 150, 0}, {150, 400}, {90, 100}},
                   Case{"zero width keeps the column", {50, 0, 0, 250}, {300, 100}, {50, 0}},
                   Case{"negative size is normalised", {150, 100, -150, 0}, {400, 250}, {150, 100}}}) {
        Board b;
        b.bounds = c.bounds;
        b.h.press(110, 250);
        b.h.move(c.to.x, c.to.y);
        EXPECT_EQ((Point{b.block->x(), b.block->y()}), c.expected) << c.what;
        b.h.release(c.to.x, c.to.y);
        // Once released, the block must ignore further movement.
        b.h.move(0, 0);
        EXPECT_EQ((Point{b.block->x(), b.block->y()}), c.expected) << c.what << ": stays after the release";
    }
}

TEST(Drag, LockCenterPutsTheOriginUnderThePointer) {
    Board b;
    b.lockCenter = true;
    b.h.press(110, 250);
    // The block jumps at the press itself, before any move: (110, 250) less the layer's (10, 125)
    // is (100, 125).
    EXPECT_EQ((Point{b.block->x(), b.block->y()}), (Point{100, 125}));
}

TEST(Drag, ScriptedDragMovesOnEveryFrameAndEndsAtTheTarget) {
    Board b;
    b.bounds = Rect{0, 100, 200, 0};
    // At 12 frames a second the 500 ms drag spans about six frames, which leaves room for the five
    // samples asked for below.
    Loop::instance().setFrameRate(12);
    std::vector<double> seen;
    b.block->addEventListener(ev::ENTER_FRAME, [&](Event&) { seen.push_back(b.block->x()); });
    b.h.drag(110, 250, 210, 250, 500);
    // The pointer travels 100 to the right, taking the block from 50 to 150, inside the limit of
    // 200.
    EXPECT_DOUBLE_EQ(b.block->x(), 150);
    EXPECT_EQ(b.h.stage().dragTarget(), nullptr);
    ASSERT_GE(seen.size(), 5u);
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);
    EXPECT_GT(seen[seen.size() / 2], 50) << "moving part way through";
    EXPECT_LT(seen[seen.size() / 2], 150);
}

TEST(Drag, DestroyedWhileDraggedIsForgotten) {
    Board b;
    b.h.press(110, 250);
    // The layer holds the last owner, so the block dies here in the middle of a drag. The pointer
    // is cleared as it would dangle, and no release follows because the stage's listener would use
    // it.
    b.layer->removeChildren();
    b.block = nullptr;
    EXPECT_EQ(b.h.stage().dragTarget(), nullptr);
    b.h.move(200, 300);  // nothing to move; no access to the dead block
}
