// Keyboard play on the game screen: choosing a block with Tab or the arrows, sliding it
// a cell a press, undo by Backspace or Ctrl+Z, and Enter for Next on the result. A run of
// presses on one block is one move, as one drag is.
#include <cmath>
#include <limits>

#include "core/LevelManager.h"
#include "runtime/AppLife.h"
#include "runtime/Loop.h"
#include "runtime/Tween.h"
#include "shell/Answer.h"
#include "shell/BaseResult.h"
#include "shell/Block.h"
#include "shell/base/Effect.h"
#include "shell/GameScene.h"
#include "shell/MainController.h"
#include "shell/base/StateMgr.h"

namespace {
LevelManager& lm() { return LevelManager::instance(); }
constexpr std::uint32_t kRingColour = 0xFFC23C;
constexpr double kRingWidth = 3;
constexpr double kRingMargin = 2;
}  // namespace

void GameScene::onKey(int keyCode, bool ctrlKey) {
    using rt::AppLife;
    const std::string& st = StateMgr::instance().screenSt();
    if (st == StateMgr::SCRN_ST_RESULT) {
        if (keyCode == AppLife::KEY_ENTER)
            if (auto* result = dynamic_cast<BaseResult*>(resultScreen_.get())) result->pressNext();
        return;
    }
    if (st != StateMgr::SCRN_ST_GAME || !boardReady_ || cleared_ || hint_) return;
    if (keyCode == AppLife::KEY_BACKSPACE || (keyCode == AppLife::KEY_Z && ctrlKey)) {
        undo();
        return;
    }
    if (keyCode == AppLife::KEY_TAB) {
        focusNext();
        return;
    }
    int dc = 0, dr = 0;
    switch (keyCode) {
        case AppLife::KEY_LEFT: dc = -1; break;
        case AppLife::KEY_RIGHT: dc = 1; break;
        case AppLife::KEY_UP: dr = -1; break;
        case AppLife::KEY_DOWN: dr = 1; break;
        default: return;
    }
    Block* f = focusedBlock();
    if (!f) {
        // The first arrow press only chooses a block, the final-step one if it is on the board and
        // otherwise the first in the list; nothing slides until the next press.
        focusBlock(findBlock(FINAL_STEP_BLOCK) ? findBlock(FINAL_STEP_BLOCK)
                                               : (blocks().empty() ? nullptr : blocks().front()));
        return;
    }
    // A vertical block slides on up and down, any other on left and right. The arrows across its
    // way move the choice to a neighbour instead.
    const bool alongAxis = isVerticalBlock(f->blockKind()) ? dr != 0 : dc != 0;
    if (alongAxis) keySlide(dc, dr);
    else focusToward(dc, dr);
}

// The open run must end before focus_ changes, because endKeyRun() settles whichever block is
// chosen and would otherwise put the new block on the old one's cell.
void GameScene::focusBlock(Block* b) {
    endKeyRun();
    if (focusRing_ && focusRing_->parent()) focusRing_->parent()->removeChild(focusRing_.get());
    focus_ = b;
    focusAlive_ = b ? b->lifetime().token() : std::weak_ptr<const void>();
    if (!b) return;
    if (!focusRing_) {
        focusRing_ = std::make_shared<rt::Shape>();
        focusRing_->setName("focusRing");
        focusRing_->setMouseEnabled(false);
    }
    const double w = Block::pictureWidth(b->blockKind()), h = Block::pictureHeight(b->blockKind());
    rt::Graphics& g = focusRing_->graphics();
    g.clear();
    g.lineStyle(kRingWidth, kRingColour);
    // The rectangle starts outside the picture's corner and grows by the margin on both sides, so
    // a 100 by 50 picture gets a ring of 104 by 54.
    g.drawRoundRect(-kRingMargin, -kRingMargin, w + 2 * kRingMargin, h + 2 * kRingMargin, 20);
    b->addChild(focusRing_);
}

void GameScene::focusNext() {
    std::vector<Block*> all = blocks();
    if (all.empty()) return;
    Block* f = focusedBlock();
    // Stays 0 when nothing is chosen yet, so Tab starts at the first block. From the last it
    // wraps: with three blocks, index 2 gives (2 + 1) % 3 = 0.
    std::size_t next = 0;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == f) next = (i + 1) % all.size();
    focusBlock(all[next]);
}

