// A full frame of a game-like scene of about 40 objects (pictures, texts, one filtered block),
// drawn over the stage and read back; at the design size and at twice it. And the window's
// frame while one block moves (the presenter draws the rectangle it passes over), and while
// nothing moves.
#include <benchmark/benchmark.h>

#include "runtime/Display.h"
#include "runtime/DisplayText.h"
#include "runtime/Files.h"
#include "runtime/Present.h"
#include "runtime/Render.h"
#include "runtime/Stage.h"

namespace {

void buildScene(rt::Stage& stage) {
    stage.setColor(0xFFF4E0);
    auto bg = std::make_shared<rt::Picture>("assets/ui/bg.svg", 320, 480);
    stage.addChild(bg);
    stage.addChild(std::make_shared<rt::Picture>("assets/ui/board_frame.svg", 312, 312))->setPosition(4, 119);
    const char* kinds[] = {"assets/ui/block_1.svg", "assets/ui/block_2.svg", "assets/ui/block_4.svg",
                           "assets/ui/block_5.svg"};
    for (int i = 0; i < 12; ++i) {
        auto c = std::make_shared<rt::Clip>();
        bool vertical = (i % 4) >= 2;
        int len = (i % 2) ? 3 : 2;
        c->addFrame(kinds[i % 4], vertical ? 50 : 50.0 * len, vertical ? 50.0 * len : 50);
        c->setPosition(10 + 50 * (i % 5), 125 + 50 * (i / 5));
        stage.addChild(c);
    }
    auto target = std::make_shared<rt::Clip>();
    target->addFrame("assets/ui/block_7.svg", 100, 50);
    target->setPosition(60, 225);
    rt::DropShadowFilter f;
    f.distance = 1, f.angle = 90, f.blurX = 5, f.blurY = 5, f.strength = 0.5;
    target->setFilters({f});
    stage.addChild(target);
    for (int i = 0; i < 8; ++i) {
        auto icon =
            std::make_shared<rt::Picture>(i % 2 ? "assets/ui/star_full.svg" : "assets/ui/icon_back.svg", 30, 30);
        icon->setPosition(10 + 38 * i, 440);
        stage.addChild(icon);
    }
    for (int i = 0; i < 10; ++i) {
        auto t = std::make_shared<rt::TextField>();
        t->setSize(i == 0 ? 20 : 14);
        t->setBold(i == 0);
        t->setBox(150, 24);
        t->setPosition(10 + 160 * (i % 2), 10 + 20 * (i / 2));
        t->setText(i % 3 == 0 ? "レベル " + std::to_string(i) : "Moves " + std::to_string(i * 7));
        stage.addChild(t);
    }
}

void frame(benchmark::State& state) {
    rt::files::setAppDir(SLIDEOUT_APPDIR);
    rt::Stage stage;
    int w = int(state.range(0)), h = w * 3 / 2;
    stage.setViewportSize(w, h);
    buildScene(stage);
    auto* moving = stage.getChildAt(stage.numChildren() - 19);  // the filtered block
    rt::Renderer::instance().stagePixels(stage, w, h);          // pictures and texts rasterised once
    double x = 60;
    for (auto _ : state) {
        x = x > 200 ? 60 : x + 1;
        moving->setX(x);
        auto px = rt::Renderer::instance().stagePixels(stage, w, h);
        benchmark::DoNotOptimize(px.data());
    }
}
BENCHMARK(frame)->Arg(320)->Arg(640)->Unit(benchmark::kMillisecond);

// range(1): 1 moves the filtered block a unit a frame, 0 leaves the scene still.
void windowFrame(benchmark::State& state) {
    rt::files::setAppDir(SLIDEOUT_APPDIR);
    int w = int(state.range(0)), h = w * 3 / 2;
    rt::Renderer::instance().attachOffscreenOutput(w, h);
    {
        rt::Stage stage;
        stage.setViewportSize(w, h);
        buildScene(stage);
        auto* moving = stage.getChildAt(stage.numChildren() - 19);
        rt::StagePresenter presenter;
        presenter.setOutputKeepsPixels(true);
        presenter.drawIfChanged(stage, w, h);
        double x = 60;
        for (auto _ : state) {
            if (state.range(1)) {
                x = x > 200 ? 60 : x + 1;
                moving->setX(x);
            }
            benchmark::DoNotOptimize(presenter.drawIfChanged(stage, w, h));
        }
        state.counters["drawnInPart"] =
            benchmark::Counter(double(presenter.framesDrawnInPart()), benchmark::Counter::kAvgIterations);
    }
    rt::Renderer::instance().attach(nullptr);
}
BENCHMARK(windowFrame)->Args({640, 1})->Args({640, 0})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
