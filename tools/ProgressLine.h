// One progress line on the terminal, redrawn in place a few times a second with the time so
// far and an estimate of the time left; nothing at all when standard error is not a terminal
// or the tool runs quiet.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <unistd.h>

class ProgressLine {
public:
    explicit ProgressLine(bool quiet) : on_(!quiet && ::isatty(2)) {}
    ~ProgressLine() { clear(); }

    bool on() const { return on_; }

    // `what` done so far, `fraction` (0 to 1) of the whole work. Any thread may call it.
    void show(double fraction, const std::string& what) {
        if (!on_) return;
        std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
        if (!lock) return;
        const double now = seconds();
        if (now - lastShown_ < 0.2) return;
        lastShown_ = now;
        std::string left = "";
        if (fraction > 0.01)
            left = ", about " + std::to_string(static_cast<long>(now * (1 - fraction) / fraction + 0.5)) + " s left";
        std::fprintf(stderr, "\r\033[K%s, %ld s so far%s", what.c_str(), static_cast<long>(now), left.c_str());
        std::fflush(stderr);
        shown_ = true;
    }

    // Takes the line off, so that what follows starts on a clean line.
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!shown_) return;
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        shown_ = false;
    }

private:
    double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

    const bool on_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::mutex mutex_;
    double lastShown_ = -1;
    bool shown_ = false;
};
