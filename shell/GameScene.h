// The game scene: one puzzle on the board with its labels, the replay, back and hint
// buttons, the tutorial guide on the first puzzles, the hint dialog, leaving for the
// puzzle list, and after a clear the result screen.
//
// Entry defaults run in enter(); setup3() runs at the end of the scene's first frame and
// spreads the set-up over one-shot timers. Every timer, listener, tween, the hint dialog
// and the guide end with the scene. The back key is safe at any moment: during the set-up
// it leaves without a save, during the result pause it leaves as during play (nothing to
// save after a clear), and an open hint dialog goes with the scene.
//
// The board's rules are core/Grid's; the scene turns touches into those calls and moves
// the pictures. The grids and the game options live on LevelManager.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Grid.h"
#include "core/Guide.h"
#include "core/SaveState.h"
#include "runtime/DisplayText.h"
#include "runtime/Loop.h"
#include "runtime/Xml.h"
#include "shell/Scene.h"

class Answer;
class Block;
class Hint;
class Music;
class MovesToGoCounter;
class ShortestReplay;

class GameScene : public Scene {
public:
    static constexpr double SETUP_SOUND_MS = 150;
    static constexpr double SETUP_STEP_MS = 50;
    static constexpr double TUTORIAL_DELAY_MS = 1000;
    static constexpr double DROP_SLIDE_MS = 100;
    static constexpr double REFRESH_SLIDE_MS = 200;
    static constexpr double CLEAR_SLIDE_MS = 400;
    static constexpr int RESULT_PAUSE_FRAMES = 6;
    static constexpr double LOCALNOTIF_DELAY_MS = 1000;
    static constexpr double BUTTON_OFF_ALPHA = 0.3;
    // A press on the undo button held this long takes every move back.
    static constexpr double UNDO_LONG_PRESS_MS = 600;
    static constexpr double UNDO_SLIDE_MS = 100;
    static constexpr const char* BLOCK_CONTAINER_NAME = "MyBlockContainer";
    static constexpr const char* HARDBACK = "HARDBACK";

    // Loads the layout; throws (naming the file) when it cannot be read.
    explicit GameScene(MainController& main);
    ~GameScene() override;

    void enter() override { onExitFrame3(); }
    void setup() override { setup3(); }
    void leave() override;

    // --- entry, set-up and start ---
    void onExitFrame3();
    void setup3();
    // (Re)starts the puzzle: labels, grid, stars; errors are caught and dropped.
    void defineLevelInfo(int level);
    void setGameButton();
    void removeGameButton();
    // "refreshLevelBtn", "backtoLevelsBtn" or "autoBtn".
    void clickGameBtn(const std::string& id);
    // The end of the hint dialog: rt::ev::COMPLETE (paid) or rt::ev::CLOSE.
    void hintEvent(const std::string& type);
    // Every block slides back to its first cell and the puzzle restarts.
    void refresh();
    void cancelFrame3();
    void gotoSelectQ();
    void removeGameStage();
    void onePause();
    void createResultScreen();
    // rt::ev::CANCEL (home) or rt::ev::CHANGE (next).
    void onResultScreenBtnClick(const std::string& type);
    void onKeyBack();
    // Takes the last move back (the block slides back): in challenge mode that counts as
    // one more move, in relax mode the move comes off the counter. False when there is
    // nothing to take back or the board is busy.
    bool undo();
    // Takes every move back to the start as one undo: one more move in challenge mode,
    // the counter back by all of them in relax mode.
    bool undoToStart();
    bool acceptsUndo() const;
    // A move the player made, with where the guide stood before it (when it was on).
    struct UndoEntry {
        MoveRecord move;
        std::optional<Guide::Mark> guide;
    };
    const std::vector<UndoEntry>& history() const { return history_; }

    // --- keyboard play ---
    // Tab or an arrow across the chosen block's axis chooses a block (a ring marks it); an
    // arrow along its axis slides it one cell. The presses on one block make one move,
    // counted when another block is chosen, after this pause, on an undo or at the clear.
    static constexpr double KEY_RUN_PAUSE_MS = 700;
    // A key of the app (AppLife's KEY_ codes): Backspace or Ctrl+Z undoes, Enter on the
    // result presses Next.
    void onKey(int keyCode, bool ctrlKey);
    Block* focusedBlock() const { return focusAlive_.expired() ? nullptr : focus_; }
    // "Watch the shortest" on the result screen: the screen steps aside while the stored
    // solution plays on the board, then comes back.
    void watchShortest();

    // --- the board ---
    void setLevelInfo();
    void locateBlocks();
    void settingLocateBlocks(const KindGrid& grid);
    void setBlockData(int row, int column);
    void createBlockContainer();
    void showBlockContainer();
    void removeBlockContainer();
    void removeBlocksEvent();
    void dragMe(Block& block);
    void dropMe();
    void leavedMe();
    void dropAnimation();
    void updateLevelInfo(Block& block);
    void stageClear(Block& target);

