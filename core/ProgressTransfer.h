// The player's progress as one value, to carry to another device, and the merge of such a
// value into this device's progress so that nothing better is lost: the best move count of a
// puzzle keeps the best (with its score), stars paid and the furthest cleared puzzle keep the
// most, an unlock stays, and a saved game is taken only when this device has none.
#pragma once

#include "core/Progress.h"
#include "runtime/Value.h"

namespace progress_transfer {

// Merges `incoming` into `local`, entry by entry; arrays grow to the longer of the two.
void mergeRecords(ProgressRecords& local, const ProgressRecords& incoming);

// The progress of the game and level stores (the shared records when they are shared).
rt::Value snapshot();

// What a merge changed, for the player and the log.
struct MergeOutcome {
    int betterRecords = 0;  // puzzles whose best, stars paid or unlock improved
    int solved = 0;         // puzzles solved after the merge
    bool savedGameTaken = false;
};
// Merges a snapshot into the stores and the level manager's records. A value that is not a
// snapshot changes nothing (entries of the wrong type read as first-run values).
MergeOutcome merge(const rt::Value& snapshot);

}  // namespace progress_transfer
