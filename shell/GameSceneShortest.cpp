// The game scene's view of the shortest way out: the relax mode's moves-to-go line, the
// result's comparison of the player's moves with the shortest, and the replay of the
// stored solution from the result screen.
#include "core/LevelManager.h"
#include "core/Shortest.h"
#include "runtime/Log.h"
#include "shell/BaseResult.h"
#include "shell/GameScene.h"
#include "shell/MainController.h"
#include "shell/MovesToGoCounter.h"
#include "shell/ShortestReplay.h"

namespace {
LevelManager& lm() { return LevelManager::instance(); }
}  // namespace

void GameScene::updateMovesToGo() {
    if (!movesToGo_) return;
    // The counter is told the puzzle and whether relax mode is on before it is given the board to
    // count from.
    movesToGo_->setPuzzle(selectedLevel(), LevelManager::levelMode() == LevelManager::LEVEL_MODE_RELAX);
    movesToGo_->update(lm().levelInfoArray);
}

void GameScene::showShortestOnResult() {
    if (!resultScreen_) return;
    const LevelManager& m = lm();
    const int level = selectedLevel();
    const int shortest = m.minMovesOf(level);
    if (auto* t = resultScreen_->findAs<rt::TextField>("compareTxt"))
        t->setText(text("frame3/result/your_moves") + " " + std::to_string(movementNum) + " / " +
                   text("frame3/result/shortest") + " " + std::to_string(shortest));

    const auto& rows = m.dataArray();
    const auto& answers = m.answerDataArray();
    std::vector<ReplayStep> steps;
    // The level has to index both tables. With 10 rows and 8 answers, level 8 gets no steps, and
    // the watch button is then turned off below.
    if (level >= 0 && level < int(rows.size()) && level < int(answers.size()))
        steps = ::shortestReplay(rows[level], answers[level], shortest);
    shortestReplay_ = std::make_unique<ShortestReplay>(std::move(steps));
    auto* result = dynamic_cast<BaseResult*>(resultScreen_.get());
    if (shortestReplay_->empty()) {
        if (result) result->invalidWatchButton();
        return;
    }
    // Listens only when there are steps to play, so watchShortest() is not reached from the button
    // with an empty replay.
    resultListeners_.push_back(resultScreen_->addEventListener(
        BaseResult::WATCH_SHORTEST, [this](rt::Event&) { watchShortest(); }, lifetime()));
}

void GameScene::watchShortest() {
    // A second request during a running replay is ignored, and the container must exist because
    // start() takes it by reference.
    if (!resultScreen_ || !shortestReplay_ || shortestReplay_->running() || !main().blockContainer) return;
    resultScreen_->setVisible(false);
    showBlockContainer();
    const int level = selectedLevel();
    // The level is copied, so the log names the one the replay began with. When the replay reports
    // back, the container is removed first and the result shown again if it still exists.
    shortestReplay_->start(*main().blockContainer, [this, level](bool cleared) {
        rt::log::record("shortest_replay",
                        {{"level", level}, {"cleared", cleared}, {"moves", shortestReplay_->stepsDone()}});
        removeBlockContainer();
        if (resultScreen_) resultScreen_->setVisible(true);
    });
}

void GameScene::stopShortest() {
    if (shortestReplay_) shortestReplay_->stop();
}
