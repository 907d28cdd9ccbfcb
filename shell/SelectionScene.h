// The selection scene: the level list (tutorial and difficulty levels of the mode), the
// group list (runs of 50 puzzles) and the puzzle list (a thumbnail, the lock, solved and
// star marks of every puzzle of the group), one at a time in the frame "scrollOutLine",
// each built anew whenever it is shown. Three buttons under the frame lead home, to the
// level list and to the group list; the back key steps back one list. Choosing an open
// puzzle starts the game scene; "Continue game" resumes the saved game of the mode. A tap on
// a locked puzzle offers to open it for coins.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/DisplayText.h"
#include "runtime/Loop.h"
#include "shell/Scene.h"
#include "shell/base/Tap.h"

class BlockPanel;
class ReleaseStage;
class ScrollPan;

class SelectionScene : public Scene {
public:
    static constexpr double LIST_GAP = 5;
    static constexpr double LOAD_SAVE_DELAY_MS = 250;
    static constexpr double STEP_DELAY_MS = 50;
    static constexpr double DISABLED_ALPHA = 0.3;

    // Loads the layout and the entry clips; throws (naming the file) when one cannot be read.
    explicit SelectionScene(MainController& main);
    ~SelectionScene() override;

    void setup() override { setup2(); }
    void leave() override;

    // --- set-up ---
    void setup2();
    void initUiOnFrame2();

    // --- the three lists ---
    void showLevelEasySel();
    void showLevelSubdivSel();
    void showLevelIdSel();
    void addLevelIdListSelFormV2();
    void initLevelButton();
    void onSelectLevelEasyEvent(int index);
    void onSelectLevelSubdivEvent(int index);
    void onLevelIdSelectedEvent(int index);
    // The unlock offer for the locked entry `index` of the puzzle list. Bought: the puzzle is
    // marked unlocked and its entry drawn open; otherwise nothing changes.
    void offerRelease(int index);
    void startGame();
    // Enters the game scene to restore the saved game.
    void loadingGame();

    // --- closing and the buttons ---
    void closeSelectEasy();
    void closeSelectSubdiv();
    void closeSelectLevelId();
    void closeScreenOnframe2();
    void openButtonOnFrame2();
    void closeButtonOnFrame2();
    void onLevelButton();
    void onGroupButton();
    void onGoTopButton();
    void backOnFrame2();
    void onKeyBackFrame2();
    void cancelFrame2();
    void removeFrame2();

    void setLevelEasyTitle();
    void setSubdivSelectTitle();
    void setPuzzleSelectTitle();

    // --- what the scene shows ---
    rt::Sprite* layer() const { return layer_; }
    rt::Sprite* scrollOutLine() const { return scrollOutLine_; }
    ScrollPan* scrollPanEasy() const { return scrollPanEasy_.get(); }
    ScrollPan* scrollPanSubdiv() const { return scrollPanSubdiv_.get(); }
    ScrollPan* scrollPanLevelId() const { return scrollPanLevelId_.get(); }
    // The scroller on show, or null.
    ScrollPan* currentList() const;
    // The puzzle entry clip.
    rt::Sprite* selectLevel() const { return selectLevel_.get(); }
    // Whether the resume button reacts now.
    bool canResume() const;
    // The unlock offer while it is open, or null.
    ReleaseStage* releaseStage() const { return releaseStage_.get(); }

    // The puzzle entry clip as it is drawn for entry i of the current group (marks, label,
    // thumbnail), before its snapshot; for the benchmark and tests.
    void drawPuzzleEntry(int i);
    // The label each entry of the list on show was drawn with, in order.
    const std::vector<std::string>& entryLabels() const { return entryLabels_; }
    // Every entry picture of the current group's puzzle list.
    std::vector<std::shared_ptr<rt::DisplayObject>> puzzleEntries();

private:
    using Handler = void (SelectionScene::*)(int);

    void after(double ms, std::function<void()> fn);
    std::shared_ptr<ScrollPan> makeScroller(double& w, double& h);
    void fillList(ScrollPan& pan, const std::vector<std::shared_ptr<rt::DisplayObject>>& entries, double x, double w,
                  double h, Handler handler);
    void closeList(std::shared_ptr<ScrollPan>& pan);
    void hidePager();
    void setTitle(const std::string& text);
    void arm(const char* name, void (SelectionScene::*handler)());
    void pageView(const std::string& page);
    void showResumeButton(bool inPuzzleList);
    void releaseEnded(bool bought);
    void closeRelease();
    rt::DisplayObject* control(const std::string& name) const;

    rt::Sprite* layer_ = nullptr;
    rt::Sprite* scrollOutLine_ = nullptr;
    std::shared_ptr<rt::Sprite> levelButton_;   // LevelButtonV2
    std::shared_ptr<rt::Sprite> subdivButton_;  // LevelSubdivButton
    std::shared_ptr<rt::Sprite> selectLevel_;   // selectLevelMc2
    std::unique_ptr<BlockPanel> blockPanel_;
    std::shared_ptr<ScrollPan> scrollPanEasy_, scrollPanSubdiv_, scrollPanLevelId_;
    std::vector<std::pair<std::string, Tap>> buttonTaps_;
    Tap resumeTap_;
    rt::ListenerId keyBackListener_ = 0;
    std::vector<rt::TimerId> timers_;
    std::vector<std::string> entryLabels_;
    std::shared_ptr<ReleaseStage> releaseStage_;
    std::vector<rt::ListenerId> releaseListeners_;
    int releaseIndex_ = -1;
    // When the offer last closed; the list takes no tap for a moment after.
    double releaseClosedAt_ = -1e9;
    static constexpr double RELEASE_REARM_MS = 300;
};
