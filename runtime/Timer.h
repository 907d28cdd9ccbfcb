// A repeating timer on the loop's clock: TIMER on every tick, TIMER_COMPLETE after the
// last one when a repeat count is set.
#pragma once

#include <memory>

#include "runtime/Events.h"
#include "runtime/Loop.h"

namespace rt {

class Timer : public EventDispatcher {
public:
    // repeatCount 0 runs until stopped. Throws std::invalid_argument for a negative or
    // non-finite delay.
    explicit Timer(double delayMs, int repeatCount = 0);
    ~Timer() override;

    void start();  // no effect while running
    void stop();   // keeps the tick count
    void reset();  // stops and sets the tick count back to 0
    int currentCount() const { return count_; }
    int repeatCount() const { return repeatCount_; }
    void setRepeatCount(int n) { repeatCount_ = n < 0 ? 0 : n; }
    bool running() const { return running_; }
    double delay() const { return delay_; }
    // While running, the current interval starts again from now with the new delay.
    void setDelay(double delayMs);

private:
    void schedule(double atMs);
    void fire();

    double delay_;
    int repeatCount_;
    int count_ = 0;
    bool running_ = false;
    TimerId pending_ = 0;
    double due_ = 0;
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace rt
