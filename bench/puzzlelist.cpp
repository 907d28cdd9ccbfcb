// Building the puzzle list of a group of 50 (thumbnail, marks and snapshot of every entry,
// then the list's buttons), as the player waits for it, and one scroll step of the list
// drawn, at one and at two device pixels a unit (a 640 x 960 window has two).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <string>

#include "core/GameStorage.h"
#include "core/LevelManager.h"
#include "runtime/DisplayBitmap.h"
#include "runtime/Files.h"
#include "runtime/Render.h"
#include "runtime/Stage.h"
#include "runtime/Store.h"
#include "runtime/Xml.h"
#include "shell/ButtonList.h"
#include "shell/MainController.h"
#include "shell/ScrollPan.h"
#include "shell/SelectionScene.h"
#include "shell/base/Static.h"

namespace {

// The stores in a scratch folder, the shipped data loaded, challenge level 1, group 1.
void prepare() {
    static bool done = false;
    if (done) return;
    done = true;
    rt::files::setAppDir(SLIDEOUT_APPDIR);
    char dir[] = "/tmp/slideout-bench-XXXXXX";
    if (mkdtemp(dir)) rt::Store::setRoot(dir);
    Static::slidingXml = rt::XmlDoc::parse(rt::files::readAppText("xml/and-sliding-en.xml"));
    GameStorage::instance().openSO();
    GameStorage::instance().openLevelSO();
    LevelManager& lm = LevelManager::instance();
    lm.loadFile();
    LevelManager::setLevelMode("c");
    LevelManager::setLevelEasy(1);
    LevelManager::setLevelSubdiv(0);
    lm.makeLevelIdSelArray();
}

void buildPuzzleList(benchmark::State& state) {
    prepare();
    rt::BitmapData::setDefaultDensity(int(state.range(0)));
    MainController main;
    SelectionScene scene(main);
    for (auto _ : state) {
        scene.initLevelButton();
        LevelManager::instance().makeLevelIdSelArray();
        auto list = std::make_shared<ButtonList>();
        list->insertButtonV2(scene.puzzleEntries(), 0, SelectionScene::LIST_GAP);
        benchmark::DoNotOptimize(list->buttons().size());
    }
}
BENCHMARK(buildPuzzleList)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void scrollStep(benchmark::State& state) {
    prepare();
    const int kDensity = 2;
    rt::BitmapData::setDefaultDensity(kDensity);
    rt::Stage stage;
    stage.setViewportSize(320 * kDensity, 480 * kDensity);
    MainController main;
    SelectionScene scene(main);
    scene.initLevelButton();
    auto pan = stage.addChild(std::make_shared<ScrollPan>());
    auto list = std::make_shared<ButtonList>();
    list->insertButtonV2(scene.puzzleEntries(), 0, SelectionScene::LIST_GAP);
    pan->setButtonList(list);
    pan->init(nullptr, 0, 0, 320, 306);
    rt::Renderer::instance().stagePixels(stage, 320 * kDensity, 480 * kDensity);
    double dy = -7;
    for (auto _ : state) {
        if (pan->window()->y <= 0 || pan->window()->y >= pan->panHeight() - 306) dy = -dy;
        pan->scrollIt(0, dy);
        benchmark::DoNotOptimize(rt::Renderer::instance().stagePixels(stage, 320 * kDensity, 480 * kDensity));
    }
}
BENCHMARK(scrollStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
