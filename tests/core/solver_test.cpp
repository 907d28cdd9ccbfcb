/*
 * Tests the puzzle solver and the board model it works on. Rows of cell codes are parsed into a
 * layout, which holds the block shapes, and a position, which holds their offsets; the solver
 * takes these two and returns a move count with a path. Paths are turned into text records and
 * played back from the start, so the solver and the move rules check each other. A second search,
 * run backward from the solved positions, gives distances to compare with on random boards. The
 * remaining tests cover refused rows, block numbering, move records and the form that ignores
 * block order.
 */
#include "core/Solver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Board.h"

namespace {

using Rows = std::vector<std::string>;

// A failed parse is reported with EXPECT, since ASSERT cannot be used in a function that returns a
// value; the test then goes on with whatever the board holds.
Board parsed(const Rows& rows) {
    Board b;
    std::string error;
    EXPECT_TRUE(Board::parse(rows, b, error)) << error;
    return b;
}

// Plays a solution as move records and checks that the last one brings the target out.
void expectLegalSolution(const Board& board, const std::vector<SlideMove>& path) {
    // Each accepted record moves p on, so a record is judged against the position left by the ones
    // before it. A failed ASSERT leaves only this helper, not the test that called it.
    Position p = board.start;
    for (const SlideMove& m : path) {
        const std::string rec = moveRecord(board, m);
        ASSERT_TRUE(applyMoveRecord(board, rec, p)) << rec;
    }
    EXPECT_TRUE(Layout::solved(p));
}

// The count is in slides, whatever their length: the target alone needs 1 move for its four cells.
// A board that is already solved has 0, and one without a solution has -1.
struct KnownCase {
    const char* name;
    Rows rows;
    int moves;
};

TEST(Solver, FindsKnownMinimumsAndShortestSolutions) {
    const KnownCase cases[] = {
        {"target alone",
         {"0,0,0,0,0,0", "0,0,0,0,0,0", "70,70,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0"},
         1},
        {"already out",
         {"0,0,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,70,70", "0,0,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0"},
         0},
        {"one blocker",
         {"0,0,0,0,0,0", "0,0,0,0,0,0", "70,70,0,40,0,0", "0,0,0,40,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0"},
         2},
        // The tall block must go all the way down, so the bar under it must leave first.
        {"chain of two",
         {"0,0,0,0,0,50", "0,0,0,0,0,50", "70,70,0,0,0,50", "0,0,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,10,10"},
         3},
        // 10 left, then 51 down past it, 41 out of the way, the target out.
        {"four moves",
         {"11,11,0,0,0,40", "0,0,0,0,0,40", "70,70,0,0,41,51", "0,0,0,0,41,51", "0,0,0,0,0,51", "0,0,0,0,10,10"},
         4},
        {"bar in the exit row",
         {"0,0,0,0,0,0", "0,0,0,0,0,0", "70,70,0,0,10,10", "0,0,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0"},
         -1},
        {"walled in",
         {"0,0,0,40,0,0", "0,0,0,40,0,0", "70,70,0,50,0,0", "0,0,0,50,0,0", "0,0,0,50,0,0", "20,20,20,21,21,21"},
         -1},
    };
    // One solver serves all the cases, so anything left over from one board would show in the next
    // result.
    Solver solver;
    for (const KnownCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Board board = parsed(c.rows);
        const Solver::Result r = solver.solve(board.layout, board.start);
        EXPECT_EQ(r.moves, c.moves);
        if (r.moves < 0) {
            // An unsolvable board has an empty path, and its size 0 must not be compared with -1
            // below.
            EXPECT_TRUE(r.path.empty());
            continue;
        }
        EXPECT_EQ(static_cast<int>(r.path.size()), r.moves);
        if (r.moves > 0) {
            // Only the target's place decides whether a position is solved, so a shortest path has
            // to end with block 0, the target. With 0 moves the path is empty and back() would not
            // be allowed.
            EXPECT_EQ(r.path.back().block, 0);
            expectLegalSolution(board, r.path);
        }
    }
}

// Deterministic random boards: the forward search from one position and the backward search
// from every solved position must agree on every position's distance.
TEST(Solver, AgreesWithBackwardSearchOnRandomBoards) {
    // The fixed seed gives the same boards on every run, so a failing trial number can be
    // reproduced. next(n) returns 0 to n - 1 and feeds its mixed value into the following call.
    std::uint64_t seed = 12345;
    auto next = [&](int n) {
        seed = mix64(seed + 0x9E3779B97F4A7C15ULL);
        return static_cast<int>(seed % static_cast<std::uint64_t>(n));
    };
    Solver solver;
    ConnectedSet set;
    int solvedBoards = 0;
    for (int trial = 0; trial < 60; ++trial) {
        // The default shape is the target, as block 0. Its offset goes straight into the position
        // and is 0 to 3, so no board starts solved: the target is out at offset 4.
        std::vector<BlockShape> shapes{BlockShape{}};
        Position p = static_cast<Position>(next(4));
        std::uint64_t occ = Layout(shapes).occupancy(p);
        // Between 6 and 13 blocks are aimed for, the target included. A crowded board may run
        // through its 200 tries and stay smaller.
        const int wanted = 6 + next(8);
        for (int tries = 0; tries < 200 && static_cast<int>(shapes.size()) < wanted; ++tries) {
            // These are the tens digits of the cell codes: 1 and 2 are horizontal bars of two and
            // three cells, 4 and 5 the vertical ones.
            const int kinds[] = {1, 2, 4, 5};
            BlockShape s{static_cast<std::uint8_t>(kinds[next(4)]), static_cast<std::uint8_t>(next(6))};
            // A horizontal bar to the right of the target in the exit row could never leave its
            // way, and too many boards would have no solution.
            if (s.horizontal() && s.line == kExitRow) continue;
            // The candidate is tried in a copy, because a Layout is needed to know its cells. The
            // real list, the occupied cells and the position change together, and only when those
            // cells are free.
            std::vector<BlockShape> more = shapes;
            more.push_back(s);
            const Layout l(more);
            const int b = static_cast<int>(shapes.size());
            const int off = next(s.maxOffset() + 1);
            if (l.cells(b, off) & occ) continue;
            occ |= l.cells(b, off);
            shapes = more;
            p = Layout::withOffset(p, b, off);
        }
        const Layout layout(shapes);
        ASSERT_TRUE(layout.fits(p));
        ASSERT_TRUE(set.explore(layout, p, 1 << 22));
        const int deepest = set.computeDistances();
        // Counts boards where some unsolved position can reach a solved one.
        if (deepest > 0) ++solvedBoards;
        // Sample positions spread over the set.
        const std::size_t n = set.positions().size();
        // The step keeps this to seven samples at most: 100 positions give a step of 15 and the
        // indices 0, 15, up to 90, while 5 positions are all taken.
        for (std::size_t i = 0; i < n; i += 1 + n / 7) {
            const Solver::Result r = solver.solve(layout, set.positions()[i]);
            // The two searches mark an unsolvable position differently, so kUnreached is turned
            // into the solver's -1 first.
            const int expected = set.distance(i) == ConnectedSet::kUnreached ? -1 : set.distance(i);
            ASSERT_EQ(r.moves, expected) << "trial " << trial << " position " << i;
            const std::vector<SlideMove> down = set.descend(i);
            if (expected >= 0) {
                EXPECT_EQ(static_cast<int>(down.size()), expected);
            }
        }
    }
    // Without this the comparison could pass on boards that are nearly all unsolvable, where both
    // sides merely agree on -1.
    EXPECT_GT(solvedBoards, 10);
}

TEST(Board, RejectsMalformedRows) {
    const Rows good = {"0,0,0,0,0,0", "0,0,0,0,0,0", "70,70,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0"};
    struct BadCase {
        const char* name;
        int row;
        const char* text;
        const char* reason;
    };
    const BadCase cases[] = {
        {"short row", 0, "0,0,0,0,0", "row 0 has 5 cells"},
        {"long row", 1, "0,0,0,0,0,0,0", "more than 6"},
        {"unknown kind", 0, "30,30,0,0,0,0", "not a cell code"},
        {"garbage", 4, "0,x,0,0,0,0", "not a cell code"},
        {"three-digit code", 4, "0,100,0,0,0,0", "not a cell code"},
        {"split block", 0, "10,0,10,0,0,0", "block 10 is not one horizontal run of 2"},
        {"block too long", 0, "10,10,10,0,0,0", "block 10"},
        {"second target", 0, "71,71,0,0,0,0", "second target"},
        {"target elsewhere", 2, "0,0,0,0,0,0", "no target"},
    };
    // Each case spoils one row of a fresh copy of the good board, and the message has to contain
    // the given reason, so a refusal on other grounds does not count.
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rows rows = good;
        rows[c.row] = c.text;
        Board b;
        std::string error;
        EXPECT_FALSE(Board::parse(rows, b, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // The target is well formed here but one row too low, which is a different error from having
    // no target.
    Rows moved = good;
    moved[2] = "0,0,0,0,0,0";
    moved[3] = "70,70,0,0,0,0";
    Board b;
    std::string error;
    EXPECT_FALSE(Board::parse(moved, b, error));
    EXPECT_NE(error.find("not in row 2"), std::string::npos) << error;
    EXPECT_FALSE(Board::parse(Rows(5, "0,0,0,0,0,0"), b, error));
}

TEST(Board, RowsRoundTripAndIdsFollowReadingOrder) {
    const Rows rows = {"50,11,11,0,40,0", "50,0,0,0,40,0", "50,70,70,0,0,0",
                       "0,0,0,20,20,20",  "41,0,0,0,0,0",  "41,10,10,0,0,0"};
    const Board b = parsed(rows);
    EXPECT_EQ(b.rows(), rows);
    EXPECT_EQ(b.codes[0], kTargetCode);

    // Parsing keeps the codes it read, while fromLayout hands out new ones in reading order: the
    // upper bar was 11 and becomes 10, the lower one the reverse.
    Board renamed;
    ASSERT_TRUE(Board::fromLayout(b.layout, b.start, renamed));
    EXPECT_EQ(renamed.rows(), (Rows{"50,10,10,0,40,0", "50,0,0,0,40,0", "50,70,70,0,0,0", "0,0,0,20,20,20",
                                    "41,0,0,0,0,0", "41,11,11,0,0,0"}));
}

TEST(Board, MoveRecordsAreCheckedAgainstTheBoard) {
    const Board b =
        parsed({"0,0,0,0,0,50", "0,0,0,0,0,50", "70,70,0,0,0,50", "0,0,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,10,10"});
    struct RecordCase {
        const char* record;
        bool legal;
    };
    // 70r3 takes the target to columns 3 and 4, just short of the 50 in column 5. 50d2 ends in
    // rows 2 to 4, and one more step would hit the 10 in row 5.
    const RecordCase cases[] = {
        {"10l4", true},  {"10l1", true},  {"70r3", true},  {"50d2", true},  {"50d3", false},  // runs into 10
        {"70r4", false},                                                                      // runs into 50
        {"10u1", false},                                                                      // against its axis
        {"10l5", false}, {"10r1", false}, {"50u1", false},                                    // off the board
        {"99l1", false}, {"10l", false},  {"10l0", false}, {"10lx", false},
    };
    for (const RecordCase& c : cases) {
        Position p = b.start;
        EXPECT_EQ(applyMoveRecord(b, c.record, p), c.legal) << c.record;
        if (!c.legal) {
            // A refused record must leave the position as it was.
            EXPECT_EQ(p, b.start);
        }
    }
    // A move is block, old offset, new offset. The record is only worded, not checked: 50d3 was
    // refused above. Block 2 going from 4 to 1 gives 10l3.
    EXPECT_EQ(moveRecord(b, {1, 0, 3}), "50d3");
    EXPECT_EQ(moveRecord(b, {2, 4, 1}), "10l3");
}

TEST(Board, CanonicalFormIgnoresBlockOrder) {
    const Board a =
        parsed({"10,10,0,11,11,0", "0,0,0,0,0,40", "70,70,0,0,0,40", "0,0,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0"});
    const Board b =
        parsed({"0,0,0,0,0,0", "0,0,0,0,0,40", "70,70,0,0,0,40", "0,0,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0"});
    // Same board with the blocks listed in another order.
    std::vector<BlockShape> shapes = {BlockShape{}, {1, 0}, {4, 5}, {1, 0}};
    // The same blocks as in board a, but the bar at offset 3 is listed before the one at offset 0.
    const Layout shuffled(shapes);
    Position p = 0;
    p = Layout::withOffset(p, 1, 3);
    p = Layout::withOffset(p, 2, 1);
    p = Layout::withOffset(p, 3, 0);
    const CanonicalBoard ca = canonicalize(a.layout, a.start);
    EXPECT_EQ(canonicalize(shuffled, p), ca);
    EXPECT_NE(canonicalize(b.layout, b.start).signature, ca.signature);

    // The layout rebuilt from the signature has the canonical block order, so only ca.position
    // fits it, not a.start. The kind grids can still be compared, as they do not depend on that
    // order.
    const Layout back = layoutOfSignature(ca.signature);
    ASSERT_EQ(back.blockCount(), 4);
    EXPECT_TRUE(back.fits(ca.position));
    EXPECT_EQ(back.kinds(ca.position), a.layout.kinds(a.start));
}

}  // namespace
