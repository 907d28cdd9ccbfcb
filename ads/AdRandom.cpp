/*
 * Supplies fractions from 0 up to but not including 1, serving queued values first so that callers
 * can fix coming draws.
 */
#include "ads/AdRandom.h"

#include <chrono>

AdRandom& AdRandom::instance() {
    static AdRandom* const one = new AdRandom();
    return *one;
}

AdRandom::AdRandom()
    : gen_(std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^ 0x5D0F1A7EULL) {}

double AdRandom::next() {
    if (!queued_.empty()) {
        double r = queued_.front();
        queued_.pop_front();
        return r;
    }
    // The top 53 bits as a fraction: the same numbers with every standard library.
    return double(gen_() >> 11) * (1.0 / 9007199254740992.0);
}

void AdRandom::seed(std::uint64_t s) {
    gen_.seed(s);
    queued_.clear();
}

void AdRandom::queue(double r) {
    // The negated test also catches NaN, which fails every comparison, and makes it 0.
    if (!(r >= 0)) r = 0;
    if (r >= 1) r = 0.9999999999999999;
    queued_.push_back(r);
}
