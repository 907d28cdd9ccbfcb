/*
 * Delivers events synchronously to listeners that each dispatcher keeps in priority order. A
 * dispatch first records the chain of parents, then runs invoke on the ancestors for capture, on
 * the target, and on the ancestors again for bubbling. Removing a listener marks its entry, and
 * prune erases marked entries once the dispatcher is no longer running listeners. Because a
 * listener may destroy dispatchers, a shared flag tells whether an ancestor or the running
 * dispatcher still exists.
 */
#include "runtime/Events.h"

#include <algorithm>

namespace rt {

struct EventDispatcher::Entry {
    ListenerId id;
    std::string type;
    Listener fn;
    bool capture;
    int priority;
    bool weak;
    std::weak_ptr<const void> owner;
    bool removed = false;

    // A weak entry goes dead by itself when its owner expires, with no call to remove it.
    bool live() const { return !removed && (!weak || !owner.expired()); }
};

ListenerId nextListenerId() {
    // The counter is shared by all dispatchers and the first id is 1, so an id from one dispatcher
    // matches no entry in another.
    static ListenerId next = 0;
    return ++next;
}

EventDispatcher::EventDispatcher() : alive_(std::make_shared<bool>(true)) {}

EventDispatcher::~EventDispatcher() { *alive_ = false; }

ListenerId EventDispatcher::addEventListener(const std::string& type, Listener fn, ListenOptions opts) {
    auto e = std::make_shared<Entry>();
    e->id = nextListenerId();
    e->type = type;
    e->fn = std::move(fn);
    e->capture = opts.useCapture;
    e->priority = opts.priority;
    std::weak_ptr<const void> empty;
    // Tells an owner that was never set from one that has already expired: the expired one still
    // differs from an empty pointer in ownership order, so its entry is weak and dead from the
    // start.
    e->weak = opts.owner.owner_before(empty) || empty.owner_before(opts.owner);
    e->owner = std::move(opts.owner);
    // Keep the list sorted by priority (stable: later equal priorities go after).
    auto pos = std::find_if(listeners_.begin(), listeners_.end(),
                            [&](const std::shared_ptr<Entry>& x) { return x->priority < e->priority; });
    ListenerId id = e->id;
    // With priorities 5, 0, 0 in the list, a new 3 goes before the first 0 and a new 0 goes last.
    listeners_.insert(pos, std::move(e));
    return id;
}

ListenerId EventDispatcher::addEventListener(const std::string& type, Listener fn, const Lifetime& owner,
                                             int priority) {
    ListenOptions opts;
    opts.priority = priority;
    opts.owner = owner.token();
    return addEventListener(type, std::move(fn), std::move(opts));
}

void EventDispatcher::removeEventListener(ListenerId id) {
    for (auto& e : listeners_)
        if (e->id == id) e->removed = true;
    prune();
}

void EventDispatcher::removeEventListeners(const std::string& type) {
    for (auto& e : listeners_)
        if (e->type == type) e->removed = true;
    prune();
}

bool EventDispatcher::hasEventListener(const std::string& type) const {
    return std::any_of(listeners_.begin(), listeners_.end(),
                       [&](const std::shared_ptr<Entry>& e) { return e->type == type && e->live(); });
}

void EventDispatcher::prune() {
    // The count covers nested dispatches on the same object, so erasing waits for the outermost
    // one.
    if (dispatching_ > 0) return;
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                    [](const std::shared_ptr<Entry>& e) { return !e->live(); }),
                     listeners_.end());
}

void EventDispatcher::invoke(Event& e, bool capture) {
    // A snapshot: listeners added now wait for the next dispatch.
    std::vector<std::shared_ptr<Entry>> snapshot;
    for (auto& l : listeners_)
        if (l->type == e.type() && l->capture == capture && l->live()) snapshot.push_back(l);
    if (snapshot.empty()) return;
    // This copy keeps the flag readable after the dispatcher itself is gone; no member may be
    // touched once it reads false.
    auto alive = alive_;
    ++dispatching_;
    e.currentTarget_ = this;
    for (auto& l : snapshot) {
        // An earlier listener may have removed this one or released its owner since the snapshot.
        if (!l->live()) continue;
        Listener fn = l->fn;  // the listener may remove itself while running
        fn(e);
        if (!*alive) return;  // this dispatcher was destroyed by a listener
        if (e.stoppedNow_) break;
    }
    --dispatching_;
    prune();
}

bool EventDispatcher::dispatchEvent(Event& e) {
    e.target_ = this;
    e.stopped_ = e.stoppedNow_ = false;
    // The route is fixed before any listener runs, so reparenting during the dispatch does not
    // change it.
    std::vector<std::weak_ptr<bool>> aliveChain;
    std::vector<EventDispatcher*> chain;  // ancestors, nearest first
    for (EventDispatcher* p = eventParent(); p; p = p->eventParent()) {
        chain.push_back(p);
        aliveChain.push_back(p->alive_);
    }
    auto alive = [&](std::size_t i) {
        auto a = aliveChain[i].lock();
        return a && *a;
    };

    e.phase_ = EventPhase::Capturing;
    // Runs from the root down: with three ancestors the indices are 2, 1, 0.
    for (std::size_t i = chain.size(); i-- > 0 && !e.stopped_;)
        if (alive(i)) chain[i]->invoke(e, true);

    if (!e.stopped_) {
        // Listeners added with useCapture are not run on the target itself.
        e.phase_ = EventPhase::AtTarget;
        invoke(e, false);
    }

    if (e.bubbles()) {
        e.phase_ = EventPhase::Bubbling;
        for (std::size_t i = 0; i < chain.size() && !e.stopped_; ++i)
            if (alive(i)) chain[i]->invoke(e, false);
    }
    e.phase_ = EventPhase::None;
    e.currentTarget_ = nullptr;
    return !e.isDefaultPrevented();
}

bool EventDispatcher::dispatchEvent(const std::string& type) {
    Event e(type);
    return dispatchEvent(e);
}

}  // namespace rt
