// The game scene's board: reading the puzzle, laying the blocks out, the drag cycle, the
// clear with its score, stars and rewards, and the save and restore of a game.
#include <exception>

#include "core/GameStorage.h"
#include "core/LevelManager.h"
#include "core/Scoring.h"
#include "runtime/Device.h"
#include "runtime/Log.h"
#include "runtime/Stage.h"
#include "runtime/Tween.h"
#include "services/Achievement.h"
#include "services/Ranking.h"
#include "shell/Answer.h"
#include "shell/Block.h"
#include "shell/base/Effect.h"
#include "shell/GameScene.h"
#include "shell/MainController.h"

namespace {

// Keeps the puzzle's grid, the block pictures and the record of moves in step from layout to save.
// A press enters dragMe(), which asks the grid rules how far the block may go. The release enters
// dropAnimation(), which counts the move at once and slides the block into its cell; when that
// slide ends, updateLevelInfo() writes the grid and tests for a clear. dragObject_, dragging_ and
// mouseDownAvailable carry the drag through these steps. stageClear() then works out score,
// records and stars and starts the pause before the result, while saveState() and loading() turn a
// running game into a snapshot and back.
LevelManager& lm() { return LevelManager::instance(); }
GameStorage& storage() { return GameStorage::instance(); }

// The id the games service knows a badge by.
std::string badgeId(const Badge& b) {
    // The table is built once but holds pointers to the id variables, so a lookup gives the value
    // an id has at that moment.
    static const std::pair<const char*, std::string*> names[] = {
        {"REGISTERED_RANKING", &Achievement::REGISTERED_RANKING},
        {"USE_HINT", &Achievement::USE_HINT},
        {"SOLVED10", &Achievement::SOLVED10},
        {"SOLVED30", &Achievement::SOLVED30},
        {"SOLVED50", &Achievement::SOLVED50},
        {"MAX_STAR1", &Achievement::MAX_STAR1},
        {"MAX_STAR10", &Achievement::MAX_STAR10},
        {"MAX_STAR30", &Achievement::MAX_STAR30},
        {"MAX_STAR100", &Achievement::MAX_STAR100},
        {"MINIMUM_LABOR10", &Achievement::MINIMUM_LABOR10},
        {"MINIMUM_LABOR30", &Achievement::MINIMUM_LABOR30},
        {"MINIMUM_LABOR100", &Achievement::MINIMUM_LABOR100},
    };
    // These badges exist per level, so the id comes from a map keyed by level. A level that is not
    // in the map gives an empty string, as an unknown name does below.
    if (b.name == "levelMaps") {
        auto it = Achievement::levelMaps.find(b.level);
        return it == Achievement::levelMaps.end() ? std::string() : it->second;
    }
    for (const auto& [name, id] : names)
        if (b.name == name) return *id;
    return "";
}

}  // namespace

// ---------------------------------------------------------------- reading and laying out

void GameScene::setLevelInfo() {
    lm().setLevelInfo(selectedLevel());
    // Raised after the grid has been loaded: if loading throws, defineLevelInfo() catches it and
    // this line is not reached.
    main().isGaming = true;
}

void GameScene::locateBlocks() {
    // setBlockData() adds its blocks to this container, so it has to exist before the layout
    // starts.
    createBlockContainer();
    showBlockContainer();
    settingLocateBlocks(lm().levelInfoArray);
}

void GameScene::settingLocateBlocks(const KindGrid& grid) {
    // The leading :: picks the free function that works out the placements; without it the name
    // would mean this member. The same holds for the other calls written this way in the scene.
    for (const BlockPlacement& p : ::settingLocateBlocks(grid)) setBlockData(p.row, p.column);
}

