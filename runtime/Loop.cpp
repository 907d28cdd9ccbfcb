/*
 * Runs timers, frames and pollers on one clock, now_, which moves forward only inside runUntil().
 * advance(), advanceFrames() and runDue() drive it by hand, while tick() follows real time.
 * runUntil() takes due timers and frames in order of time and calls the pollers at the start and
 * after each step. Callbacks may add or remove timers and hooks but must not drive or reset the
 * loop.
 */
#include "runtime/Loop.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "runtime/Singletons.h"

namespace rt {

namespace {
constexpr double kMinFrameRate = 0.01;
constexpr double kMaxFrameRate = 1000;

// Clears the flag even when a callback throws, so the loop can be driven again. When the
// constructor itself throws, the destructor does not run and the outer run keeps its flag.
struct RunningGuard {
    explicit RunningGuard(bool& flag) : flag(flag) {
        if (flag) throw std::logic_error("the loop was driven from inside one of its own callbacks");
        flag = true;
    }
    ~RunningGuard() { flag = false; }
    bool& flag;
};
}  // namespace

Loop& Loop::instance() {
    static Loop* loop =
        Singletons::made(new Loop(), &Loop::reset);  // never destroyed: timers may outlive static objects
    return *loop;
}

void Loop::setFrameRate(double fps) {
    // Written as a negation so that NaN also becomes the minimum rate.
    if (!(fps >= kMinFrameRate)) fps = kMinFrameRate;
    fps = std::min(fps, kMaxFrameRate);
    fps_ = fps;
    double interval = 1000.0 / fps_;
    // Keeps the distance from the last frame if the new interval has not yet passed. With the last
    // frame at 1000 and now 1010, 50 fps puts the next at 1020; at 200 fps 1005 is already over,
    // so a frame is due at once.
    if (lastFrame_ + interval >= now_) {
        frameBase_ = lastFrame_;
        nextFrameIndex_ = 1;
    } else {
        frameBase_ = now_;
        nextFrameIndex_ = 0;
    }
}

double Loop::nextFrameTime() const { return frameTime(nextFrameIndex_); }

void Loop::advance(double ms) {
    if (!(ms > 0)) ms = 0;
    runUntil(now_ + ms, false);
}

// Repeats because a callback may change the rate and so move the next frame beyond the target. The
// goal makes runUntil() stop right after the last wanted frame.
void Loop::advanceFrames(int n) {
    std::uint64_t goal = frameCount_ + static_cast<std::uint64_t>(std::max(n, 0));
    while (frameCount_ < goal) runUntil(nextFrameTime(), false, goal);
}

void Loop::tick(double realNowMs) {
    if (!std::isfinite(realNowMs)) return;
    // The first tick ties the two clocks together: real time 5000 with now_ at 200 gives origin
    // 4800, so real time 5016 means 216.
    if (!realOriginSet_) {
        realOrigin_ = realNowMs - now_;
        realOriginSet_ = true;
    }
    double target = realNowMs - realOrigin_;
    if (target < now_) return;  // a clock that stepped back: wait for it
    runUntil(target, true);
}

void Loop::runDue() { runUntil(now_, false); }

// Counts the next frame even if nothing listens to it, unlike msUntilNextWork().
double Loop::msUntilNextDue() const {
    double next = nextFrameTime();
    if (!timers_.empty()) next = std::min(next, timers_.begin()->first.first);
    return std::max(0.0, next - now_);
}

bool Loop::frameWorkPending() const {
    if (hasEventListener(ev::ENTER_FRAME) || hasEventListener(ev::EXIT_FRAME)) return true;
    for (auto& h : frameHooks_)
        if (busy(*h)) return true;
    return false;
}

// Returns infinity when no timer, frame work or busy poller is waiting. Pollers have no due time,
// so a busy one caps the wait instead.
double Loop::msUntilNextWork() const {
    double next = std::numeric_limits<double>::infinity();
    if (frameWorkPending()) next = nextFrameTime();
    if (!timers_.empty()) next = std::min(next, timers_.begin()->first.first);
    double wait = std::max(0.0, next - now_);
    for (auto& h : pollers_)
        if (busy(*h)) return std::min(wait, kBusyPollMs);
    return wait;
}

void Loop::runUntil(double target, bool dropLateFrames, std::uint64_t frameGoal) {
    RunningGuard guard(running_);
    // At 50 fps from base 0 with frame 1 next, target 95 gives k = 4: the frame at 80 runs and
    // those at 20, 40 and 60 are dropped. Timers are not dropped.
    if (dropLateFrames && nextFrameTime() + 1000.0 / fps_ <= target) {
        // More than a whole frame behind: skip to the last frame of the grid that is due.
        auto k = static_cast<std::uint64_t>(std::floor((target - frameBase_) * fps_ / 1000.0));
        while (k > nextFrameIndex_ && frameTime(k) > target) --k;
        // The index must not go back, or a frame would run twice. The loop above corrects a k that
        // rounding made too high.
        nextFrameIndex_ = std::max(k, nextFrameIndex_);
    }
    runPollers();
    for (;;) {
        double frameAt = nextFrameTime();
        bool frameDue = frameAt <= target;
        auto first = timers_.begin();
        bool timerDue = first != timers_.end() && first->first.first <= target;
        if (!frameDue && !timerDue) break;
        // On a tie the timer goes before the frame.
        if (timerDue && (!frameDue || first->first.first <= frameAt)) {
            // The callback sees its own due time, not the target, so timeouts it sets count from
            // there.
            now_ = std::max(now_, first->first.first);
            // The entry leaves both tables before the call, so the callback can clear its own id
            // or change other timers without touching a live iterator.
            auto fn = std::move(first->second.second);
            byId_.erase(first->second.first);
            timers_.erase(first);
            fn();
        } else {
            now_ = std::max(now_, frameAt);
            // Updated before the frame runs, so that setFrameRate() called from a listener
            // measures from this frame.
            lastFrame_ = frameAt;
            ++nextFrameIndex_;
            runFrame();
            if (frameCount_ >= frameGoal) {
                runPollers();
                return;
            }
        }
        runPollers();
    }
    // With nothing more due, the clock covers the rest of the way. The early return above leaves
    // it at the frame's time.
    now_ = std::max(now_, target);
}

void Loop::runFrame() {
    // Raised first, so listeners already see the current frame counted.
    ++frameCount_;
    dispatchEvent(ev::ENTER_FRAME);
    runHooks(frameHooks_);
    dispatchEvent(ev::EXIT_FRAME);
}

void Loop::runPollers() { runHooks(pollers_); }

void Loop::runHooks(const std::vector<std::shared_ptr<Hook>>& hooks) {
    if (hooks.empty()) return;
    // The copied pointers also keep a hook alive while it removes itself, and the removed flag
    // skips one that an earlier hook took out in this pass.
    auto snapshot = hooks;  // hooks may be added or removed while they run
    for (auto& h : snapshot)
        if (!h->removed) h->fn();
}

HookId Loop::addPoller(std::function<void()> fn) { return addPoller(std::move(fn), {}); }

HookId Loop::addPoller(std::function<void()> fn, std::function<bool()> busy) {
    // Hooks and timers draw ids from the same counter, so no two share one.
    HookId id = nextSeq_++;
    pollers_.push_back(std::make_shared<Hook>(Hook{id, 0, std::move(fn), std::move(busy)}));
    return id;
}

HookId Loop::addFrameHook(std::function<void()> fn, int order) { return addFrameHook(std::move(fn), order, {}); }

HookId Loop::addFrameHook(std::function<void()> fn, int order, std::function<bool()> busy) {
    HookId id = nextSeq_++;
    // Lower orders run first; upper_bound puts a new hook behind those of equal order.
    auto at = std::upper_bound(frameHooks_.begin(), frameHooks_.end(), order,
                               [](int o, const std::shared_ptr<Hook>& h) { return o < h->order; });
    frameHooks_.insert(at, std::make_shared<Hook>(Hook{id, order, std::move(fn), std::move(busy)}));
    return id;
}

void Loop::removeHook(HookId id) {
    for (auto* list : {&pollers_, &frameHooks_}) {
        for (auto it = list->begin(); it != list->end(); ++it) {
            if ((*it)->id == id) {
                (*it)->removed = true;
                list->erase(it);
                return;
            }
        }
    }
}

TimerId Loop::setTimeout(std::function<void()> fn, double ms) {
    // A zero timeout set from a callback falls due within the same runUntil() pass.
    if (!(ms > 0)) ms = 0;  // also NaN
    return setTimeoutAt(std::move(fn), now_ + ms);
}

TimerId Loop::setTimeoutAt(std::function<void()> fn, double atMs) {
    if (!(atMs > now_)) atMs = now_;
    TimerId id = nextSeq_++;
    // Ids grow, so timers for the same moment run in the order they were set: at 100, id 7 comes
    // before id 8.
    TimerKey key{atMs, id};
    timers_.emplace(key, std::make_pair(id, std::move(fn)));
    byId_.emplace(id, key);
    return id;
}

void Loop::clearTimeout(TimerId id) {
    auto it = byId_.find(id);
    // An id that has already run or been cleared is ignored.
    if (it == byId_.end()) return;
    timers_.erase(it->second);
    byId_.erase(it);
}

// Restores the clock, frame grid and timers, but leaves hooks and listeners in place. The id
// counter goes on, so an old timer id cannot hit a new timer.
void Loop::reset() {
    if (running_) throw std::logic_error("the loop cannot be reset from inside one of its own callbacks");
    // Dropped callbacks may own objects whose destructors clear timeouts: release them
    // after the tables are consistent again.
    auto dropped = std::move(timers_);
    timers_.clear();
    byId_.clear();
    now_ = 0;
    fps_ = kDefaultFrameRate;
    frameCount_ = 0;
    frameBase_ = 0;
    // The first frame comes one interval after time 0, not at 0.
    nextFrameIndex_ = 1;
    lastFrame_ = 0;
    realOriginSet_ = false;
    realOrigin_ = 0;
    dropped.clear();
}

TimerId setTimeout(std::function<void()> fn, double ms) { return Loop::instance().setTimeout(std::move(fn), ms); }

void clearTimeout(TimerId id) { Loop::instance().clearTimeout(id); }

}  // namespace rt
