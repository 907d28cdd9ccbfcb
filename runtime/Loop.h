// The one event loop: a millisecond clock, display frames at a fixed rate, one-shot
// timers, per-step pollers and per-frame hooks. The clock moves only when a driver moves
// it: advance()/advanceFrames() for the virtual clock, tick() for real time.
#pragma once

#include <cstdint>
#include <limits>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/Events.h"

namespace rt {

using TimerId = std::uint64_t;
using HookId = std::uint64_t;

class Loop : public EventDispatcher {
public:
    static constexpr double kDefaultFrameRate = 24;

    static Loop& instance();

    // Milliseconds since the start (or the last reset()).
    double now() const { return now_; }

    // Takes effect from the next frame: it comes one new interval after the last frame
    // (or at once when that moment has already passed).
    void setFrameRate(double fps);
    double frameRate() const { return fps_; }
    std::uint64_t frameCount() const { return frameCount_; }
    double nextFrameTime() const;

    // Virtual clock: moves time forward by ms, running due timers and display frames in
    // time order. A timer due at the same moment as a frame runs before it.
    void advance(double ms);
    // Advances to the n-th next display frame (inclusive).
    void advanceFrames(int n);
    // Real time from a window backend: runs everything due up to realNowMs (ms from any
    // fixed origin). When the loop has fallen more than a frame behind, the missed frames
    // are dropped rather than run in a burst; the frame grid is kept, so there is no drift.
    void tick(double realNowMs);
    // Runs the pollers and whatever timers are due now, without moving the clock.
    void runDue();
    // Milliseconds until the next timer or frame is due (0 when overdue): how long a
    // backend may wait for input before calling tick() again.
    double msUntilNextDue() const;
    // The same, counting only what has work to do: timers, frames while anything listens for
    // frame events or a frame hook is busy, and a short poll interval while a poller is busy.
    // Infinite when nothing at all is pending: a window backend sleeps until input comes.
    double msUntilNextWork() const;
    // Whether the next frame would do anything (a frame event listener or a busy frame hook).
    bool frameWorkPending() const;
    // How often busy pollers (transfers in flight) are run while nothing else is due.
    static constexpr double kBusyPollMs = 10;

    // Pollers run at every step of the loop (after each timer or frame, and at the start
    // of every advance); frame hooks run in every frame between ENTER_FRAME and
    // EXIT_FRAME, lower order first, equal orders in the order added.
    HookId addPoller(std::function<void()> fn);
    HookId addFrameHook(std::function<void()> fn, int order = 0);
    // The same with a test of whether the hook has work now; a hook without one always has.
    HookId addPoller(std::function<void()> fn, std::function<bool()> busy);
    HookId addFrameHook(std::function<void()> fn, int order, std::function<bool()> busy);
    void removeHook(HookId id);

    TimerId setTimeout(std::function<void()> fn, double ms);
    // The same at an absolute time on the clock (a time already past runs at the next step).
    TimerId setTimeoutAt(std::function<void()> fn, double atMs);
    void clearTimeout(TimerId id);
    bool timeoutPending(TimerId id) const { return byId_.count(id) != 0; }

    // For tests: clock and frame count back to 0, every pending timeout dropped, the
    // default frame rate and the real-time origin forgotten. Hooks, pollers and event
    // listeners are kept (the layers above register them once per process).
    void reset();

private:
    Loop() = default;

    struct Hook {
        HookId id;
        int order;
        std::function<void()> fn;
        std::function<bool()> busy;
        bool removed = false;
    };
    static bool busy(const Hook& h) { return !h.busy || h.busy(); }
    using TimerKey = std::pair<double, std::uint64_t>;  // due time, order set

    // Stops early, at the frame time, once frameCount_ reaches frameGoal.
    void runUntil(double target, bool dropLateFrames,
                  std::uint64_t frameGoal = std::numeric_limits<std::uint64_t>::max());
    void runFrame();
    void runPollers();
    static void runHooks(const std::vector<std::shared_ptr<Hook>>& hooks);
    double frameTime(std::uint64_t k) const { return frameBase_ + double(k) * 1000.0 / fps_; }

    double now_ = 0;
    double fps_ = kDefaultFrameRate;
    std::uint64_t frameCount_ = 0;
    // Frame k of the current rate is due at frameBase_ + k * 1000 / fps_, computed from
    // the index rather than summed, so that 12 frames at 12 fps take exactly 1000 ms.
    double frameBase_ = 0;
    std::uint64_t nextFrameIndex_ = 1;
    double lastFrame_ = 0;
    bool running_ = false;
    bool realOriginSet_ = false;
    double realOrigin_ = 0;

    std::uint64_t nextSeq_ = 1;
    std::map<TimerKey, std::pair<TimerId, std::function<void()>>> timers_;
    std::unordered_map<TimerId, TimerKey> byId_;

    std::vector<std::shared_ptr<Hook>> pollers_;
    std::vector<std::shared_ptr<Hook>> frameHooks_;
};

TimerId setTimeout(std::function<void()> fn, double ms);
void clearTimeout(TimerId id);

}  // namespace rt
