#include "runtime/Timer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace rt {

namespace {
// A repeating timer never ticks twice in the same millisecond, so that a zero delay
// cannot stall the loop.
constexpr double kMinPeriod = 1;

double checkedDelay(double ms) {
    if (!std::isfinite(ms) || ms < 0) throw std::invalid_argument("timer delay must be finite and not negative");
    return ms;
}
}  // namespace

Timer::Timer(double delayMs, int repeatCount) : delay_(checkedDelay(delayMs)), repeatCount_(std::max(repeatCount, 0)) {}

Timer::~Timer() {
    if (pending_) Loop::instance().clearTimeout(pending_);
}

void Timer::start() {
    if (running_) return;
    running_ = true;
    schedule(Loop::instance().now() + std::max(delay_, kMinPeriod));
}

void Timer::stop() {
    running_ = false;
    if (pending_) Loop::instance().clearTimeout(pending_);
    pending_ = 0;
}

void Timer::reset() {
    stop();
    count_ = 0;
}

void Timer::setDelay(double delayMs) {
    delay_ = checkedDelay(delayMs);
    if (running_) {
        Loop::instance().clearTimeout(pending_);
        schedule(Loop::instance().now() + std::max(delay_, kMinPeriod));
    }
}

void Timer::schedule(double atMs) {
    due_ = atMs;
    std::weak_ptr<char> alive = alive_;
    pending_ = Loop::instance().setTimeoutAt(
        [this, alive] {
            if (alive.lock()) fire();
        },
        atMs);
}

void Timer::fire() {
    pending_ = 0;
    ++count_;
    std::weak_ptr<char> alive = alive_;
    dispatchEvent(ev::TIMER);
    // A handler may have destroyed, stopped, reset or restarted the timer.
    if (!alive.lock() || !running_ || pending_) return;
    if (repeatCount_ > 0 && count_ >= repeatCount_) {
        running_ = false;
        dispatchEvent(ev::TIMER_COMPLETE);
        return;
    }
    // The next tick keeps to the grid of the first (callbacks run at their due time).
    double next = due_ + std::max(delay_, kMinPeriod);
    schedule(next);
}

}  // namespace rt
