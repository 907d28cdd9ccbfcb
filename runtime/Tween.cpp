/*
 * Runs tweens from one process-wide list that a single frame hook steps. to() samples the start
 * values, takes shared properties away from older tweens of the same object and appends the new
 * tween to the list. Ending a tween only marks it done; its entry leaves the list at the end of a
 * later stepAll(), so kill calls can loop over the list without disturbing it, and readers must
 * skip entries marked done.
 */
#include "runtime/Tween.h"

#include <algorithm>

#include "runtime/Loop.h"

namespace rt {

// Tweens step before the display layer's frame hooks, so a frame shows the values of its
// own moment.
constexpr int kTweenHookOrder = -100;

struct Tween::Access {
    static std::vector<std::shared_ptr<Tween>>& live() {
        static auto* tweens = new std::vector<std::shared_ptr<Tween>>();
        return *tweens;
    }
    static void ensureHook() {
        static bool hooked = false;
        if (hooked) return;
        hooked = true;
        Loop::instance().addFrameHook(stepAll, kTweenHookOrder, [] { return !live().empty(); });
    }
    static void stepAll() {
        auto& tweens = live();
        if (tweens.empty()) return;
        double now = Loop::instance().now();
        auto snapshot = tweens;  // completion calls may start or kill tweens
        // done_ is read just before each step, since a completion call earlier in this pass may
        // have killed a later tween. A tween started by such a call is not in the snapshot and
        // gets its first step in a later pass.
        for (auto& t : snapshot)
            if (!t->done_) t->step(now);
        tweens.erase(
            std::remove_if(tweens.begin(), tweens.end(), [](const std::shared_ptr<Tween>& t) { return t->done_; }),
            tweens.end());
    }
    static std::shared_ptr<Tween> make() { return std::shared_ptr<Tween>(new Tween()); }
};

std::shared_ptr<Tween> Tween::to(Tweenable& target, double durationMs, Targets targets,
                                 std::function<void()> onComplete) {
    auto tween = Access::make();
    tween->target_ = &target;
    tween->lifetime_ = target.tweenLifetime();
    tween->start_ = Loop::instance().now();
    tween->duration_ = durationMs > 0 ? durationMs : 0;
    tween->onComplete_ = std::move(onComplete);
    // A target already gone gives a tween that is done but not completed; it never enters the
    // list, so its completion call does not run.
    if (tween->lifetime_.expired()) {
        tween->done_ = true;
        return tween;
    }
    // A property listed twice keeps its last target: X to 10, then X to 50, leaves one channel to
    // 50. The start value is read now, so taking over an older tween halfway continues from where
    // that one stands.
    for (auto& [prop, value] : targets) {
        auto same = [p = prop](const Channel& c) { return c.prop == p; };
        tween->channels_.erase(std::remove_if(tween->channels_.begin(), tween->channels_.end(), same),
                               tween->channels_.end());
        tween->channels_.push_back({prop, target.tweenValue(prop), value});
    }
    for (auto& other : Access::live()) {
        if (other->done_ || other->target_ != &target) continue;
        for (auto& c : tween->channels_) {
            auto same = [p = c.prop](const Channel& o) { return o.prop == p; };
            other->channels_.erase(std::remove_if(other->channels_.begin(), other->channels_.end(), same),
                                   other->channels_.end());
        }
        if (other->channels_.empty()) other->kill();
    }
    Access::ensureHook();
    Access::live().push_back(tween);
    return tween;
}

void Tween::killTweensOf(const Tweenable& target) {
    for (auto& t : Access::live())
        if (t->target_ == &target) t->kill();
}

void Tween::killAll() {
    for (auto& t : Access::live()) t->kill();
}

bool Tween::isTweening(const Tweenable& target) {
    // The expiry test matters because a new object may sit at the address of a destroyed one whose
    // tween is still listed.
    for (auto& t : Access::live())
        if (!t->done_ && t->target_ == &target && !t->lifetime_.expired()) return true;
    return false;
}

std::size_t Tween::activeCount() {
    return std::count_if(Access::live().begin(), Access::live().end(),
                         [](const std::shared_ptr<Tween>& t) { return !t->done_; });
}

void Tween::kill() {
    done_ = true;
    onComplete_ = nullptr;
}

void Tween::step(double now) {
    if (lifetime_.expired()) {
        kill();
        return;
    }
    // With start 1000 and duration 200, a step at 1050 gives f = 0.25, so 0 to 100 reads 25. On
    // landing the target itself is written, which avoids rounding.
    bool landed = duration_ <= 0 || now - start_ >= duration_;
    double f = landed ? 1 : (now - start_) / duration_;
    for (auto& c : channels_) target_->setTweenValue(c.prop, landed ? c.to : c.from + (c.to - c.from) * f);
    if (!landed) return;
    done_ = completed_ = true;
    // Moved out first, so that a completion call that kills this tween does not destroy the
    // function while it runs.
    auto done = std::move(onComplete_);
    onComplete_ = nullptr;
    if (done) done();
}

}  // namespace rt
