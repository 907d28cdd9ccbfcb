/*
 * Drives the replay as a chain of tweens and one-shot timers. start() sends the blocks back and
 * arms a timer, play() moves one block, and the end of that tween advances next_ and schedules the
 * next play(), until finish() hands over the result. The delayed callbacks test the lifetime token
 * before they touch the object, and the tween callbacks also test running_.
 */
#include "shell/ShortestReplay.h"

#include "runtime/Tween.h"
#include "shell/Block.h"
#include "shell/base/Effect.h"

namespace {

// Null when no block of the board carries the id; play() then ends the replay with false.
Block* blockOf(rt::Sprite& board, const std::string& id) {
    for (const auto& child : board.children())
        if (auto* b = dynamic_cast<Block*>(child.get()); b && b->id == id) return b;
    return nullptr;
}

}  // namespace

void ShortestReplay::later(double ms, std::function<void()> fn) {
    std::weak_ptr<const void> alive = lifetime_.token();
    timer_ = rt::setTimeout(
        [this, alive, fn = std::move(fn)] {
            if (alive.expired()) return;
            timer_ = 0;
            fn();
        },
        ms);
}

void ShortestReplay::start(rt::Sprite& board, std::function<void(bool)> done) {
    stop();
    board_ = &board;
    boardAlive_ = board.lifetime().token();
    done_ = std::move(done);
    running_ = true;
    next_ = 0;
    for (const auto& child : board.children())
        if (auto* b = dynamic_cast<Block*>(child.get())) {
            // A tween still moving the block would compete with the slide back.
            rt::Tween::killTweensOf(*b);
            rt::Tween::to(*b, BACK_SLIDE_MS,
                          {{rt::TweenProp::X, b->firstPositionX}, {rt::TweenProp::Y, b->firstPositionY}});
        }
    // At 600 ms against the 200 ms slide, the starting position rests for 400 ms before the first
    // move.
    later(START_PAUSE_MS, [this] { play(); });
}

void ShortestReplay::stop() {
    if (timer_) rt::clearTimeout(timer_);
    timer_ = 0;
    // board_ is a raw pointer, so it is followed only while the board's token is alive.
    if (running_ && !boardAlive_.expired())
        for (const auto& child : board_->children())
            if (auto* b = dynamic_cast<Block*>(child.get())) rt::Tween::killTweensOf(*b);
    running_ = false;
}

void ShortestReplay::play() {
    if (boardAlive_.expired()) return finish(false);
    if (next_ >= int(steps_.size())) return finish(false);
    const ReplayStep& step = steps_[next_];
    Block* b = blockOf(*board_, step.blockId);
    if (!b) return finish(false);
    std::weak_ptr<const void> alive = lifetime_.token();
    // With three steps, next_ is 2 on the last one: 2 + 1 == 3.
    const bool last = next_ + 1 == int(steps_.size());
    rt::Tween::to(*b, MOVE_MS, {{rt::TweenProp::X, cellX(step.column)}, {rt::TweenProp::Y, cellY(step.row)}},
                  [this, alive, b, last] {
                      if (alive.expired() || !running_) return;
                      ++next_;
                      if (!last) {
                          Effect::moved();
                          later(MOVE_PAUSE_MS, [this] { play(); });
                          return;
                      }
                      // The target is at the exit: out it goes, as at a clear.
                      Effect::clear();
                      rt::Tween::to(*b, EXIT_SLIDE_MS, {{rt::TweenProp::X, CLEAR_SLIDE_X}}, [this, alive] {
                          if (!alive.expired() && running_) finish(true);
                      });
                  });
}

void ShortestReplay::finish(bool cleared) {
    running_ = false;
    // done_ is moved out and running_ cleared first, so the callback may call start() again
    // without replacing the function being run.
    if (std::function<void(bool)> done = std::move(done_)) done(cleared);
}