// The block is drawn at its present cell but also remembers a first position, which
// slideBlocksBack() returns it to. In a fresh game the two are the same; in a restored one the
// first position comes from the snapshot, so a replay still goes back to the puzzle's start.
void GameScene::setBlockData(int row, int column) {
    LevelManager& m = lm();
    const int kind = m.levelInfoArray[row][column];
    std::string id = m.answerInfoArray[row][column];
    double firstX = cellX(column), firstY = cellY(row);
    if (restored) {
        // A cell without a stored id gives an empty one, and a missing first position falls back
        // to the present cell.
        id = restored->blockInfoID[row][column].value_or("");
        firstX = restored->blockInfoX[row][column].value_or(firstX);
        firstY = restored->blockInfoY[row][column].value_or(firstY);
    }
    auto block = std::make_shared<Block>(kind, id);
    block->setFilters({main().dropShadow});
    block->setPosition(cellX(column), cellY(row));
    block->firstPositionX = firstX;
    block->firstPositionY = firstY;
    Block* b = main().blockContainer->addChild(block);
    // The id is kept because dragMe() takes this listener off for the length of a drag and
    // dropAnimation() puts one back.
    b->pressListener = b->addEventListener(
        rt::ev::MOUSE_DOWN, [this, b](rt::Event&) { dragMe(*b); }, lifetime());
}

// The old container leaves the display before it is replaced, because removeBlockContainer() knows
// just the one that the main controller holds at that moment. The other way round, the old board
// would stay on the screen.
void GameScene::createBlockContainer() {
    removeBlockContainer();
    main().blockContainer = std::make_shared<rt::Sprite>();
    main().blockContainer->setName(BLOCK_CONTAINER_NAME);
}

void GameScene::showBlockContainer() {
    // The look-up by name keeps a board that is already on display from being added again.
    if (!main().blockContainer || getChildByName(BLOCK_CONTAINER_NAME)) return;
    addChild(main().blockContainer);
}

// Takes the board off the display and nothing more: the main controller still holds it with its
// blocks, so showBlockContainer() can bring it back, as after the hint dialog.
void GameScene::removeBlockContainer() {
    if (main().blockContainer && main().blockContainer->parent() == this) removeChild(main().blockContainer.get());
}

// Built anew on each call, in the container's child order, leaving out children that are not
// blocks. The pointers are borrowed and hold only as long as the container keeps its blocks.
// Without a container the list is empty.
std::vector<Block*> GameScene::blocks() const {
    std::vector<Block*> out;
    if (!main().blockContainer) return out;
    out.reserve(static_cast<std::size_t>(main().blockContainer->numChildren()));
    for (const auto& child : main().blockContainer->children())
        if (auto* b = dynamic_cast<Block*>(child.get())) out.push_back(b);
    return out;
}

Block* GameScene::findBlock(const std::string& id) const {
    if (!main().blockContainer) return nullptr;
    for (const auto& child : main().blockContainer->children())
        if (auto* b = dynamic_cast<Block*>(child.get()); b && b->id == id) return b;
    return nullptr;
}

void GameScene::removeBlocksEvent() {
    for (Block* b : blocks()) {
        if (b->pressListener) b->removeEventListener(b->pressListener);
        // Zero stands for no listener; dropAnimation() and cancelDrag() test for it before they
        // add one.
        b->pressListener = 0;
    }
    LevelManager& m = lm();
    m.setGameOptions_bStepByStep(false);
    m.setGameOptions_block("");
}

bool GameScene::acceptsPress() const {
    const LevelManager& m = lm();
    // A tutorial that waits for its timer counts as busy, just like a block on the move.
    if (!main().isGaming || !boardReady_ || !mouseDownAvailable || tutorialTimer_) return false;
    // The limit itself counts as ready: exactly READY_TIME_MS after the start this test lets the
    // press through.
    if (rt::Loop::instance().now() - m.gameOptions_beginTime < READY_TIME_MS) return false;
    if (answer_ && answer_->isOn()) {
        const Guide& g = answer_->guide();
        if (g.phase() == Guide::Phase::Settling) return false;
        // While the guide leads, the answer held by its demonstration must be the current one; if
        // the two differ, the press is refused.
        if (g.phase() == Guide::Phase::Guiding && g.demoObj().ans != g.currentAns()) return false;
    }
    return true;
}

