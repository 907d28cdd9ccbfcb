// Moves left to the exit from the board's position, and the stored solution as the cells
// its blocks move to.
#include <gtest/gtest.h>

#include "core/Shortest.h"

namespace {

// The horizontal 11 has to go left before the 41 can go up and let the target out.
const std::vector<std::string> kRows = {
    "0,0,0,11,11,0", "0,0,0,0,41,0", "70,70,0,0,41,0", "0,0,0,0,51,0", "0,0,0,0,51,0", "0,0,0,0,51,0",
};
const std::string kAnswer = "11l141u1";
constexpr int kMinMoves = 3;

KindGrid gridOf(const std::vector<std::string>& rows) { return setLevelInfo(rows).levelInfoArray; }

// The rows after some moves, as the board rewrites its grid.
KindGrid after(const std::vector<ReplayStep>& steps, std::size_t n) {
    KindGrid g = gridOf(kRows);
    LevelInfo start = setLevelInfo(kRows);
    for (std::size_t i = 0; i < n; ++i) {
        const ReplayStep& s = steps[i];
        const int kind = kindOfId(s.blockId);
        // Clear the block's old cells by its id, then write it at its new corner.
        for (int r = 0; r < gameHeightUnit; ++r)
            for (int c = 0; c < gameWidthUnit; ++c)
                if (start.answerInfoArray[r][c] == s.blockId) {
                    g[r][c] = KIND_EMPTY;
                    start.answerInfoArray[r][c] = "0";
                }
        for (int k = 0; k < blockLength(kind); ++k) {
            const int r = s.row + (isVerticalBlock(kind) ? k : 0), c = s.column + (isHorizontalBlock(kind) ? k : 0);
            g[r][c] = kind;
            start.answerInfoArray[r][c] = s.blockId;
        }
    }
    return g;
}

TEST(Shortest, ReplayPlaysTheStoredMovesThenTakesTheTargetOut) {
    const std::vector<ReplayStep> steps = shortestReplay(kRows, kAnswer, kMinMoves);
    EXPECT_EQ(steps, (std::vector<ReplayStep>{{"11", 2, 0}, {"41", 4, 0}, {"70", 4, 2}}));
    // Characters beyond the stored moves are ignored, as the guide ignores them.
    EXPECT_EQ(shortestReplay(kRows, kAnswer + "70r4", kMinMoves), steps);
}

TEST(Shortest, ReplayOfAnAnswerThatDoesNotPlayIsEmpty) {
    struct Case {
        const char* why;
        std::string answer;
        int minMoves;
    };
    const Case cases[] = {
        {"a block that is not on the board", "12l141u1", kMinMoves},
        {"a slide over another block", "11r141u1", kMinMoves},
        {"against the block's axis", "11u141u1", kMinMoves},
        {"too short an answer", "11l1", kMinMoves},
        {"the target still blocked at the end", "11l1", 2},
        {"no moves at all", kAnswer, 0},
    };
    for (const Case& c : cases) EXPECT_TRUE(shortestReplay(kRows, c.answer, c.minMoves).empty()) << c.why;
    EXPECT_TRUE(shortestReplay({"0,0"}, kAnswer, kMinMoves).empty()) << "no puzzle";
}

TEST(Shortest, MovesToGoCountDownAlongTheShortestSolution) {
    MovesToGo togo;
    ASSERT_TRUE(togo.load(kRows));
    const std::vector<ReplayStep> steps = shortestReplay(kRows, kAnswer, kMinMoves);
    ASSERT_EQ(steps.size(), std::size_t(kMinMoves));
    for (std::size_t n = 0; n <= steps.size(); ++n) EXPECT_EQ(togo.fromGrid(after(steps, n)), kMinMoves - int(n)) << n;

    // A detour: the 11 on to the far left still leaves two moves; back to the right, three again.
    KindGrid g =
        gridOf({"11,11,0,0,0,0", "0,0,0,0,41,0", "70,70,0,0,41,0", "0,0,0,0,51,0", "0,0,0,0,51,0", "0,0,0,0,51,0"});
    EXPECT_EQ(togo.fromGrid(g), 2);
    g = gridOf({"0,0,0,0,11,11", "0,0,0,0,41,0", "70,70,0,0,41,0", "0,0,0,0,51,0", "0,0,0,0,51,0", "0,0,0,0,51,0"});
    EXPECT_EQ(togo.fromGrid(g), 3);
}

TEST(Shortest, MovesToGoKnowsOnlyPositionsOfItsPuzzle) {
    MovesToGo togo;
    EXPECT_EQ(togo.fromGrid(gridOf(kRows)), -1) << "nothing loaded";
    EXPECT_FALSE(togo.load({"0,0,0"}));
    ASSERT_TRUE(togo.load(kRows));
    // One block more, one block fewer, a block off its line.
    KindGrid extra = gridOf(kRows);
    extra[5][0] = extra[5][1] = KIND_H2;
    KindGrid fewer = gridOf(kRows);
    fewer[0][3] = fewer[0][4] = KIND_EMPTY;
    KindGrid moved = gridOf(kRows);
    moved[0][3] = moved[0][4] = KIND_EMPTY;
    moved[1][0] = moved[1][1] = KIND_H2;
    for (const KindGrid* g : {&extra, &fewer, &moved}) EXPECT_EQ(togo.fromGrid(*g), -1);
    // A grid whose block is cut short.
    KindGrid cut = gridOf(kRows);
    cut[0][4] = KIND_EMPTY;
    EXPECT_EQ(togo.fromGrid(cut), -1);
}

}  // namespace
