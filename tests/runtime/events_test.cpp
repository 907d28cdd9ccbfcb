/*
 * Checks the path an event takes through linked dispatchers and which listeners hear it on the
 * way. Dispatching on a node follows eventParent to find its ancestors, runs their capture
 * listeners from the root down, then the target's own, and goes back up if the event bubbles.
 * Other tests cover priority, subscriptions tied to an owner's lifetime, and listeners that change
 * the list or destroy the dispatcher while an event is being delivered.
 */
#include "runtime/Events.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace rt;

namespace {

// The parent is a plain pointer that is not owned, so a parent must be declared before its
// children and outlive them.
struct Node : EventDispatcher {
    explicit Node(Node* parent = nullptr) : parent(parent) {}
    EventDispatcher* eventParent() const override { return parent; }
    Node* parent;
};

}  // namespace

TEST(Events, CaptureTargetBubbleOrder) {
    Node root, mid(&root), leaf(&mid);
    std::vector<std::string> seen;
    // Makes a listener that notes its name and the phase as a number: 1 for capture, 2 at the
    // target, 3 while bubbling. The name is copied because the parameter is gone when the listener
    // runs.
    auto log = [&](const char* who) {
        return [&seen, who](Event& e) {
            seen.push_back(std::string(who) + ":" + std::to_string(static_cast<int>(e.phase())));
        };
    };
    root.addEventListener("x", log("root-cap"), ListenOptions{true, 0, {}});
    mid.addEventListener("x", log("mid-cap"), ListenOptions{true, 0, {}});
    leaf.addEventListener("x", log("leaf-cap"), ListenOptions{true, 0, {}});  // not called at target
    leaf.addEventListener("x", log("leaf"));
    mid.addEventListener("x", log("mid"));
    root.addEventListener("x", log("root"));

    Event bubbling("x", true);
    leaf.dispatchEvent(bubbling);
    EXPECT_EQ(seen, (std::vector<std::string>{"root-cap:1", "mid-cap:1", "leaf:2", "mid:3", "root:3"}));

    seen.clear();
    // An event that does not bubble still passes the capture listeners on its way down; only the
    // way back up is left out.
    Event flat("x", false);
    leaf.dispatchEvent(flat);
    EXPECT_EQ(seen, (std::vector<std::string>{"root-cap:1", "mid-cap:1", "leaf:2"}));
}

TEST(Events, StopPropagationAndPreventDefault) {
    Node root, leaf(&root);
    int rootCalls = 0, second = 0;
    leaf.addEventListener("k", [](Event& e) {
        e.stopPropagation();
        e.preventDefault();
    });
    leaf.addEventListener("k", [&](Event&) { ++second; });
    root.addEventListener("k", [&](Event&) { ++rootCalls; });
    // The last argument makes the event cancelable. Without it, as in the second event,
    // preventDefault has no effect and dispatchEvent returns true.
    Event e("k", true, true);
    EXPECT_FALSE(leaf.dispatchEvent(e));
    EXPECT_EQ(second, 1);  // same object still runs
    EXPECT_EQ(rootCalls, 0);

    Event notCancelable("k", true, false);
    EXPECT_TRUE(leaf.dispatchEvent(notCancelable));

    leaf.addEventListener(
        "n", [](Event& ev) { ev.stopImmediatePropagation(); }, ListenOptions{false, 5, {}});
    leaf.addEventListener("n", [&](Event&) { ++second; });
    leaf.dispatchEvent("n");
    // The count is 2 from the two "k" events alone. The "n" listener with priority 5 runs first
    // and stops the one after it on the same object.
    EXPECT_EQ(second, 2);
}

TEST(Events, PrioritiesThenOrderAdded) {
    EventDispatcher d;
    std::string order;
    d.addEventListener("p", [&](Event&) { order += "a"; });
    d.addEventListener(
        "p", [&](Event&) { order += "b"; }, ListenOptions{false, 10, {}});
    d.addEventListener("p", [&](Event&) { order += "c"; });
    d.addEventListener(
        "p", [&](Event&) { order += "d"; }, ListenOptions{false, 10, {}});
    d.dispatchEvent("p");
    // Higher priority goes first, and equals keep the order in which they were added: b and d at
    // 10, then a and c.
    EXPECT_EQ(order, "bdac");
}

TEST(Events, WeakSubscriptionDroppedWithOwner) {
    EventDispatcher d;
    int calls = 0;
    auto owner = std::make_unique<Lifetime>();
    // Passing a Lifetime ties the subscription to it, so no call to remove the listener is needed
    // when the owner goes.
    d.addEventListener(
        "w", [&](Event&) { ++calls; }, *owner);
    d.dispatchEvent("w");
    owner.reset();
    d.dispatchEvent("w");
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(d.hasEventListener("w"));
}

TEST(Events, ChangesDuringDispatchAreSafe) {
    EventDispatcher d;
    std::string order;
    // Declared ahead because the first listener refers to it, while its value is known only once
    // the second has been added.
    ListenerId second = 0;
    d.addEventListener("c", [&](Event&) {
        order += "1";
        d.removeEventListener(second);                           // not called this time
        d.addEventListener("c", [&](Event&) { order += "3"; });  // called next time
    });
    second = d.addEventListener("c", [&](Event&) { order += "2"; });
    d.dispatchEvent("c");
    EXPECT_EQ(order, "1");
    d.dispatchEvent("c");
    // The second round adds "1" and then the "3" subscribed in the first. The "3" added during
    // this round has to wait for a third.
    EXPECT_EQ(order, "113");
}

TEST(Events, DispatcherDestroyedByItsListener) {
    auto victim = std::make_unique<Node>();
    Node* raw = victim.get();
    int after = 0;
    // Frees the dispatcher while it is still calling listeners. After this one returns, the
    // dispatch must not touch the object or go on to the next listener.
    raw->addEventListener("die", [&](Event&) { victim.reset(); });
    raw->addEventListener("die", [&](Event&) { ++after; });
    // Goes through the plain pointer because the owning one is emptied during the call.
    raw->dispatchEvent("die");
    EXPECT_EQ(victim, nullptr);
    EXPECT_EQ(after, 0);
}