// ---------------------------------------------------------------- the drag cycle

Block* GameScene::dragObject() const { return dragAlive_.expired() ? nullptr : dragObject_; }

// Gathers the guide options, the start time and the clock into one value, so that the rules can
// judge a press without reaching into the scene or LevelManager.
PressState GameScene::pressState() {
    LevelManager& m = lm();
    PressState press;
    press.bStepByStep = m.gameOptions_bStepByStep();
    press.guidedBlockId = m.gameOptions_block();
    press.beginTime = m.gameOptions_beginTime;
    press.now = rt::Loop::instance().now();
    press.mouseDownAvailable = mouseDownAvailable;
    return press;
}

// A refused press changes nothing. An accepted one stores the start cell and the range in drag_,
// which updateLevelInfo() still needs after the release, so a second drag must not overwrite it.
// mouseDownAvailable is false for that whole time and is part of the state a press is judged by.
void GameScene::dragMe(Block& block) {
    LevelManager& m = lm();
    const PressState press = pressState();
    if (!isPressAccepted(block.id, press) || !main().isGaming) return;

    mouseDownAvailable = false;
    drag_ = ::dragMe(m.levelInfoArray, block.id, block.x(), block.y());
    boundaryForBlock = drag_.boundaryForBlock;
    dragObject_ = &block;
    // The raw pointer is paired with the block's lifetime token, so dragObject() gives null once
    // the block is gone.
    dragAlive_ = block.lifetime().token();
    dragging_ = true;
    const BoundaryRect& r = boundaryForBlock;
    // The rectangle is the range the grid rules found for this block, and the drag keeps the
    // picture inside it.
    block.startDrag(false, rt::Rect{r.x, r.y, r.width, r.height});

    if (block.pressListener) block.removeEventListener(block.pressListener);
    block.pressListener = 0;
    dragReleaseListener_ = block.addEventListener(
        rt::ev::MOUSE_UP, [this](rt::Event&) { dropMe(); }, lifetime());
    // The range can hold the block back while the pointer goes on, so the release may happen away
    // from the block. The stage listens for that case; when both listeners fire, dropMe() finds
    // dragging_ already false the second time.
    dragStage_ = block.stage() ? block.stage() : rt::Stage::current();
    if (dragStage_)
        stageReleaseListener_ = dragStage_->addEventListener(
            rt::ev::MOUSE_UP, [this](rt::Event&) { dropMe(); }, lifetime());
    dragFrameListener_ = block.addEventListener(
        rt::ev::ENTER_FRAME, [this](rt::Event&) { leavedMe(); }, lifetime());
}

// Runs on each frame of a drag. A button let go outside the stage may never be reported, so a
// pointer that has left the stage counts as a drop.
void GameScene::leavedMe() {
    rt::Stage* s = dragStage_ ? dragStage_ : rt::Stage::current();
    if (!dragging_ || !s) return;
    if (isOffStage(s->mouseX(), s->mouseY(), s->stageWidth(), s->stageHeight())) dropAnimation();
}

void GameScene::dropMe() {
    if (dragging_) dropAnimation();
}

void GameScene::endDragListeners() {
    // Asked through dragObject(), so a block that no longer exists is not touched. This is also
    // why callers clear dragObject_ after this call and not before it.
    if (Block* b = dragObject()) {
        if (dragReleaseListener_) b->removeEventListener(dragReleaseListener_);
        if (dragFrameListener_) b->removeEventListener(dragFrameListener_);
    }
    // dragStage_ is a raw pointer, so it is used only while it is still the current stage; one
    // that has been replaced may be gone.
    if (dragStage_ && stageReleaseListener_ && rt::Stage::current() == dragStage_)
        dragStage_->removeEventListener(stageReleaseListener_);
    dragReleaseListener_ = stageReleaseListener_ = dragFrameListener_ = 0;
    dragStage_ = nullptr;
}

