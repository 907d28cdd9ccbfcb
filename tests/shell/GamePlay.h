// The game scene headless on the virtual clock, without the start-up: the main controller
// on a harness stage at 12 frames a second, the English app table, and a puzzle set (the
// shipped one, or small boards given row by row, all in one challenge section).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/GameStorage.h"
#include "core/LevelManager.h"
#include "runtime/Files.h"
#include "runtime/Harness.h"
#include "runtime/Json.h"
#include "runtime/Log.h"
#include "runtime/Sound.h"
#include "runtime/Tween.h"
#include "shell/Answer.h"
#include "shell/Block.h"
#include "shell/GameScene.h"
#include "shell/MainController.h"
#include "shell/ScriptedPlay.h"
#include "shell/base/StateMgr.h"
#include "shell/base/Static.h"
#include "tests/shell/GameRun.h"

namespace gameplay {

struct Board {
    Board(std::vector<std::string> r, int m = 2, std::string a = "", std::string s = "")
        : rows(std::move(r)), minMoves(m), answer(std::move(a)), stars(std::move(s)) {}
    std::vector<std::string> rows;
    int minMoves;
    std::string answer;  // the stored solution
    std::string stars;   // empty: "m_m+2_2m"
};

// Boards in one challenge section of difficulty level 1 (mode level ids 1, 2, ...).
inline PuzzleData puzzleSet(const std::vector<Board>& boards) {
    PuzzleData d;
    for (const Board& b : boards) {
        d.dataArray.push_back(b.rows);
        d.movesArray.push_back(b.minMoves);
        d.answerDataArray.push_back(b.answer);
        d.starInfoArray.push_back(!b.stars.empty() ? b.stars
                                                   : std::to_string(b.minMoves) + "_" + std::to_string(b.minMoves + 2) +
                                                         "_" + std::to_string(2 * b.minMoves));
    }
    LevelCatalogue cat = makeLevelSpec({{1, "c", 0, 100, static_cast<int>(boards.size()), 0, -1, -1}}, d.movesArray);
    d.levelSpec = cat.spec;
    d.levelMap = cat.map;
    return d;
}

struct Options {
    std::optional<PuzzleData> data;  // none: the shipped set
    std::string storageDir;          // empty: fresh
    StartupServices services = StartupServices::standIns();
    std::function<void()> before;  // after the stores are set up, before the controller
    bool tutorialDone = false;     // so that level ids 0 to 3 start no guide by themselves
};

class GamePlay {
public:
    explicit GamePlay(Options o = {}) : h(gamerun::options(o.storageDir, SLIDEOUT_APPDIR)) {
        gamerun::resetProcess();
        GameStorage::instance().shareRecords(nullptr);
        LevelManager& lm = LevelManager::instance();
        if (o.data) {
            lm.setData(*o.data);
        } else if (!shippedLoaded()) {
            lm.loadFile();
            shippedLoaded() = true;
        } else {
            // The shipped set is loaded once per process; only its records start afresh.
            lm.records() = ProgressRecords{};
            lm.initLevelRecord();
        }
        if (o.data) shippedLoaded() = false;
        lm.resetGameOptions();
        Static::appXml = rt::XmlDoc::parse(rt::files::readAppText("xml/and-app-en.xml"));
        if (o.tutorialDone) gs().setSo_stepModeOver(true);
        if (o.before) o.before();
        StartupServices services = std::move(o.services);
        h.start([&](rt::Stage& s) {
            s.setFrameRate(MainController::FRAME_RATE);
            main = s.addChild(std::make_shared<MainController>(std::move(services)));
            main->services().initAppMonitor();  // the back key becomes "keyBack"
        });
    }

    static LevelManager& lm() { return LevelManager::instance(); }
    static GameStorage& gs() { return GameStorage::instance(); }

    // Enters the game scene on a puzzle as the puzzle list does and waits out the set-up.
    GameScene* enter(int level, bool doLoad = false) {
        main->selectedLevel = level;
        main->doLoad = doLoad;
        lm().bWaitFLogBegin = !doLoad;
        main->toScene(SceneId::Game);
        h.frames(1);
        h.wait(GameScene::SETUP_SOUND_MS + 4 * GameScene::SETUP_STEP_MS);
        return main->gameScene();
    }
    GameScene* game() const { return main->gameScene(); }
    // Past the ready time of the puzzle.
    void ready() { h.wait(READY_TIME_MS); }

    // Drags a block by whole cells with the pointer, over one frame, and lets it settle.
    void drag(Block* b, int dc, int dr, int frames = 3) {
        ASSERT_NE(b, nullptr);
        rt::Point from = centre(b);
        h.press(from.x, from.y);
        h.frames(1);
        h.move(from.x + blockWidth * dc, from.y + blockHeight * dr);
        h.release(from.x + blockWidth * dc, from.y + blockHeight * dr);
        h.frames(frames);
    }
    static rt::Point centre(Block* b) {
        return b->localToGlobal({Block::pictureWidth(b->blockKind()) / 2, Block::pictureHeight(b->blockKind()) / 2});
    }
    // The cell of a block's top-left corner.
    static std::pair<int, int> cell(Block* b) { return {columnAt(b->x()), rowAt(b->y())}; }

    std::vector<rt::Value> records(const std::string& kind) const {
        std::vector<rt::Value> out;
        for (const std::string& line : h.logLines()) {
            rt::Value v = rt::json::parse(line);
            if (v["kind"].asText() == kind) out.push_back(v);
        }
        return out;
    }
    // The "op" of every UiOp usage event, in order.
    std::vector<std::string> uiOps() const {
        std::vector<std::string> out;
        for (const rt::Value& r : records("usage"))
            if (r["event"].asText() == "UiOp") out.push_back(r["params"]["op"].asText());
        return out;
    }
    std::vector<std::string> pages() const {
        std::vector<std::string> out;
        for (const rt::Value& r : records("pageview")) out.push_back(r["page"].asText());
        return out;
    }
    rt::DisplayObject* control(const std::string& name) const { return game() ? game()->control(name) : nullptr; }
    std::string text(const std::string& name) const {
        auto* t = game() ? game()->label(name) : nullptr;
        return t ? t->text() : "<none>";
    }

    rt::Harness h;
    MainController* main = nullptr;

private:
    static bool& shippedLoaded() {
        static bool loaded = false;
        return loaded;
    }
};

}  // namespace gameplay