    // --- score, stars and rewards ---
    void calcScore();
    void updateLevelScore();
    void postAchievement();
    void postScoreRanking();
    void showLevelStars();
    void updateStars();
    std::int64_t getTotalScore() const;
    int getSolvedNum() const;
    int getMaxStarNum() const;
    int getMinLaborNum() const;
    bool isClearAll(int stageLevel) const;
    void tracsScore();

    // --- save and resume ---
    void saveState();
    void loading();
    void setLiteralInfo();

    // --- state ---
    int selectedLevel() const;
    int movementNum = 0;
    bool mouseDownAvailable = true;
    BoundaryRect boundaryForBlock;
    int movementScore = 0;
    double magnification = 1;
    int score = 0;
    int starNum = 0;
    int difCoin = 0;
    bool isRemoveButton = true;
    int countPause = 0;
    rt::XmlDoc xml3;
    // The restored cell tables while a saved game is rebuilt.
    std::optional<Snapshot> restored;

    // The board layer (held by the main controller) and its blocks in board order; null
    // or empty before the layout.
    rt::Sprite* blockContainer() const;
    std::vector<Block*> blocks() const;
    Block* findBlock(const std::string& id) const;
    Block* dragObject() const;
    Answer* answer() const { return answer_.get(); }
    Hint* hint() const { return hint_.get(); }
    rt::Sprite* resultScreen() const { return resultScreen_.get(); }
    Music* music() const { return music_.get(); }
    MovesToGoCounter* movesToGo() const { return movesToGo_.get(); }
    ShortestReplay* shortestReplay() const { return shortestReplay_.get(); }
    rt::DisplayObject* control(const std::string& name) const;
    rt::TextField* label(const std::string& name) const;
    // True once the set-up has laid the board out (fresh or restored).
    bool boardReady() const { return boardReady_; }
    // True from the clear on.
    bool cleared() const { return cleared_; }
    // A press on a block would be taken now: the puzzle runs, its ready time is over, no
    // block moves and no guide is settling.
    bool acceptsPress() const;
    // The guide's and the timing's state a press on a block is judged by, as of now.
    PressState pressState();

private:
    rt::TimerId after(double ms, std::function<void()> fn);
    void clearTimers();
    void startTutorialGuide();
    void startGuide();
    bool tutorialApplies() const;
    void slideBlocksBack(std::function<void()> done = {});
    void cancelDrag();
    void endDragListeners();
    void setMovementLabel();
    void closeHint();
    void closeResultScreen();
    void stopResultPause();
    void pageView(const std::string& page);
    void usageEvent(const std::string& event, const rt::Record& params);
    void uiOp(const std::string& op, rt::Record extra = {});
    std::string text(const std::string& path) const { return xml3.text(path); }
    void updateMovesToGo();
    // The result's "Your moves N / shortest M" line and its replay button.
    void showShortestOnResult();
    void stopShortest();
    bool takeBack(std::size_t count);
    void showUndoButton();
    void onUndoPress();
    void onUndoClick();
    void endUndoLongPress();
    void focusBlock(Block* b);
    void focusNext();
    void focusToward(int dc, int dr);
    void keySlide(int dc, int dr);
    void endKeyRun();
    void stopKeys();

    rt::Sprite* layer_ = nullptr;
    std::unique_ptr<Answer> answer_;
    std::shared_ptr<Hint> hint_;
    std::shared_ptr<rt::Sprite> resultScreen_;
    std::unique_ptr<Music> music_;
    std::unique_ptr<MovesToGoCounter> movesToGo_;
    std::unique_ptr<ShortestReplay> shortestReplay_;
    std::vector<rt::TimerId> timers_;
    rt::ListenerId keyBackListener_ = 0;
    std::vector<std::pair<rt::DisplayObject*, rt::ListenerId>> buttonListeners_;
    std::vector<rt::ListenerId> hintListeners_;
    std::vector<rt::ListenerId> resultListeners_;
    rt::ListenerId pauseListener_ = 0;
    // The drag in progress or settling.
    Block* dragObject_ = nullptr;
    std::weak_ptr<const void> dragAlive_;
    DragState drag_;
    rt::ListenerId dragReleaseListener_ = 0, stageReleaseListener_ = 0, dragFrameListener_ = 0;
    rt::Stage* dragStage_ = nullptr;
    bool dragging_ = false;
    rt::TimerId tutorialTimer_ = 0;
    bool boardReady_ = false;
    bool cleared_ = false;
    std::vector<UndoEntry> history_;
    std::vector<rt::ListenerId> undoListeners_;
    rt::TimerId undoLongPress_ = 0;
    bool undoLongPressed_ = false;
    rt::ListenerId keyListener_ = 0;
    Block* focus_ = nullptr;
    std::weak_ptr<const void> focusAlive_;
    std::shared_ptr<rt::Shape> focusRing_;
    // The run of key presses on the focused block: where it began, where it is now.
    bool keyRun_ = false;
    DragState keyDrag_;
    int keyColumn_ = 0, keyRow_ = 0;
    std::optional<Guide::Mark> keyGuide_;
    rt::TimerId keyRunTimer_ = 0;
};