// Ends a drag in two halves: history and counter change now, while the grid changes in
// updateLevelInfo() once the snap is over. In between, dragObject_ stays set with dragging_ false,
// which is how a settling block can be told from a held one.
void GameScene::dropAnimation() {
    Block* b = dragObject();
    if (!dragging_ || !b) return;
    dragging_ = false;
    b->stopDrag();
    endDragListeners();

    Drop drop = ::dropAnimation(drag_, b->x(), b->y());
    // The tween may finish after the block is gone, so its callback checks this token before using
    // the raw pointer.
    std::weak_ptr<const void> alive = b->lifetime().token();
    // The snap also runs when the block goes back to where it came from, because updateLevelInfo()
    // at its end is what frees the board for the next press.
    rt::Tween::to(*b, DROP_SLIDE_MS, {{rt::TweenProp::X, drop.x}, {rt::TweenProp::Y, drop.y}}, [this, b, alive] {
        if (!alive.expired()) updateLevelInfo(*b);
    });
    // Where the guide stood before the move, for an undo to go back to.
    std::optional<Guide::Mark> guideBefore;
    if (answer_ && answer_->isOn()) guideBefore = answer_->guide().mark();
    for (const MoveRecord& move : drop.moves) {
        history_.push_back({move, guideBefore});
        // At the limit the oldest entry goes, so an undo reaches back MAX_HISTORY records at most.
        if (history_.size() > std::size_t(MAX_HISTORY)) history_.erase(history_.begin());
        lm().setActObj(move);
    }
    // A drop without a move leaves counter, label and sound alone. A drop with several records
    // still passes through addMovement() once.
    if (!drop.moves.empty()) {
        showUndoButton();
        movementNum = addMovement(movementNum);
        setMovementLabel();
        Effect::moved();
    }
    if (!b->pressListener && main().isGaming)
        b->pressListener = b->addEventListener(
            rt::ev::MOUSE_DOWN, [this, b](rt::Event&) { dragMe(*b); }, lifetime());
}

// Runs when the snap has ended, so the block's position can be turned into a cell again. The grid
// rules then enter the move into the grid, and a true result from them leads to the clear.
void GameScene::updateLevelInfo(Block& block) {
    const int column = columnAt(block.x()), row = rowAt(block.y());
    // The drag state is freed before the tests below, so that a move that clears nothing leaves
    // the board open for the next press.
    mouseDownAvailable = true;
    dragObject_ = nullptr;
    dragAlive_.reset();
    LevelManager& m = lm();
    const bool out = ::updateLevelInfo(m.levelInfoArray, drag_, column, row);
    updateMovesToGo();
    // A game that has stopped running in the meantime still gets its grid brought up to date, but
    // no clear follows.
    if (!out || !main().isGaming) return;
    m.setSo_levelFinish(selectedLevel());
    // With several target blocks the last in board order would be taken; with none there is no
    // clear.
    Block* target = nullptr;
    for (Block* b : blocks())
        if (b->isTarget()) target = b;
    if (target) stageClear(*target);
}

// A drag or a snap under way ends where it stands (the puzzle restarts or the scene goes).
void GameScene::cancelDrag() {
    // The grid is not written here, although counter and history may already hold the move. The
    // restarts that call this go on to defineLevelInfo(), which resets them.
    if (Block* b = dragObject()) {
        b->stopDrag();
        // Without this the snap's callback would later enter the old move into a grid that has
        // been reloaded since.
        rt::Tween::killTweensOf(*b);
        if (!b->pressListener && main().isGaming && !cleared_)
            b->pressListener = b->addEventListener(
                rt::ev::MOUSE_DOWN, [this, b](rt::Event&) { dragMe(*b); }, lifetime());
    }
    // Comes before dragObject_ is cleared, because the block's listeners are found through it.
    endDragListeners();
    dragging_ = false;
    dragObject_ = nullptr;
    dragAlive_.reset();
    mouseDownAvailable = true;
}

// ---------------------------------------------------------------- the clear

