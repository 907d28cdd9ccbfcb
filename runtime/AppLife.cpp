/*
 * Keeps the app's life state and turns what the host reports into events. Flags change before
 * their event is dispatched, so a listener sees the new state and a repeated call from it does
 * nothing. Leaving goes through a cancelable event for the back key and for requestExit(); quit()
 * itself only raises a flag to be read through quitRequested().
 */
#include "runtime/AppLife.h"

#include "runtime/Log.h"
#include "runtime/Singletons.h"

namespace rt {

AppLife& AppLife::instance() {
    static AppLife* life = Singletons::made(new AppLife(), &AppLife::reset);
    return *life;
}

void AppLife::activate() {
    if (active_) return;
    active_ = true;
    log::record("app", Record{{"event", "activate"}});
    dispatchEvent(ev::ACTIVATE);
}

void AppLife::deactivate() {
    if (!active_) return;
    active_ = false;
    log::record("app", Record{{"event", "deactivate"}});
    dispatchEvent(ev::DEACTIVATE);
}

bool AppLife::pressKey(int keyCode, bool ctrlKey) {
    KeyboardEvent e(ev::KEY_DOWN, keyCode, true, ctrlKey);
    bool notPrevented = dispatchEvent(e);
    // Other keys have no default action, so preventing them changes nothing here and the result is
    // false.
    if (keyCode == KEY_BACK) {
        log::record("app", Record{{"event", "back"}, {"prevented", !notPrevented}});
        if (notPrevented) {
            quit();
            return true;
        }
    }
    return false;
}

bool AppLife::requestExit() {
    Event e(ev::EXITING, false, true);
    if (!dispatchEvent(e)) return false;
    quit();
    return true;
}

void AppLife::setInvocation(Array arguments, std::string reason) {
    // A second invocation before delivery replaces the first, and listeners then get one INVOKE
    // with the latest arguments.
    arguments_ = std::move(arguments);
    reason_ = std::move(reason);
    log::record("app", Record{{"event", "invoke"}, {"arguments", Value(arguments_)}, {"reason", reason_}});
    invokePending_ = true;
    if (hasEventListener(ev::INVOKE)) {
        deliverPendingInvoke();
    } else if (!invokePoller_) {
        // A listener can only appear during a step, and pollers run after every step.
        invokePoller_ = Loop::instance().addPoller(
            [this] {
                if (hasEventListener(ev::INVOKE)) deliverPendingInvoke();
            },
            [] { return false; });
    }
}

void AppLife::setInvocationArgs(const std::vector<std::string>& arguments) {
    Array values;
    for (const auto& a : arguments) values.emplace_back(a);
    setInvocation(std::move(values));
}

// The poller goes first, since one delivery is all it waits for. The pending flag is cleared
// before the dispatch, so an invocation set by a listener is not lost.
void AppLife::deliverPendingInvoke() {
    if (invokePoller_) {
        Loop::instance().removeHook(invokePoller_);
        invokePoller_ = 0;
    }
    if (!invokePending_) return;
    invokePending_ = false;
    InvokeEvent e(arguments_, reason_);
    dispatchEvent(e);
}

void AppLife::setDescriptor(std::string applicationId, std::string versionNumber) {
    applicationId_ = std::move(applicationId);
    versionNumber_ = std::move(versionNumber);
}

void AppLife::setKeepAwakeHandler(std::function<void(bool)> handler) {
    keepAwakeHandler_ = std::move(handler);
    // A handler that arrives late is told the current state at once; later it hears changes only.
    if (keepAwakeHandler_) keepAwakeHandler_(keepAwake_);
}

void AppLife::quit() {
    if (quitRequested_) return;
    quitRequested_ = true;
    log::record("app", Record{{"event", "quit"}});
}

void AppLife::setKeepAwake(bool on) {
    if (on == keepAwake_) return;
    keepAwake_ = on;
    log::record("app", Record{{"event", "keepAwake"}, {"on", on}});
    if (keepAwakeHandler_) keepAwakeHandler_(on);
}

void AppLife::reset() {
    active_ = true;
    quitRequested_ = false;
    keepAwake_ = false;
    invokePending_ = false;
    // Without this the old poller would live on while its id is forgotten.
    if (invokePoller_) Loop::instance().removeHook(invokePoller_);
    invokePoller_ = 0;
    arguments_.clear();
    reason_ = "standard";
}

}  // namespace rt
