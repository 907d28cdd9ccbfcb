// A click handler on a placed button. A picture takes no presses of its own (its container
// is the target), so for a picture the container listens to the clicks it is the target of
// and checks that the point lies on the button.
#pragma once

#include <functional>

#include "runtime/Display.h"

class Tap {
public:
    Tap() = default;
    // Listens weakly: the handler dies with `owner`.
    static Tap listen(rt::DisplayObject* button, std::function<void()> fn, const rt::Lifetime& owner);
    void remove();
    bool armed() const { return id_ != 0; }

private:
    rt::DisplayObject* from_ = nullptr;
    std::weak_ptr<const void> fromAlive_;
    rt::ListenerId id_ = 0;
};
