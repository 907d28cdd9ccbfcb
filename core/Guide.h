// The solution player's logic without pictures: the step list from the stored answer,
// the settle pause, which block carries which arrow, judging the player's moves
// against each step's absolute expected end, and the pulse of the arrow.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Grid.h"

// One stored move: block id, direction "u", "d", "l" or "r", distance in cells.
// Fields a short answer text does not reach stay empty (and match no block).
struct AnsPair {
    std::string blockId;
    std::string direction;
    int distance = 0;
    bool operator==(const AnsPair&) const = default;
};

// The stored answer holds minMoves - 1 records of 4 characters; characters beyond them
// are ignored.
std::vector<AnsPair> createAnsPair(const std::string& answer, int minMoves);

// "rdata/img/up.png" for "u" and so on; empty for anything else.
std::string arrowImagePath(const std::string& direction);

// A block's corner on the board, as the guide reads it.
struct GuidePosition {
    double x = 0, y = 0;
};
// Finds the first block (in board order) with this id; nothing when there is none.
using FindBlock = std::function<std::optional<GuidePosition>(const std::string& id)>;

// Frames of the settle pause: guiding begins on the frame the count exceeds this.
constexpr int GUIDE_SETTLE_FRAMES = 10;
constexpr double GUIDE_PULSE_MS = 500;
constexpr const char* FINAL_STEP_BLOCK = "70";

class Guide {
public:
    enum class Phase { Idle, Settling, Guiding, Final };

    // The step on display.
    struct DemoObj {
        int ans = -1;           // index of the step shown; -1 before the first
        std::string block_id;   // "70" for the final step
        std::string direction;  // "r" for the final step
        int distance = 0;
        std::string block;   // id of the block carrying the arrow; empty for none
        std::string icon;    // direction of the arrow attached; empty for none
        int x0 = 0, y0 = 0;  // the block's cell when the arrow was attached
    };

    // What the owner does after a frame.
    struct FrameResult {
        bool beginStepByStep = false;            // set gameOptions_bStepByStep to true
        std::optional<std::string> guidedBlock;  // set gameOptions_block to this block
    };

    enum class Judgement { Ignored, StepDone, Repointed };

    // The guide's place before a move, so that taking the move back puts the guide back:
    // the step, and the arrow with the cell its step is measured from.
    struct Mark {
        Phase phase = Phase::Idle;
        int currentAns = 0;
        DemoObj demoObj;
    };

    // Binds the guide to a puzzle: builds the step list, back to step 0.
    void openStepByStepMode(const std::string& answer, int minMoves, FindBlock findBlock);
    // Starts the guide: settle pause, pulse started, no arrow. The owner then slides the
    // blocks back and restarts the puzzle, and listens for moves and the guide's end.
    void doStepByStepMode();
    // One display frame: counts the settle pause, then shows the current step.
    FrameResult onFrame();
    // A move record of the board ("BlockAction").
    Judgement onBlockAction(const MoveRecord& record);
    // The 500 ms pulse; returns the arrow's scale (2 on odd ticks, 1 on even ones).
    double onStepByStepTimer();
    // The guide is left ("ExitStepByStep"): nothing more is judged and the arrow is
    // taken off its block.
    void closeStepByStepMode();
    // Where the guide stands now; back there after a move is taken back. A mark taken
    // while the guide was off, or when the guide is off now, changes nothing (false).
    Mark mark() const;
    bool restore(const Mark& mark);

    Phase phase() const { return phase_; }
    // True from doStepByStepMode until closeStepByStepMode: moves are judged, the pulse runs.
    bool isOn() const { return phase_ != Phase::Idle; }
    int currentAns() const { return currentAns_; }
    int refreshCount() const { return refreshCount_; }
    int stepCount() const { return static_cast<int>(ansPairArray_.size()); }
    const std::vector<AnsPair>& ansPairArray() const { return ansPairArray_; }
    const DemoObj& demoObj() const { return demoObj_; }
    double arrowScale() const { return pulseCount_ % 2 == 1 ? 2.0 : 1.0; }
    int pulseCount() const { return pulseCount_; }
    // The absolute column or row that completes the step on display, if it has one.
    std::optional<int> expectedEnd() const;

private:
    void playStep(FrameResult& result);

    Phase phase_ = Phase::Idle;
    std::vector<AnsPair> ansPairArray_;
    FindBlock findBlock_;
    int currentAns_ = 0;
    int refreshCount_ = 0;
    int pulseCount_ = 0;
    DemoObj demoObj_;
};