void GameScene::stageClear(Block& target) {
    Effect::clear();
    // Lowered at once, so that dragMe() takes no further press and a back press from here on
    // leaves without saving.
    main().isGaming = false;
    cleared_ = true;
    removeGameButton();
    // The order matters: calcScore() sets the score, updateLevelScore() enters it with the moves
    // into the records, showLevelStars() then asks LevelManager for starNum, and updateStars()
    // works out the reward for that number.
    calcScore();
    updateLevelScore();
    showLevelStars();
    updateStars();
    removeBlocksEvent();
    rt::Tween::to(target, CLEAR_SLIDE_MS, {{rt::TweenProp::X, CLEAR_SLIDE_X}});
    countPause = 0;
    // A pause still running is stopped before its id is overwritten, since its listener could not
    // be removed afterwards.
    stopResultPause();
    pauseListener_ = rt::Loop::instance().addEventListener(
        rt::ev::ENTER_FRAME, [this](rt::Event&) { onePause(); }, lifetime());
    LevelManager::setLastModeId(LevelManager::levelModeId());
    rt::log::record(
        "clear",
        {{"level", selectedLevel()}, {"moves", movementNum}, {"score", score}, {"stars", starNum}, {"coins", difCoin}});
}

void GameScene::calcScore() {
    ClearScore s = ::calcScore(lm().minMovesOf(selectedLevel()), movementNum, main().stageNum);
    // Kept in members because tracsScore() builds the result's score line from them after the
    // pause.
    movementScore = s.movementScore;
    magnification = s.magnification();
    score = s.score;
}

void GameScene::updateLevelScore() {
    ProgressRecords& records = lm().records();
    // Storage is written only when the rules return true. Badges and rankings are posted after
    // every clear, and they follow this call so that they are worked out from the updated records.
    if (::updateLevelScore(records, selectedLevel(), movementNum, score)) {
        storage().setMoveScoreArray(records.moveScoreArray);
        storage().setStageScoreArray(records.stageScoreArray);
    }
    postAchievement();
    postScoreRanking();
}

// The badges come from counts over the records, the star table and the stored hint use. An
// exception is logged and dropped, so the clear goes on without them.
void GameScene::postAchievement() {
    try {
        const LevelManager& m = lm();
        std::vector<Badge> badges =
            ::postAchievement(achievementCounts(m.records(), m.starInfoArray(), storage().useHint()));
        rt::Array names;
        for (const Badge& b : badges) {
            // A levelMaps badge is logged with its level, so the one for level 3 reads levelMaps3;
            // other badges go by their bare name.
            names.emplace_back(b.name == "levelMaps" ? b.name + std::to_string(b.level) : b.name);
            Achievement::instance().hasBadge(badgeId(b));
        }
        rt::log::record("badges", {{"level", selectedLevel()}, {"badges", rt::Value(std::move(names))}});
    } catch (const std::exception& e) {
        rt::log::warn("achievements: " + std::string(e.what()));
    }
}

void GameScene::postScoreRanking() {
    try {
        Ranking::instance().postScore(getTotalScore());
        Ranking::instance().postSolved(getSolvedNum());
    } catch (const std::exception& e) {
        rt::log::warn("rankings: " + std::string(e.what()));
    }
}

// Sets starNum as well as the pictures, and both the result screen and updateStars() read it
// later. It stays 0 outside challenge mode, where the best label and the three stars are hidden.
void GameScene::showLevelStars() {
    starNum = 0;
    rt::TextField* best = label("bestTxt");
    rt::DisplayObject* stars[] = {control("star1"), control("star2"), control("star3")};
    const bool challenge = LevelManager::levelMode() == LevelManager::LEVEL_MODE_CHALLENGE;
    if (best) best->setVisible(challenge);
    if (challenge) {
        const int moves = lm().getMoveStepNum(selectedLevel());
        if (best) best->setText(bestLabel(text("frame3/game/best"), moves));
        // A move count of UNSOLVED_MOVES or more stands for a puzzle without a result, which has
        // no stars.
        if (moves < UNSOLVED_MOVES) starNum = lm().getStarNum(LevelManager::LEVEL_MODE_CHALLENGE, selectedLevel());
    }
    for (int i = 0; i < 3; ++i)
        if (stars[i]) stars[i]->setVisible(challenge && i < starNum);
}

