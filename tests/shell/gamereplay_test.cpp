// Scripted plays of shipped puzzles through their stored solutions: each move a drag of its
// block by its distance, then the target to the exit. Every one clears with exactly the
// minimum move count. (--replay-all does the whole set.)
#include <gtest/gtest.h>

#include "tests/shell/GamePlay.h"

namespace {

using gameplay::GamePlay;

TEST(GameReplay, ASampleOfTheShippedSetClearsInTheMinimumMoves) {
    GamePlay p;
    ScriptedPlay player(*p.main, p.h.stage());
    const int total = GamePlay::lm().totalLevel();
    ASSERT_GT(total, 0);
    // The tutorial puzzles (with their guide), one of every section's first puzzles, and the hardest.
    std::vector<int> sample = {0, 1, 2, 3, 4, 5};
    for (const LevelSpecRecord& s : GamePlay::lm().levelSpec())
        if (s.count > 0) sample.push_back(s.begin == 0 ? s.end : GamePlay::lm().levelMap()[s.begin].level_id);
    sample.push_back(total - 1);
    for (int level : sample) {
        ScriptedPlay::Result r = player.play(level);
        EXPECT_TRUE(r.ok()) << "level " << level << ": " << r.error << " moves " << r.moves << " of " << r.expected;
        // The result screen follows on the seventh frame; on the last puzzle without next.
        p.h.frames(GameScene::RESULT_PAUSE_FRAMES + 1);
        EXPECT_EQ(StateMgr::instance().screenSt(), "result") << level;
    }
    EXPECT_TRUE(LevelManager::so_stepModeOver()) << "level 3 was cleared under the tutorial guide";
    EXPECT_EQ(GamePlay::lm().getMoveStepNum(total - 1), GamePlay::lm().minMovesOf(total - 1));
}

}  // namespace
