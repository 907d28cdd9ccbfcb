// Shows a puzzle's stored shortest solution on the board: every block slides back to its
// first cell, then the moves follow one another at a pace the eye can follow, and the
// target leaves through the exit as at a clear. The board's blocks are found by id.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/Shortest.h"
#include "runtime/Display.h"
#include "runtime/Events.h"
#include "runtime/Loop.h"

class ShortestReplay {
public:
    static constexpr double BACK_SLIDE_MS = 200;
    static constexpr double START_PAUSE_MS = 600;
    static constexpr double MOVE_MS = 400;
    static constexpr double MOVE_PAUSE_MS = 300;
    static constexpr double EXIT_SLIDE_MS = 400;

    explicit ShortestReplay(std::vector<ReplayStep> steps) : steps_(std::move(steps)) {}
    ~ShortestReplay() { stop(); }

    // Plays on the blocks of `board`; `done` runs once the target has left (true), or when
    // a step names no block of the board (false). A second start begins again.
    void start(rt::Sprite& board, std::function<void(bool cleared)> done);
    // Ends the replay where it stands, without calling done.
    void stop();
    bool running() const { return running_; }
    bool empty() const { return steps_.empty(); }
    // Moves shown so far.
    int stepsDone() const { return next_; }

private:
    void play();
    void finish(bool cleared);
    void later(double ms, std::function<void()> fn);

    std::vector<ReplayStep> steps_;
    rt::Sprite* board_ = nullptr;
    std::weak_ptr<const void> boardAlive_;
    std::function<void(bool)> done_;
    rt::TimerId timer_ = 0;
    int next_ = 0;
    bool running_ = false;
    rt::Lifetime lifetime_;
};
