// The main controller headless with the shipped puzzle set, the real home screen and the
// selection scene, from a storage that has seen its first run (no how-to) unless asked.
// Advertising, analytics and the online services stay stand-ins.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/GameStorage.h"
#include "core/LevelManager.h"
#include "shell/ButtonList.h"
#include "shell/ScreenHome.h"
#include "shell/ScrollPan.h"
#include "shell/SelectionScene.h"
#include "tests/shell/GameRun.h"
#include "tests/shell/ScreenFixture.h"

namespace screentest {

inline StartupServices levelServices() {
    StartupServices s = StartupServices::standIns();
    s.openLevelStore = [] { LevelManager::openSO(); };
    s.loadLevelData = [](StartupServices::Done loaded) {
        LevelManager& lm = LevelManager::instance();
        rt::ListenerId id =
            lm.addEventListener(LevelManager::LEVEL_XML_LOAD_COMPLETE, [loaded](rt::Event&) { loaded(); });
        lm.loadFile();
        lm.removeEventListener(id);
    };
    s.loadSaveData = [] { LevelManager::instance().loadSaveData(); };
    s.getContinueLevelId = [] { return LevelManager::instance().getContinue_LVL_ID(); };
    s.setLevelMode = [](const std::string& mode) { LevelManager::setLevelMode(mode); };
    s.setWaitFLogBegin = [](bool on) { LevelManager::instance().bWaitFLogBegin = on; };
    s.createHome = [](MainController&) { return ScreenHome::create(); };
    return s;
}

struct ScreenRun {
    explicit ScreenRun(bool firstRun = false, StartupServices services = levelServices(),
                       const std::string& appDir = SLIDEOUT_APPDIR)
        : run(std::move(services), "", appDir, [firstRun] {
              // The records of an earlier run in this process must not reach the new store.
              GameStorage::instance().shareRecords(nullptr);
              GameStorage::instance().openSO();
              GameStorage::instance().openLevelSO();
              if (!firstRun) GameStorage::instance().setIs2ndRunAfterInstall(true);
          }) {
        run.h.wait(3500);  // the splash
    }

    rt::Harness& h() { return run.h; }
    SelectionScene* selection() const { return run.main->selectionScene(); }
    std::string screenSt() const { return run.screenSt(); }
    // Taps entry i of the list on show (its middle, as the window shows it now).
    bool tapEntry(int i) {
        SelectionScene* s = selection();
        ScrollPan* pan = s ? s->currentList() : nullptr;
        ButtonList* list = pan ? pan->buttonList() : nullptr;
        if (!list || i < 0 || i >= int(list->buttons().size())) return false;
        rt::Sprite* b = list->buttons()[std::size_t(i)];
        rt::Point p = b->localToGlobal({b->width() / 2, b->height() / 2});
        run.h.tap(p.x, p.y);
        return true;
    }
    // From the home: a mode, then level `easy` and group `subdiv` (each list given its time).
    void toPuzzleList(const char* modeButton, int easy, int subdiv) {
        run.h.tapNamed(modeButton);
        run.h.wait(600);
        tapEntry(easy);
        run.h.wait(100);
        tapEntry(subdiv);
        run.h.wait(100);
    }
    int clicks() const {
        int n = 0;
        for (const auto& p : rt::SoundMixer::played())
            if (p.name.find("click") != std::string::npos) ++n;
        return n;
    }

    gamerun::GameRun run;
};

}  // namespace screentest
