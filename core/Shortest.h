// The shortest way out of a puzzle: how many moves are left from the position on the board
// (from a distance table of the puzzle's connected set, built once per puzzle), and the
// stored shortest solution as the cells its blocks move to, for showing it move by move.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/Board.h"
#include "core/Grid.h"
#include "core/Solver.h"

class MovesToGo {
public:
    // Sets larger than this are not tabled (the shipped puzzles stay far below it).
    static constexpr std::size_t kMaxPositions = 4'000'000;

    // Tables the connected set of the puzzle given by its six row texts. False (and every
    // later question unanswered) when the rows are no puzzle, the set is too large or no
    // position of it is solved.
    bool load(const std::vector<std::string>& rows);
    bool loaded() const { return loaded_; }
    // Positions in the table.
    std::size_t size() const { return loaded_ ? set_.positions().size() : 0; }

    // Moves left until the puzzle is cleared from the live grid, the final slide of the
    // target included; 0 once it is cleared, -1 when the grid is no position of the puzzle.
    int fromGrid(const KindGrid& grid) const;

private:
    Board board_;
    ConnectedSet set_;
    bool loaded_ = false;
};

// One move of a replay: the block (by its id on the board) and the cell of its top-left
// corner after the move.
struct ReplayStep {
    std::string blockId;
    int column = 0;
    int row = 0;
    bool operator==(const ReplayStep&) const = default;
};

// The stored solution of a puzzle (minMoves - 1 records of four characters) played from its
// starting rows, then the target's slide to the exit: minMoves steps. Empty when a record
// does not play on the board or the target's way out is blocked at the end.
std::vector<ReplayStep> shortestReplay(const std::vector<std::string>& rows, const std::string& answer, int minMoves);
