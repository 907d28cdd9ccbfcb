// The game over storage that is damaged or cannot be written: a game store cut short keeps
// its first keys (a second run stays a second run, the user id stays), and a store that
// cannot be written shows one short note while the game goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/GameStorage.h"
#include "core/LevelManager.h"
#include "runtime/DisplayText.h"
#include "runtime/Store.h"
#include "tests/shell/ScreenRun.h"

namespace {

using screentest::ScreenRun;

std::string freshDir() {
    std::string tmpl = ::testing::TempDir() + "storage_test_XXXXXX";
    EXPECT_NE(::mkdtemp(tmpl.data()), nullptr);
    return tmpl;
}

TEST(Storage, AGameStoreCutShortKeepsItsFirstKeys) {
    const std::string dir = freshDir();
    rt::Store::closeAll();
    rt::Store::setRoot(dir);
    GameStorage& gs = GameStorage::instance();
    gs.shareRecords(nullptr);
    ASSERT_TRUE(gs.setIs2ndRunAfterInstall(true));
    ASSERT_TRUE(gs.setUid("kept-player"));
    ASSERT_TRUE(gs.setMoveScoreArray(std::vector<int>(40, 9999)));
    rt::Store::closeAll();
    const std::string file = dir + "/" + GameStorage::SO_NAME + ".sol";
    std::filesystem::resize_file(file, std::filesystem::file_size(file) - 5);

    gamerun::GameRun run(screentest::levelServices(), dir);
    run.h.wait(3500);
    EXPECT_EQ(run.screenSt(), "home") << "still a second run: no how-to screen";
    EXPECT_EQ(GameStorage::instance().uid(), "kept-player");
    EXPECT_TRUE(std::filesystem::exists(file + ".bad-1")) << "the damaged file is kept aside";
    std::filesystem::remove_all(dir);
}

TEST(Storage, AStoreThatCannotBeWrittenShowsOneShortNoteAndTheGameGoesOn) {
    ScreenRun r;
    // The next flush of the level store cannot create its new file.
    const std::string blocker = r.h().storageDir() + "/" + GameStorage::LEVEL_SO_NAME + ".sol.tmp";
    ASSERT_EQ(::mkdir(blocker.c_str(), 0700), 0);
    EXPECT_EQ(r.h().find("storageFault"), nullptr);

    r.toPuzzleList("relaxButton", 1, 0);
    EXPECT_EQ(r.screenSt(), "selectQ") << "the game goes on";
    ASSERT_FALSE(r.selection()->entryLabels().empty()) << "the choices made are kept in memory";
    rt::DisplayObject* note = r.h().find("storageFault");
    ASSERT_NE(note, nullptr);
    auto* text = dynamic_cast<rt::TextField*>(r.h().find("storageFaultText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), Static::appXml.text("storage_error/message"));
    EXPECT_FALSE(text->text().empty());
    EXPECT_EQ(r.run.records("storageFault").size(), 1u) << "one note for several failed writes";

    // It takes no touches: a tap on it reaches the list entry under it.
    r.h().tap(160, 340);
    EXPECT_EQ(r.run.main->sceneId(), SceneId::Game);
    r.h().wait(MainController::STORAGE_FAULT_MS);
    EXPECT_EQ(r.h().find("storageFault"), nullptr) << "gone after a while";
    EXPECT_EQ(r.run.records("storageFault").size(), 1u);
    ::rmdir(blocker.c_str());
}

}  // namespace