void GameScene::updateStars() {
    // Zeroed first, because the early return below must not leave the coins of an earlier clear
    // for the result screen to show.
    difCoin = 0;
    ProgressRecords& records = lm().records();
    StarReward reward = ::updateStars(records, selectedLevel(), starNum);
    // An empty menuId means that no reward is due, so nothing is stored or posted.
    if (reward.menuId.empty()) return;
    difCoin = reward.difCoin;
    storage().setGetCoinArray(records.getCoinArray);
    try {
        storage().postPoint(reward.menuId);
    } catch (const std::exception& e) {
        rt::log::warn("star reward: " + std::string(e.what()));
    }
}

std::int64_t GameScene::getTotalScore() const { return ::getTotalScore(lm().records()); }
int GameScene::getSolvedNum() const { return ::getSolvedNum(lm().records()); }
int GameScene::getMaxStarNum() const { return ::getMaxStarNum(lm().records(), lm().starInfoArray()); }
int GameScene::getMinLaborNum() const { return ::getMinLaborNum(lm().records(), lm().starInfoArray()); }
bool GameScene::isClearAll(int stageLevel) const { return ::isClearAll(lm().records(), stageLevel); }

void GameScene::tracsScore() {
    // Nothing is written or logged without a result screen, since the values have nowhere to go.
    if (!resultScreen_) return;
    const LevelManager& m = lm();
    const int level = selectedLevel();
    auto set = [&](const char* name, const std::string& value) {
        if (auto* t = resultScreen_->findAs<rt::TextField>(name)) t->setText(value);
    };
    // Filled again from the members, because calcScore() keeps the parts and not the struct.
    ClearScore s;
    s.movementScore = movementScore;
    s.stageNum = main().stageNum;
    s.score = score;
    const std::int64_t total = getTotalScore();
    // Stays 0 when the balance cannot be read, so the rest of the result is still filled in.
    int balance = 0;
    try {
        balance = storage().getPoint();
    } catch (const std::exception& e) {
        rt::log::warn("coin balance: " + std::string(e.what()));
    }
    set("clearTxt", text("frame3/result/clear"));
    set("score", scoreLine(text("frame3/result/score"), s));
    set("solvedNum", text("frame3/result/solved_num") + ":" + std::to_string(getSolvedNum()));
    set("highScore", text("frame3/result/high_score") + ":" + std::to_string(::getScore(m.records(), level)));
    set("totalScore", text("frame3/result/total_score") + ":" + std::to_string(total));
    // The word order depends on the language: for 3 coins Japanese puts the number before the
    // message, while other languages put the message first, then the number and the word coin.
    const std::string message = text("frame3/result/get_message");
    set("getCoin", rt::device::profile().language == "ja" ? std::to_string(difCoin) + message
                                                          : message + std::to_string(difCoin) + " coin!");
    set("coinState", text("frame3/result/coin_state") + ":" + std::to_string(balance));
    usageEvent("LevelUpTo", {{"value", level}});
    usageEvent(
        "LevelClear",
        {{"level", level}, {"score", score}, {"total_score", total}, {"get_coin", difCoin}, {"total_coin", balance}});
}

// ---------------------------------------------------------------- save and restore

