// The one source of the advertising draws (banner draw, notice-or-rating split, flip wall
// campaign): uniform numbers in [0, 1) from a seeded generator, so a run can be repeated.
// Tests fix the next draws with queue().
#pragma once

#include <cstdint>
#include <deque>
#include <random>

class AdRandom {
public:
    static AdRandom& instance();

    // A number in [0, 1): the next queued one, else the generator's.
    double next();
    // Restarts the generator and drops the queued numbers.
    void seed(std::uint64_t s);
    // The given number is given out before any generated one (values outside [0, 1) are
    // clamped into it).
    void queue(double r);
    void clearQueue() { queued_.clear(); }

private:
    AdRandom();
    std::mt19937_64 gen_;
    std::deque<double> queued_;
};