// The nearest block whose cell lies that way from the chosen one's, counting a step
// across the way double so that the block straight on wins.
void GameScene::focusToward(int dc, int dr) {
    Block* f = focusedBlock();
    if (!f) return;
    const int c0 = columnAt(f->x()), r0 = rowAt(f->y());
    Block* best = nullptr;
    double bestCost = std::numeric_limits<double>::max();
    for (Block* b : blocks()) {
        if (b == f) continue;
        // For a press to the right from column 1, row 2, a block at column 3, row 2 has along 2,
        // across 0 and cost 2; one at column 2, row 3 has along 1, across 1 and cost 3, so the
        // first is chosen.
        const int along = (columnAt(b->x()) - c0) * dc + (rowAt(b->y()) - r0) * dr;
        const int across = std::abs((columnAt(b->x()) - c0) * dr) + std::abs((rowAt(b->y()) - r0) * dc);
        if (along <= 0) continue;
        const double cost = along + 2.0 * across;
        // On equal cost the block earlier in the list stays.
        if (cost < bestCost) bestCost = cost, best = b;
    }
    if (best) focusBlock(best);
}

void GameScene::keySlide(int dc, int dr) {
    Block* b = focusedBlock();
    if (!b || !main().isGaming) return;
    LevelManager& m = lm();
    // The first press opens the run and keeps the drag state of the starting cell. endKeyRun()
    // measures the whole run from it, however many presses follow.
    if (!keyRun_) {
        if (!acceptsPress()) return;
        const PressState press = pressState();
        if (!isPressAccepted(b->id, press)) return;
        keyColumn_ = columnAt(b->x());
        keyRow_ = rowAt(b->y());
        keyDrag_ = ::dragMe(m.levelInfoArray, b->id, cellX(keyColumn_), cellY(keyRow_));
        keyGuide_.reset();
        // The guide's mark from before the run goes into the history, so that an undo can put the
        // guide back there.
        if (answer_ && answer_->isOn()) keyGuide_ = answer_->guide().mark();
        keyRun_ = true;
        // No drag while the keys move a block.
        mouseDownAvailable = false;
    }
    // Each press restarts the pause, even one that finds the way blocked, so the run closes only
    // after a full pause without presses.
    if (keyRunTimer_) rt::clearTimeout(keyRunTimer_);
    keyRunTimer_ = after(KEY_RUN_PAUSE_MS, [this] {
        keyRunTimer_ = 0;
        endKeyRun();
    });
    // The range is read anew from the run's own cell and not from the picture, which may still be
    // sliding after the last press.
    const DragState here = ::dragMe(m.levelInfoArray, b->id, cellX(keyColumn_), cellY(keyRow_));
    const int free = dc < 0 ? here.range.left : dc > 0 ? here.range.right : dr < 0 ? here.range.up : here.range.down;
    if (free < 1) return;
    keyColumn_ += dc;
    keyRow_ += dr;
    // The board changes at once while the picture follows by tween, so a quick next press already
    // works on the new cell.
    const bool out = ::updateLevelInfo(m.levelInfoArray, here, keyColumn_, keyRow_);
    rt::Tween::to(*b, DROP_SLIDE_MS, {{rt::TweenProp::X, cellX(keyColumn_)}, {rt::TweenProp::Y, cellY(keyRow_)}});
    updateMovesToGo();
    if (!out) return;
    // The run is closed before the stage is cleared, so that its move is already in the history
    // and the counter.
    endKeyRun();
    m.setSo_levelFinish(selectedLevel());
    for (Block* t : blocks())
        if (t->isTarget()) {
            stageClear(*t);
            break;
        }
}

// Does nothing without an open run, so callers need not check first. takeBack() calls it before
// acceptsUndo(), which refuses while mouseDownAvailable is still false.
void GameScene::endKeyRun() {
    if (!keyRun_) return;
    keyRun_ = false;
    if (keyRunTimer_) rt::clearTimeout(keyRunTimer_);
    keyRunTimer_ = 0;
    mouseDownAvailable = true;
    Block* b = focusedBlock();
    if (!b) return;
    // The block stands on its cell from now on, as a settled drop does.
    rt::Tween::killTweensOf(*b);
    b->setPosition(cellX(keyColumn_), cellY(keyRow_));
    Drop drop = ::dropAnimation(keyDrag_, cellX(keyColumn_), cellY(keyRow_));
    for (const MoveRecord& move : drop.moves) {
        history_.push_back({move, keyGuide_});
        // The oldest entry goes first once the history is full, so undoToStart() reaches back
        // MAX_HISTORY entries at most.
        if (history_.size() > std::size_t(MAX_HISTORY)) history_.erase(history_.begin());
        lm().setActObj(move);
    }
    // The counter goes up once for the run, and not at all when the drop yields no move.
    if (!drop.moves.empty()) {
        movementNum = addMovement(movementNum);
        setMovementLabel();
        Effect::moved();
        showUndoButton();
    }
}

// Drops an open run without settling the block or recording a move, unlike endKeyRun(). The zeroed
// ids keep a second call from removing anything twice.
void GameScene::stopKeys() {
    if (keyListener_) rt::AppLife::instance().removeEventListener(keyListener_);
    keyListener_ = 0;
    keyRun_ = false;
    if (keyRunTimer_) rt::clearTimeout(keyRunTimer_);
    keyRunTimer_ = 0;
}
