/*
 * Replays a puzzle's stored solution through real pointer events and reports whether the board
 * ended cleared, with the move count beside the expected one. play() opens the game scene and
 * hands it to playOnScene(), which turns the stored answer into steps and passes each to dragBy().
 * Waiting is done by waitUntil(), which drives the loop itself, so the game advances while the
 * script waits. The first failure ends the run and its text goes into the result.
 */
#include "shell/ScriptedPlay.h"

#include "core/Guide.h"
#include "core/LevelManager.h"
#include "runtime/Loop.h"
#include "runtime/Stage.h"
#include "shell/Block.h"
#include "shell/GameScene.h"
#include "shell/MainController.h"

namespace {

// Long enough for the set-up, the tutorial's start and the ready time.
constexpr double kReadyWaitMs = 6000;
constexpr double kSettleWaitMs = 2000;

}  // namespace

// The condition is tested before the deadline, so one that already holds costs no frame, and a
// maxMs of 0 still asks once.
bool ScriptedPlay::waitUntil(const std::function<bool()>& ready, double maxMs) {
    rt::Loop& loop = rt::Loop::instance();
    const double end = loop.now() + maxMs;
    while (!ready()) {
        if (loop.now() >= end) return false;
        loop.advanceFrames(1);
    }
    return true;
}

bool ScriptedPlay::dragBy(GameScene& game, Block& block, int dc, int dr) {
    if (!waitUntil([&] { return game.acceptsPress(); }, kReadyWaitMs)) return false;
    // Presses the middle of the block's picture, converted to stage coordinates because the
    // pointer calls take those.
    const rt::Point from =
        block.localToGlobal({Block::pictureWidth(block.blockKind()) / 2, Block::pictureHeight(block.blockKind()) / 2});
    // Whole cells become distances here: dc = 2, dr = 0 ends two block widths to the right at the
    // same height.
    const rt::Point to{from.x + blockWidth * dc, from.y + blockHeight * dr};
    stage_.pointerDown(from.x, from.y);
    // The drag goes halfway, lets a frame run, then goes the rest, so the scene sees a moving
    // pointer and not a single jump.
    stage_.pointerMove((from.x + to.x) / 2, (from.y + to.y) / 2);
    rt::Loop::instance().advanceFrames(1);
    stage_.pointerMove(to.x, to.y);
    stage_.pointerUp(to.x, to.y);
    return waitUntil([&] { return game.mouseDownAvailable; }, kSettleWaitMs);
}

ScriptedPlay::Result ScriptedPlay::play(int levelId) {
    main_.selectedLevel = levelId;
    // The same flag and selected level that the selection scene's startGame() sets before it
    // enters the game.
    LevelManager::instance().bWaitFLogBegin = true;
    main_.toScene(SceneId::Game);
    GameScene* game = main_.gameScene();
    if (!game) {
        Result r;
        r.error = "the game scene did not open";
        return r;
    }
    return playOnScene(*game, levelId);
}

ScriptedPlay::Result ScriptedPlay::playOnScene(GameScene& game, int levelId) {
    const LevelManager& lm = LevelManager::instance();
    Result r;
    r.expected = lm.minMovesOf(levelId);
    std::weak_ptr<const void> alive = game.lifetime().token();
    // Expiry is tested first, so a scene destroyed during the wait ends it without being touched.
    if (!waitUntil([&] { return alive.expired() || game.acceptsPress(); }, kReadyWaitMs) || alive.expired()) {
        r.error = "the board never took a press";
        return r;
    }
    const std::vector<AnsPair> steps = createAnsPair(lm.answerOf(levelId), r.expected);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const AnsPair& step = steps[i];
        Block* block = game.findBlock(step.blockId);
        if (!block) {
            r.error = "step " + std::to_string(i) + ": no block " + step.blockId;
            break;
        }
        // Left and up are negative: direction "l" with distance 2 gives dc = -2 and dr = 0, "d"
        // with 1 gives dc = 0 and dr = 1.
        const int dc = step.direction == "l" ? -step.distance : step.direction == "r" ? step.distance : 0;
        const int dr = step.direction == "u" ? -step.distance : step.direction == "d" ? step.distance : 0;
        // The goal cell is worked out before the drag, because the block's own position changes
        // with it.
        const int column = columnAt(block->x()) + dc, row = rowAt(block->y()) + dr;
        if (!dragBy(game, *block, dc, dr) || alive.expired()) {
            r.error = "step " + std::to_string(i) + ": the board was not ready";
            break;
        }
        if (columnAt(block->x()) != column || rowAt(block->y()) != row) {
            r.error = "step " + std::to_string(i) + ": block " + step.blockId + " stopped short";
            break;
        }
    }
    if (r.error.empty()) {
        // The stored steps stop short of the exit, so the last drag is measured from where the
        // target stands now: from column 2 it goes EXIT_COLUMN - 3 cells to the right.
        Block* target = game.findBlock(FINAL_STEP_BLOCK);
        if (!target) {
            r.error = "no target block";
        } else if (!dragBy(game, *target, EXIT_COLUMN - 1 - columnAt(target->x()), 0)) {
            r.error = "the last move was not taken";
        }
    }
    // The counters belong to the scene and are read only while it still exists; otherwise the
    // result keeps 0 moves and not cleared.
    if (!alive.expired()) {
        r.moves = game.movementNum;
        r.cleared = game.cleared();
    }
    if (r.error.empty() && !r.cleared) r.error = "not cleared";
    return r;
}
