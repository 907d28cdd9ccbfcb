// The registry of the process's one-object classes: each registers, when its object is made,
// how that object goes back to the state it was made in; resetAll() takes every one made so
// far back at once (tests, and a fresh run in the same process).
#pragma once

#include <functional>

namespace rt {

class Singletons {
public:
    // `key` names the object (its address, or a fixed address for one that is made anew after
    // a release); a key added again moves to the end, as its object was made last.
    static void add(const void* key, std::function<void()> reset);
    // The registration of an object made by its instance(): its method `reset` takes it back.
    template <class T>
    static T* made(T* one, void (T::*reset)()) {
        add(one, [one, reset] { (one->*reset)(); });
        return one;
    }
    // Resets every registered object, the last made first: a later one may use an earlier one
    // while it lets go. One made during the resets is fresh already and is left alone; a
    // second call finds fresh objects and changes nothing.
    static void resetAll();
};

}  // namespace rt
