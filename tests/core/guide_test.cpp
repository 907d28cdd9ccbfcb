/*
 * Plays the step-by-step guide against a fake board, frame by frame and without drawing. The guide
 * is opened with an answer text and a block finder, waits out the settle frames, then points at
 * one step at a time. A move goes in through onBlockAction, and once it completes a step the next
 * onFrame call puts up the following arrow. When the stored steps are used up, the arrow points
 * the target towards the exit. The finder reads the board live, so the board must outlive its use
 * by the guide and is changed before the guide hears of a move.
 */
#include "core/Guide.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Blocks by id with their corners; moves shift them by whole cells.
struct FakeBoard {
    std::map<std::string, GuidePosition> blocks;

    // The returned function keeps a pointer to this board, not a copy of its blocks, so later
    // moves show through it. An unknown id gives an empty optional.
    FindBlock finder() {
        return [this](const std::string& id) -> std::optional<GuidePosition> {
            auto it = blocks.find(id);
            if (it == blocks.end()) return std::nullopt;
            return it->second;
        };
    }
    // Moves a block and returns the board's move record.
    MoveRecord move(const std::string& id, int dc, int dr) {
        // The old cell is read before the shift because the record needs both ends: 41 moved down
        // 2 from row 1 gives distance 2, from 1 to 3. One of dc and dr should be zero, as a record
        // names one axis. Nothing checks that the way is free.
        GuidePosition& p = blocks.at(id);
        int c0 = nearestColumn(p.x), r0 = nearestRow(p.y);
        p.x += blockWidth * dc;
        p.y += blockHeight * dr;
        if (dc != 0) return {id, "move", "x", dc, c0, c0 + dc};
        return {id, "move", "y", dr, r0, r0 + dr};
    }
};

// Starts the guide and runs the settle pause; returns the guided block of the first step.
std::optional<std::string> start(Guide& g, FakeBoard& board, const std::string& answer, int minMoves) {
    g.openStepByStepMode(answer, minMoves, board.finder());
    g.doStepByStepMode();
    for (int frame = 1; frame <= GUIDE_SETTLE_FRAMES; ++frame) EXPECT_FALSE(g.onFrame().beginStepByStep) << frame;
    EXPECT_TRUE(g.onFrame().beginStepByStep);  // the eleventh frame
    // The step number is still -1 on this frame; the following onFrame call sets up step 0 and
    // returns its block.
    EXPECT_EQ(g.demoObj().ans, -1);
    return g.onFrame().guidedBlock;
}

FakeBoard standardBoard() {
    FakeBoard b;
    b.blocks["70"] = {cellX(0), cellY(2)};
    b.blocks["41"] = {cellX(3), cellY(1)};
    b.blocks["21"] = {cellX(0), cellY(0)};
    return b;
}

TEST(Guide, StepListFromTheAnswerText) {
    // A record is four characters: two for the id, one for the direction, one for the distance.
    // One record fewer than minMoves is read, since the target's run to the exit is not stored; a
    // minimum of 3 gives two.
    EXPECT_EQ(createAnsPair("41d321r3", 3), (std::vector<AnsPair>{{"41", "d", 3}, {"21", "r", 3}}));
    EXPECT_EQ(createAnsPair("41d321r3ffff", 2), (std::vector<AnsPair>{{"41", "d", 3}}));  // rest ignored
    EXPECT_TRUE(createAnsPair("41d3", 1).empty());
    EXPECT_TRUE(createAnsPair("", 0).empty());
    // Too short a text leaves empty and partial fields.
    EXPECT_EQ(createAnsPair("41d321", 4), (std::vector<AnsPair>{{"41", "d", 3}, {"21", "", 0}, {"", "", 0}}));
    // A distance that is not a digit counts as 0, and the record is kept.
    EXPECT_EQ(createAnsPair("41dx", 2), (std::vector<AnsPair>{{"41", "d", 0}}));
    EXPECT_LE(createAnsPair("41d3", 1 << 30).size(), 3u);  // a damaged count allocates nothing huge
}

TEST(Guide, NoStoredStepsPointsAtTheExitAtOnce) {
    FakeBoard board = standardBoard();
    Guide g;
    // A minimum of 1 leaves no steps to read, so the first arrow is already the one for the
    // target. Moves in this phase are not judged.
    EXPECT_EQ(start(g, board, "", 1), "70");
    EXPECT_EQ(g.phase(), Guide::Phase::Final);
    EXPECT_EQ(g.demoObj().icon, "r");
    EXPECT_EQ(g.onBlockAction(board.move("70", 4, 0)), Guide::Judgement::Ignored);
}

TEST(Guide, ShortMovesKeepTheArrowAndTheEndIsAbsolute) {
    FakeBoard board = standardBoard();
    Guide g;
    EXPECT_EQ(start(g, board, "41d321r3", 3), "41");
    EXPECT_EQ(g.demoObj().icon, "d");
    // The end is the starting row plus the distance, 1 + 3 = 4, and short moves do not shift it.
    // After a move of 1 the block needs two more cells, not three.
    EXPECT_EQ(g.expectedEnd(), 4);

    EXPECT_EQ(g.onBlockAction(board.move("41", 0, 1)), Guide::Judgement::Repointed);
    EXPECT_EQ(g.demoObj().icon, "d");
    EXPECT_EQ(g.onBlockAction(board.move("41", 0, 2)), Guide::Judgement::StepDone);
    EXPECT_EQ(g.currentAns(), 1);
    EXPECT_EQ(g.demoObj().icon, "");  // taken off until the next frame
    EXPECT_EQ(g.onFrame().guidedBlock, "21");
    EXPECT_EQ(g.demoObj().icon, "r");
}

