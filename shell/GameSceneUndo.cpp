// The game scene's undo: the moves the player made, taken back one at a time by a tap on
// the undo button or all at once by holding it. Each undo is one step of the counter: one
// more move in challenge mode (so the score never gains by it), one move less in relax
// mode. The guide goes back to where it stood before the moves taken back.
#include <algorithm>

#include "core/LevelManager.h"
#include "runtime/Log.h"
#include "runtime/Tween.h"
#include "shell/Answer.h"
#include "shell/Block.h"
#include "shell/base/Effect.h"
#include "shell/GameScene.h"
#include "shell/MainController.h"

namespace {
LevelManager& lm() { return LevelManager::instance(); }
const char* const kUndoButton = "undoBtn";
}  // namespace

bool GameScene::acceptsUndo() const {
    if (history_.empty() || !main().isGaming || !boardReady_ || cleared_ || isRemoveButton) return false;
    if (!mouseDownAvailable || dragging_ || tutorialTimer_) return false;
    return !(answer_ && answer_->guide().phase() == Guide::Phase::Settling);
}

bool GameScene::undo() { return takeBack(1); }

bool GameScene::undoToStart() {
    endKeyRun();  // a run of key presses is a move to take back too
    return takeBack(history_.size());
}

bool GameScene::takeBack(std::size_t count) {
    endKeyRun();
    if (count == 0 || !acceptsUndo()) return false;
    main().playClick();
    LevelManager& m = lm();
    std::optional<Guide::Mark> guideBefore;
    // Each block's cell as the moves are taken back; the pictures slide there at the end.
    std::vector<std::pair<Block*, std::pair<int, int>>> cells;
    auto cellOf = [&](Block* b) -> std::pair<int, int>& {
        for (auto& [block, cell] : cells)
            if (block == b) return cell;
        return cells.emplace_back(b, std::make_pair(columnAt(b->x()), rowAt(b->y()))).second;
    };
    std::size_t undone = 0;
    for (; undone < count && !history_.empty(); ++undone) {
        UndoEntry entry = std::move(history_.back());
        history_.pop_back();
        Block* b = findBlock(entry.move.block);
        std::pair<int, int>* cell = b ? &cellOf(b) : nullptr;
        if (!cell || !::takeBack(m.levelInfoArray, entry.move, cell->first, cell->second)) {
            // The board and its history disagree: nothing before this move can be taken back.
            rt::log::warn("undo: move of " + entry.move.block + " does not fit the board");
            history_.clear();
            break;
        }
        (entry.move.direction == "x" ? cell->first : cell->second) = entry.move.begin;
        if (entry.guide) guideBefore = entry.guide;
    }
    for (auto& [b, cell] : cells)
        rt::Tween::to(*b, UNDO_SLIDE_MS,
                      {{rt::TweenProp::X, cellX(cell.first)}, {rt::TweenProp::Y, cellY(cell.second)}});
    if (undone == 0) {
        showUndoButton();
        return false;
    }
    if (LevelManager::levelMode() == LevelManager::LEVEL_MODE_CHALLENGE) movementNum = addMovement(movementNum);
    else movementNum = std::max(0, movementNum - static_cast<int>(undone));
    setMovementLabel();
    Effect::moved();
    // No press until the blocks are back on their cells.
    mouseDownAvailable = false;
    after(UNDO_SLIDE_MS, [this] {
        if (!dragObject()) mouseDownAvailable = true;
    });
    if (guideBefore && answer_) answer_->restore(*guideBefore);
    updateMovesToGo();
    showUndoButton();
    rt::log::record("undo", {{"level", selectedLevel()}, {"undone", static_cast<int>(undone)}, {"moves", movementNum}});
    return true;
}

void GameScene::showUndoButton() {
    if (rt::DisplayObject* button = control(kUndoButton))
        button->setAlpha(!isRemoveButton && !history_.empty() && main().isGaming ? 1 : BUTTON_OFF_ALPHA);
}

// A press starts the hold; a click before it ends takes one move back, the hold all of them.
void GameScene::onUndoPress() {
    endUndoLongPress();
    endKeyRun();
    undoLongPressed_ = false;
    if (!acceptsUndo()) return;
    undoLongPress_ = after(UNDO_LONG_PRESS_MS, [this] {
        undoLongPress_ = 0;
        undoLongPressed_ = true;
        undoToStart();
    });
}

void GameScene::onUndoClick() {
    endUndoLongPress();
    if (undoLongPressed_) {
        undoLongPressed_ = false;
        return;
    }
    undo();
}

void GameScene::endUndoLongPress() {
    if (undoLongPress_) rt::clearTimeout(undoLongPress_);
    undoLongPress_ = 0;
}
