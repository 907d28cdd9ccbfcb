/*
 * Shows the guide's current step as an arrow on a block. openStepByStepMode binds the scene and
 * the step list and must come first; doStepByStepMode then subscribes to frames, timer ticks,
 * board actions and the exit event. Frames place the arrow, board actions are judged by guide_,
 * and ticks change the arrow's scale. The scene and the arrow's block are raw pointers paired with
 * weak lifetime tokens, which tell whether the object still exists.
 */
#include "shell/Answer.h"

#include <map>

#include "core/LevelManager.h"
#include "runtime/Loop.h"
#include "shell/Block.h"
#include "shell/base/BulkLoad.h"
#include "shell/GameScene.h"

namespace {

LevelManager& lm() { return LevelManager::instance(); }

// The picture of an arrow made here when the background load has not brought it.
std::shared_ptr<rt::Sprite> ownArrow(const std::string& direction) {
    // One sprite per direction is kept for the rest of the run, so repeated calls hand back the
    // same object.
    static std::map<std::string, std::shared_ptr<rt::Sprite>> made;
    std::shared_ptr<rt::Sprite>& holder = made[direction];
    if (!holder) {
        holder = std::make_shared<rt::Sprite>();
        holder->addChild(std::make_shared<rt::Picture>(arrowImagePath(direction), 0, 0));
        holder->setMouseEnabled(false);
        holder->setMouseChildren(false);
    }
    return holder;
}

}  // namespace

std::shared_ptr<rt::Sprite> Answer::arrowImage(const std::string& direction) {
    // A direction without an image path leaves here, before the chain below, whose last branch
    // would take it for right.
    if (arrowImagePath(direction).empty()) return nullptr;
    BulkLoad& loads = BulkLoad::instance();
    std::shared_ptr<rt::Sprite> loaded = direction == "u"   ? loads.bitmap_up
                                         : direction == "d" ? loads.bitmap_down
                                         : direction == "l" ? loads.bitmap_left
                                                            : loads.bitmap_right;
    if (loaded) {
        // The arrow lies over its block: presses go through it to the block.
        loaded->setMouseEnabled(false);
        loaded->setMouseChildren(false);
        return loaded;
    }
    return ownArrow(direction);
}

Answer::Answer() = default;

// The arrow picture is shared and can outlive this object, so it has to be taken off its block
// explicitly.
Answer::~Answer() {
    stopListening();
    removeBlockArrow();
}

void Answer::openStepByStepMode(GameScene& game) {
    game_ = &game;
    gameAlive_ = game.lifetime().token();
    selectedLevel_ = game.selectedLevel();
    const LevelManager& m = lm();
    // The guide keeps this lookup and may call it after the scene is gone, so the token is tested
    // before game_ is used. A missing block also gives no position.
    guide_.openStepByStepMode(m.answerOf(selectedLevel_), m.minMovesOf(selectedLevel_),
                              [this](const std::string& id) -> std::optional<GuidePosition> {
                                  if (gameAlive_.expired()) return std::nullopt;
                                  Block* b = game_->findBlock(id);
                                  if (!b) return std::nullopt;
                                  return GuidePosition{b->x(), b->y()};
                              });
}

void Answer::doStepByStepMode() {
    if (!game_ || gameAlive_.expired()) return;
    // Drops the subscriptions of an earlier start; otherwise a restart would have each move judged
    // twice.
    stopListening();
    LevelManager& m = lm();
    exitListener_ = m.addEventListener(
        LevelManager::EXIT_STEP_BY_STEP, [this](rt::Event&) { closeStepByStepMode(); }, lifetime_);
    blockActionListener_ = m.addEventListener(
        LevelManager::BLOCK_ACTION, [this](rt::Event&) { onBlockAction(); }, lifetime_);

    // The timer is created once and reused; reset() brings it back to its start for each new run.
    if (!timerStepByStep_) timerStepByStep_ = std::make_unique<rt::Timer>(GUIDE_PULSE_MS, 0);
    timerStepByStep_->reset();
    timerListener_ = timerStepByStep_->addEventListener(
        rt::ev::TIMER, [this](rt::Event&) { onStepByStepTimer(); }, lifetime_);
    timerStepByStep_->start();

    guide_.doStepByStepMode();
    frameListener_ = rt::Loop::instance().addEventListener(
        rt::ev::ENTER_FRAME, [this](rt::Event&) { pauseRefreshTime(); }, lifetime_);

    removeBlockArrow();
    game_->refresh();
}

// The settle pause, then one step display a frame while the guide runs.
void Answer::pauseRefreshTime() {
    if (gameAlive_.expired()) return;
    Guide::FrameResult r = guide_.onFrame();
    if (r.beginStepByStep) lm().setGameOptions_bStepByStep(true);
    if (!guide_.isOn()) return;
    const Guide::DemoObj& d = guide_.demoObj();
    // The old arrow comes off even when the block is unchanged, because addBlockArrow does nothing
    // while an arrow is up.
    if (r.guidedBlock) {
        removeBlockArrow();
        lm().setGameOptions_block(*r.guidedBlock);
        if (Block* b = game_->findBlock(*r.guidedBlock); b && !d.icon.empty()) addBlockArrow(*b, d.icon);
    } else if (guide_.phase() == Guide::Phase::Guiding && d.block.empty()) {
        removeBlockArrow();
    }
    // Once the final arrow is up there is nothing more to show frame by frame.
    if (guide_.phase() == Guide::Phase::Final && frameListener_) {
        rt::Loop::instance().removeEventListener(frameListener_);
        // Zero marks the frame listener as gone; restore() tests this to decide whether to
        // subscribe again.
        frameListener_ = 0;
    }
}