TEST(Guide, OvershootTurnsTheArrowBack) {
    struct Case {
        const char* answer;
        std::string block;
        int dc, dr;
        const char* turned;
    };
    // The arrow follows from where the end lies relative to the block now. For 41d2 the end is row
    // 3; a move of 3 lands on row 4, so the arrow turns to u.
    const Case cases[] = {
        {"41u1", "41", 0, 2, "u"},  // asked up 1 (to row 0), moved down 2
        {"41d2", "41", 0, 3, "u"},  // too far down
        {"21r2", "21", 3, 0, "l"},  // too far right
        {"21r3", "21", 1, 0, "r"},  // short: keeps pointing right
    };
    for (const Case& c : cases) {
        FakeBoard board = standardBoard();
        Guide g;
        start(g, board, c.answer, 2);
        EXPECT_EQ(g.onBlockAction(board.move(c.block, c.dc, c.dr)), Guide::Judgement::Repointed) << c.answer;
        EXPECT_EQ(g.demoObj().icon, c.turned) << c.answer;
        EXPECT_EQ(g.demoObj().x0, c.block == "41" ? 3 : 0) << "x0 is kept";
    }

    FakeBoard board = standardBoard();
    Guide g;
    start(g, board, "41d2", 2);
    g.onBlockAction(board.move("41", 0, 3));
    // One cell back from row 4 reaches the end at row 3, so a correction completes the step just
    // as a direct move does.
    EXPECT_EQ(g.onBlockAction(board.move("41", 0, -1)), Guide::Judgement::StepDone);
    g.onFrame();
    EXPECT_EQ(g.phase(), Guide::Phase::Final);
    EXPECT_EQ(g.demoObj().block, "70");
}

TEST(Guide, OtherMovesAreIgnored) {
    FakeBoard board = standardBoard();
    Guide g;
    start(g, board, "41d3", 2);
    EXPECT_EQ(g.onBlockAction(board.move("70", 1, 0)), Guide::Judgement::Ignored);  // the target, not guided
    // This move ends on row 4, exactly where the step wants it; the changed act alone keeps it
    // from counting.
    MoveRecord notMove = board.move("41", 0, 3);
    notMove.act = "rotate";
    EXPECT_EQ(g.onBlockAction(notMove), Guide::Judgement::Ignored);
    EXPECT_EQ(g.currentAns(), 0);

    g.closeStepByStepMode();
    EXPECT_EQ(g.onBlockAction(board.move("41", 0, -3)), Guide::Judgement::Ignored);
    EXPECT_EQ(g.demoObj().icon, "");  // the arrow leaves with the guide
    EXPECT_FALSE(g.onFrame().guidedBlock);
}

TEST(Guide, StepOnAMissingBlockShowsNoArrowAndStays) {
    FakeBoard board = standardBoard();
    Guide g;
    // The finder knows no block 99, so the guide shows nothing, and it does not skip ahead to the
    // playable 41d3 behind it.
    EXPECT_FALSE(start(g, board, "99d141d3", 3));
    EXPECT_EQ(g.demoObj().icon, "");
    EXPECT_EQ(g.onBlockAction(board.move("41", 0, 3)), Guide::Judgement::Ignored);
    for (int i = 0; i < 5; ++i) g.onFrame();
    EXPECT_EQ(g.currentAns(), 0);
    EXPECT_EQ(g.phase(), Guide::Phase::Guiding);
}

TEST(Guide, ArrowIsPlacedFromWhereBlocksSettled) {
    FakeBoard board = standardBoard();
    board.blocks["41"] = {cellX(3), cellY(3)};  // away from its start when the guide begins
    Guide g;
    g.openStepByStepMode("41d3", 2, board.finder());
    g.doStepByStepMode();
    // Row 3, read at opening, would put the end at 6, off the board. Read after the pause, the
    // position rounds to row 1 and the end is 4.
    board.blocks["41"] = {cellX(3), cellY(1) + 0.4};  // slid back by the restart
    for (int frame = 0; frame <= GUIDE_SETTLE_FRAMES; ++frame) g.onFrame();
    g.onFrame();
    EXPECT_EQ(g.demoObj().y0, 1);
    EXPECT_EQ(g.expectedEnd(), 4);
}

TEST(Guide, RestartBeginsAtStepZero) {
    FakeBoard board = standardBoard();
    Guide g;
    start(g, board, "41d321r3", 3);
    g.onBlockAction(board.move("41", 0, 3));
    g.onFrame();
    ASSERT_EQ(g.currentAns(), 1);

    g.closeStepByStepMode();  // replay leaves the guide first
    // The blocks must be back at their start too, because the end of a step is worked out from
    // where its block stands.
    board = standardBoard();
    EXPECT_EQ(start(g, board, "41d321r3", 3), "41");
    EXPECT_EQ(g.currentAns(), 0);
    EXPECT_EQ(g.demoObj().ans, 0);
}

TEST(Guide, PulseDoublesOnOddTicks) {
    FakeBoard board = standardBoard();
    Guide g;
    // This tick must not be counted, or the first tick after the start would be an even one and
    // give 1.0.
    EXPECT_EQ(g.onStepByStepTimer(), 1.0);  // not running
    start(g, board, "41d3", 2);
    EXPECT_EQ(g.arrowScale(), 1.0);
    EXPECT_EQ(g.onStepByStepTimer(), 2.0);
    EXPECT_EQ(g.onStepByStepTimer(), 1.0);
    EXPECT_EQ(g.onStepByStepTimer(), 2.0);
    // Closing follows a doubled tick, so the count and the size both have to be reset here.
    g.closeStepByStepMode();
    EXPECT_EQ(g.pulseCount(), 0);
    EXPECT_EQ(g.arrowScale(), 1.0);
}

}  // namespace
