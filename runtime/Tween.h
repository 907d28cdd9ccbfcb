// Linear tweens of an object's position, scale and alpha over a duration, stepped on every
// display frame, with a completion call.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace rt {

enum class TweenProp { X, Y, ScaleX, ScaleY, Alpha };

struct Tweenable {
    virtual ~Tweenable() = default;
    virtual double tweenValue(TweenProp) const = 0;
    virtual void setTweenValue(TweenProp, double) = 0;
    // Expires when the object is destroyed; its tweens then stop without touching it.
    virtual std::weak_ptr<const void> tweenLifetime() const = 0;
};

class Tween {
public:
    using Targets = std::vector<std::pair<TweenProp, double>>;

    // Moves each property from its value now to its target at constant speed, landing
    // exactly on the target on the first frame at or after durationMs, then calls
    // onComplete once. A property already driven by another tween of the same object is
    // taken over: the older tween lets it go, and an older tween left with nothing to drive
    // ends without its completion call.
    static std::shared_ptr<Tween> to(Tweenable& target, double durationMs, Targets targets,
                                     std::function<void()> onComplete = {});
    // Ends every tween of the object where it stands, without completion calls.
    static void killTweensOf(const Tweenable& target);
    static bool isTweening(const Tweenable& target);
    // Ends every tween, without completion calls (between tests).
    static void killAll();
    static std::size_t activeCount();

    void kill();
    bool active() const { return !done_; }
    // True once it has landed on its targets (not when killed).
    bool completed() const { return completed_; }
    double duration() const { return duration_; }

    struct Access;  // for the stepping registry

private:
    Tween() = default;
    struct Channel {
        TweenProp prop;
        double from, to;
    };
    void step(double now);

    Tweenable* target_ = nullptr;
    std::weak_ptr<const void> lifetime_;
    double start_ = 0;
    double duration_ = 0;
    std::vector<Channel> channels_;
    std::function<void()> onComplete_;
    bool done_ = false;
    bool completed_ = false;
};

}  // namespace rt