void GameScene::saveState() {
    endKeyRun();
    std::vector<BoardBlock> board;
    for (Block* b : blocks()) {
        BoardBlock bb{b->id, b->x(), b->y(), b->firstPositionX, b->firstPositionY};
        // A block on the move is where the grid still has it: the cell its drag began on.
        if (b == dragObject()) {
            // These hold a column and a row, not pixels, so they are converted to the same kind of
            // position as the block's own x and y.
            bb.x = cellX(drag_.dragFirstPositionX);
            bb.y = cellY(drag_.dragFirstPositionY);
        }
        board.push_back(bb);
    }
    // A block still settling has its move in the history but not yet in the grid.
    std::vector<MoveRecord> moves;
    // The guide marks are not saved, so a restored entry carries none.
    for (const UndoEntry& e : history_) moves.push_back(e.move);
    if (dragObject() && !dragging_ && !moves.empty()) moves.pop_back();
    Snapshot s = ::saveState(lm().levelInfoArray, board, movementNum, selectedLevel(), std::move(moves));
    bool ok = storage().saveSnapshot(s);
    rt::log::record("save", {{"level", selectedLevel()}, {"moves", movementNum}, {"ok", ok}});
}

// What can fail comes first: puzzle and snapshot are read into locals, and the game's state
// changes only once both are there. The fallback can therefore lay out the grid that
// defineLevelInfo() loaded a few set-up steps earlier.
void GameScene::loading() {
    LevelManager& m = lm();
    Snapshot s;
    LevelInfo puzzle;
    try {
        const int level = storage().selectedLevel();
        puzzle = m.levelInfoOf(level);
        s = storage().readSnapshot(m.totalLevel(), &puzzle);
    } catch (const std::exception& e) {
        // Nothing usable to restore: the puzzle starts afresh and the broken snapshot goes.
        rt::log::warn("restore: " + std::string(e.what()));
        storage().discardSnapshot();
        locateBlocks();
        return;
    }
    // Holds a value only while the board is rebuilt: setBlockData() takes ids and first positions
    // from it, and once it is reset below, later blocks get theirs from the puzzle again.
    restored = s;
    main().selectedLevel = s.selectedLevel;
    movementNum = s.movementNum;
    // The resumed puzzle is the one now chosen: its clear, Continue and the list follow it.
    if (std::optional<LevelMapRecord> entry = m.mapRecordOfLevel(s.selectedLevel)) {
        LevelManager::setLevelId(entry->level_id);
        LevelManager::setLevelModeId(entry->mode_level_id);
    }
    m.answerInfoArray = puzzle.answerInfoArray;
    // Writes the level, the counter and the minimum, so the chosen level and movementNum have to
    // be restored before it.
    setLiteralInfo();
    // This is the grid as the player left it, not the puzzle's start. It must be in place before
    // the layout, because setBlockData() reads each block's kind from it.
    m.levelInfoArray = s.blockInfo;
    main().isGaming = true;
    createBlockContainer();
    showBlockContainer();
    settingLocateBlocks(m.levelInfoArray);
    updateMovesToGo();
    history_.clear();
    for (const MoveRecord& move : s.history) history_.push_back({move, std::nullopt});
    if (!s.historyProblem.empty())
        rt::log::warn("restore: " + s.historyProblem + "; the game goes on without its undo history");
    showUndoButton();
    // A snapshot serves once: it goes as soon as the board stands again, and leaving the running
    // game writes a new one.
    storage().discardSnapshot();
    restored.reset();
    rt::log::record("restore",
                    {{"level", s.selectedLevel}, {"moves", s.movementNum}, {"history", int(s.history.size())}});
}

void GameScene::setLiteralInfo() {
    const LevelManager& m = lm();
    const int level = selectedLevel();
    // The puzzle's number within its mode, as the list and a fresh start show it.
    std::optional<LevelMapRecord> entry = m.mapRecordOfLevel(level);
    // Without a map record the zero-based level is shown one higher, so level 4 reads 5.
    const int number = entry ? entry->mode_level_id : level + 1;
    if (rt::TextField* t = label("levelNumTxt")) t->setText(text("frame3/game/level") + " " + std::to_string(number));
    setMovementLabel();
    if (rt::TextField* t = label("minMovesTxt"))
        t->setText(text("frame3/game/min") + ":" + std::to_string(m.minMovesOf(level)));
    // Also sets starNum anew for the level that loading() has just made the current one.
    showLevelStars();
}
