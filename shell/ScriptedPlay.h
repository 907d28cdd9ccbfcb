// Plays puzzles on the game scene as a finger would, on the virtual clock: the scene is
// entered, every stored move of the puzzle's solution becomes a drag of its block by its
// distance, then the target is dragged to the exit. Used by --replay-all, the tests and
// the play benchmark.
#pragma once

#include <functional>
#include <string>

class Block;
class GameScene;
class MainController;
namespace rt {
class Stage;
}

class ScriptedPlay {
public:
    struct Result {
        bool cleared = false;
        int moves = 0;      // the move counter when the puzzle ended
        int expected = 0;   // the puzzle's minimum move count
        std::string error;  // why the play stopped, empty when it cleared
        bool ok() const { return cleared && moves == expected && error.empty(); }
    };

    ScriptedPlay(MainController& main, rt::Stage& stage) : main_(main), stage_(stage) {}

    // Enters the game scene on puzzle levelId and plays it through to the clear.
    Result play(int levelId);
    // Plays the puzzle on the scene already on show (its board laid out or about to be).
    Result playOnScene(GameScene& game, int levelId);

    // Drags a block by whole cells (dc, dr) with the pointer: press on it, move over a
    // frame, release, then waits for it to settle. False when the board was not ready.
    bool dragBy(GameScene& game, Block& block, int dc, int dr);
    // Advances the clock a frame at a time until ready() or maxMs have passed.
    bool waitUntil(const std::function<bool()>& ready, double maxMs);

private:
    MainController& main_;
    rt::Stage& stage_;
};
