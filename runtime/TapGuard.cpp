#include "runtime/TapGuard.h"

#include <limits>

#include "runtime/Log.h"
#include "runtime/Loop.h"

namespace rt {

struct TapGuard::State {
    double shownAt = 0;
    double quietMs = kQuietMs;
    bool pressTaken = false;    // the press under way began on the overlay after its quiet time
    bool releaseTaken = false;  // the release under way ends such a press
};

void TapGuard::attach(DisplayObject& overlay, double quietMs) {
    state_ = std::make_shared<State>();
    state_->quietMs = quietMs;
    restart();

    std::shared_ptr<State> state = state_;
    DisplayObject* self = &overlay;
    auto handle = [state, self](Event& e) {
        bool take = false;
        if (e.type() == ev::MOUSE_DOWN) {
            take = state->pressTaken = Loop::instance().now() - state->shownAt >= state->quietMs;
            if (!take) log::record("tapguard", Record{{"overlay", self->name()}, {"refused", "early press"}});
        } else if (e.type() == ev::MOUSE_UP) {
            take = state->releaseTaken = state->pressTaken;
            state->pressTaken = false;
        } else {
            take = state->releaseTaken;
            state->releaseTaken = false;
        }
        if (!take) e.stopImmediatePropagation();
    };
    // Capture reaches the overlay before any of its parts; at-target covers presses on the
    // overlay itself (its dimmed layer).
    for (const char* type : {ev::MOUSE_DOWN, ev::MOUSE_UP, ev::CLICK}) {
        ListenOptions capture;
        capture.useCapture = true;
        capture.priority = std::numeric_limits<int>::max();
        capture.owner = overlay.lifetime().token();
        overlay.addEventListener(type, handle, capture);
        ListenOptions atTarget = capture;
        atTarget.useCapture = false;
        overlay.addEventListener(
            type,
            [handle](Event& e) {
                if (e.phase() == EventPhase::AtTarget) handle(e);
            },
            atTarget);
    }
}

void TapGuard::restart() {
    if (!state_) return;
    state_->shownAt = Loop::instance().now();
    state_->pressTaken = state_->releaseTaken = false;
}

}  // namespace rt
