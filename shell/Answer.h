// The solution player on the board: walks the player through the stored shortest solution
// one move at a time with an arrow on the block to move, judges every move against the
// step's absolute expected end, and after the last stored move points the target at the
// exit. The rules are core/Guide's; this class moves the four shared arrow pictures.
#pragma once

#include <memory>
#include <string>

#include "core/Guide.h"
#include "runtime/Display.h"
#include "runtime/Events.h"
#include "runtime/Timer.h"

class Block;
class GameScene;

class Answer {
public:
    Answer();
    ~Answer();
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;

    // Binds the player to the game scene and its puzzle (selectedLevel): the step list
    // from the stored solution, back to step 0.
    void openStepByStepMode(GameScene& game);
    // Starts the guide: listens to the board's moves and the guide's end, starts the pulse
    // and the settle pause, and has the scene slide the blocks back and restart.
    void doStepByStepMode();
    // The guide is left: nothing more is judged, the pulse stops, the arrow comes off.
    void closeStepByStepMode();
    // A move was taken back: the guide returns to where it stood before that move, with
    // its arrow on the step's block again. Nothing happens while the guide is off.
    void restore(const Guide::Mark& mark);

    bool isOn() const { return guide_.isOn(); }
    const Guide& guide() const { return guide_; }
    int currentAns() const { return guide_.currentAns(); }
    int refreshCount() const { return guide_.refreshCount(); }
    const Guide::DemoObj& demoObj() const { return guide_.demoObj(); }
    int selectedLevel() const { return selectedLevel_; }
    rt::Timer* timerStepByStep() const { return timerStepByStep_.get(); }

    // The block carrying the arrow, its direction ("u", "d", "l", "r") and its picture;
    // null and empty while no arrow is shown.
    Block* arrowBlock() const;
    const std::string& arrowDirection() const { return attached_; }
    rt::DisplayObject* arrow() const;

    // The one shared picture of an arrow: the start-up's background load when it has
    // arrived, else a picture of the same file made once.
    static std::shared_ptr<rt::Sprite> arrowImage(const std::string& direction);

private:
    void pauseRefreshTime();
    void onBlockAction();
    void onStepByStepTimer();
    void addBlockArrow(Block& block, const std::string& direction);
    void updateBlockArrow(const std::string& direction);
    void removeBlockArrow();
    void centreArrow();
    void stopListening();

    GameScene* game_ = nullptr;
    std::weak_ptr<const void> gameAlive_;
    int selectedLevel_ = 0;
    Guide guide_;
    std::unique_ptr<rt::Timer> timerStepByStep_;
    rt::ListenerId frameListener_ = 0, blockActionListener_ = 0, exitListener_ = 0, timerListener_ = 0;
    // The arrow on show: its block (by pointer, checked alive) and direction.
    Block* arrowBlock_ = nullptr;
    std::weak_ptr<const void> arrowBlockAlive_;
    std::string attached_;
    std::shared_ptr<rt::Sprite> attachedImage_;
    rt::Lifetime lifetime_;
};
