/*
 * Builds the demo scene in code and joins it to the stage: labels, a rail with a draggable block,
 * and a clock. A press on the block starts a drag bound to the rail, and the release, heard on the
 * stage, snaps the block to a cell and writes its column. The handlers use raw pointers into the
 * scene, so the Demo object is kept in a static after startDemo returns.
 */
#include "app/Demo.h"

#include <memory>
#include <string>

#include "runtime/DisplayText.h"
#include "runtime/Stage.h"
#include "runtime/Timer.h"

namespace {

constexpr double kCell = 50;
constexpr double kBoardX = 10, kBoardY = 170;

std::shared_ptr<rt::TextField> label(const std::string& name, const std::string& text, double y, double size,
                                     const std::string& lang, bool bold = false) {
    auto t = std::make_shared<rt::TextField>();
    t->setName(name);
    t->setLanguage(lang);
    t->setSize(size);
    t->setBold(bold);
    t->setColor(0x24324A);
    t->setAlign(rt::TextField::Align::Center);
    // The box is 320 wide from x = 0, so centring the text centres it over that width; the height
    // follows the size, 45.6 for size 26.
    t->setBox(320, size * 1.6 + 4);
    t->setPosition(0, y);
    t->setMouseEnabled(false);
    t->setText(text);
    return t;
}

// Scene, timer and listener lifetime are held together, so replacing the Demo object lets go of
// all three at once.
struct Demo {
    std::shared_ptr<rt::Sprite> root = std::make_shared<rt::Sprite>();
    std::shared_ptr<rt::Timer> timer = std::make_shared<rt::Timer>(1000);
    rt::Lifetime lifetime;
};

}  // namespace

void startDemo(rt::Stage& stage) {
    stage.setColor(0xFFF4E0);
    stage.setFrameRate(12);
    auto demo = std::make_shared<Demo>();
    auto& root = *demo->root;
    root.setName("demo");
    stage.addChild(demo->root);

    root.addChild(label("title", "Slide Out", 16, 26, "en", true));
    root.addChild(label("textEn", "Drag the red block to the exit", 62, 15, "en"));
    root.addChild(label("textJa", "赤いブロックを出口まで動かそう", 86, 15, "ja"));
    root.addChild(label("textKo", "빨간 블록을 출구로 옮기세요", 110, 15, "ko"));
    root.addChild(label("textZh", "把红色方块移到出口", 134, 15, "zh-CN"));

    // A rail of six cells with the exit at its right end.
    auto board = std::make_shared<rt::Sprite>();
    board->setName("board");
    board->setPosition(kBoardX, kBoardY);
    board->graphics().beginFill(0x24324A);
    // The frame reaches 6 beyond the 300 x 50 rail on each side, which makes it 312 x 62.
    board->graphics().drawRoundRect(-6, -6, 6 * kCell + 12, kCell + 12, 16);
    board->graphics().beginFill(0x34466A);
    board->graphics().drawRect(0, 0, 6 * kCell, kCell);
    board->graphics().beginFill(0xFFF4E0);
    // The exit is a strip in the stage's colour over the right part of the frame, x 300 to 306, so
    // it looks like a gap.
    board->graphics().drawRect(6 * kCell, 4, 6, kCell - 8);
    root.addChild(board);

    auto block = std::make_shared<rt::Sprite>();
    block->setName("block");
    block->graphics().beginFill(0xE4572E);
    // The block covers two cells, less 3 on each side: 94 x 44.
    block->graphics().drawRoundRect(3, 3, 2 * kCell - 6, kCell - 6, 16);
    block->graphics().beginFill(0xFFFFFF);
    block->graphics().drawCircle(kCell, kCell / 2, 6);
    block->setButtonMode(true);
    rt::DropShadowFilter shadow;
    shadow.distance = 1, shadow.angle = 90, shadow.color = 0, shadow.alpha = 1;
    shadow.blurX = 5, shadow.blurY = 5, shadow.strength = 0.5, shadow.quality = 1;
    block->setFilters({shadow});
    board->addChild(block);

    auto position = label("position", "column 0", kBoardY + kCell + 20, 14, "en");
    root.addChild(position);
    auto clock = label("clock", "0 s", 300, 20, "en", true);
    root.addChild(clock);
    root.addChild(label("hint", "drag the block · Esc quits", 440, 12, "en"));

    rt::Sprite* b = block.get();
    rt::TextField* pos = position.get();
    block->addEventListener(
        rt::ev::MOUSE_DOWN,
        [b](rt::Event&) {
            // Two of the six cells are the block itself, so x may run from 0 to 200; the zero
            // height keeps it from moving up or down.
            b->startDrag(false, rt::Rect{0, 0, 4 * kCell, 0});
        },
        demo->lifetime);
    // The stage listens because the pointer may be let go outside the block.
    stage.addEventListener(
        rt::ev::MOUSE_UP,
        [b, pos](rt::Event&) {
            // Releases that don't end this block's drag are ignored, or any click would rewrite
            // the position.
            if (b->stage() && b->stage()->dragTarget() != b) return;
            b->stopDrag();
            // Adding 0.5 before the cut rounds to the nearest cell: x = 130 gives 3.1, so column 3
            // and x = 150. The clamp keeps the column within 0 to 4.
            double column = std::min(4.0, std::max(0.0, double(long(b->x() / kCell + 0.5))));
            b->setX(column * kCell);
            pos->setText("column " + std::to_string(int(column)));
        },
        demo->lifetime);

    rt::TextField* c = clock.get();
    // A raw pointer, because a shared one held by the timer's own listener would keep the timer
    // alive in a circle.
    rt::Timer* t = demo->timer.get();
    demo->timer->addEventListener(
        rt::ev::TIMER, [c, t](rt::Event&) { c->setText(std::to_string(t->currentCount()) + " s"); }, demo->lifetime);
    demo->timer->start();

    demo->root->addEventListener(
        rt::ev::REMOVED_FROM_STAGE, [t](rt::Event&) { t->stop(); }, demo->lifetime);
    static std::shared_ptr<Demo> current;
    current = demo;
}