void Answer::onBlockAction() {
    const std::optional<MoveRecord>& record = lm().actObj();
    if (!record) return;
    // After a finished step the arrow is only removed; pauseRefreshTime puts up the next one when
    // the guide names a block. A repointed step keeps its block and changes just the direction.
    switch (guide_.onBlockAction(*record)) {
        case Guide::Judgement::StepDone: removeBlockArrow(); break;
        case Guide::Judgement::Repointed: updateBlockArrow(guide_.demoObj().icon); break;
        case Guide::Judgement::Ignored: break;
    }
}

void Answer::restore(const Guide::Mark& mark) {
    // guide_.restore stands last in the condition, so the guide's state is left alone when the
    // scene is not there.
    if (!game_ || gameAlive_.expired() || !guide_.restore(mark)) return;
    removeBlockArrow();
    const Guide::DemoObj& d = guide_.demoObj();
    if (!d.block.empty()) {
        lm().setGameOptions_block(d.block);
        if (Block* b = game_->findBlock(d.block); b && !d.icon.empty()) {
            addBlockArrow(*b, d.icon);
            // The new arrow takes the current pulse scale at once instead of waiting for the next
            // tick, and is centred again because its size changed.
            if (rt::DisplayObject* a = arrow()) a->setScale(guide_.arrowScale());
            centreArrow();
        }
    }
    // Going back from the final arrow needs the frame listener that pauseRefreshTime removed. The
    // test for 0 keeps a second one from being added when it is still there.
    if (guide_.phase() == Guide::Phase::Guiding && !frameListener_)
        frameListener_ = rt::Loop::instance().addEventListener(
            rt::ev::ENTER_FRAME, [this](rt::Event&) { pauseRefreshTime(); }, lifetime_);
}

void Answer::onStepByStepTimer() {
    guide_.onStepByStepTimer();
    if (rt::DisplayObject* a = arrow()) {
        a->setScale(guide_.arrowScale());
        centreArrow();
    }
}

void Answer::closeStepByStepMode() {
    stopListening();
    if (timerStepByStep_) timerStepByStep_->reset();
    guide_.closeStepByStepMode();
    // The scale goes back to 1 before the removal: the picture is shared, and arrow() can no
    // longer find it afterwards.
    if (rt::DisplayObject* a = arrow()) a->setScale(1);
    removeBlockArrow();
}

void Answer::stopListening() {
    LevelManager& m = lm();
    if (exitListener_) m.removeEventListener(exitListener_);
    if (blockActionListener_) m.removeEventListener(blockActionListener_);
    if (frameListener_) rt::Loop::instance().removeEventListener(frameListener_);
    if (timerListener_ && timerStepByStep_) timerStepByStep_->removeEventListener(timerListener_);
    exitListener_ = blockActionListener_ = frameListener_ = timerListener_ = 0;
}

Block* Answer::arrowBlock() const { return arrowBlockAlive_.expired() ? nullptr : arrowBlock_; }

rt::DisplayObject* Answer::arrow() const {
    Block* b = arrowBlock();
    if (!b || !attachedImage_) return nullptr;
    // A picture that has since been taken off or moved to another parent counts as no arrow, so it
    // is neither scaled nor removed from the wrong place.
    return attachedImage_->parent() == b ? attachedImage_.get() : nullptr;
}

void Answer::addBlockArrow(Block& block, const std::string& direction) {
    if (arrow()) return;
    std::shared_ptr<rt::Sprite> image = arrowImage(direction);
    if (!image) return;
    block.addChild(image);
    arrowBlock_ = &block;
    arrowBlockAlive_ = block.lifetime().token();
    attached_ = direction;
    attachedImage_ = image;
    centreArrow();
}

void Answer::updateBlockArrow(const std::string& direction) {
    // The local pointer is needed because removeBlockArrow clears arrowBlock_ before the new
    // picture is attached. The scale is saved for the same reason, so the pulse goes on without a
    // jump.
    Block* b = arrowBlock();
    if (!b || direction == attached_) return;
    double scale = arrow() ? arrow()->scaleX() : 1;
    removeBlockArrow();
    std::shared_ptr<rt::Sprite> image = arrowImage(direction);
    if (!image) return;
    image->setScale(scale);
    b->addChild(image);
    arrowBlock_ = b;
    arrowBlockAlive_ = b->lifetime().token();
    attached_ = direction;
    attachedImage_ = image;
    centreArrow();
}

void Answer::removeBlockArrow() {
    // The picture leaves its parent first, since arrow() works from the members cleared below.
    if (rt::DisplayObject* a = arrow()) a->parent()->removeChild(a);
    arrowBlock_ = nullptr;
    arrowBlockAlive_.reset();
    attached_.clear();
    attachedImage_.reset();
}

// Half the difference between the block's picture and the arrow's size now, each axis.
void Answer::centreArrow() {
    Block* b = arrowBlock();
    rt::DisplayObject* a = arrow();
    if (!b || !a) return;
    // With a block picture 120 wide, an arrow 60 wide sits at x = 30; grown to 72 it moves to 24,
    // so it pulses about the block's centre.
    a->setPosition((Block::pictureWidth(b->blockKind()) - a->width()) / 2,
                   (Block::pictureHeight(b->blockKind()) - a->height()) / 2);
}
