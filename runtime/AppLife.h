// Application life: activation and deactivation, the hardware back key with a default
// action that can be suppressed, keeping the screen awake, invocation, quitting and the
// application descriptor's id and version. The host reports what happens to the app; the
// app asks for what it wants.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runtime/Events.h"
#include "runtime/Loop.h"
#include "runtime/Value.h"

namespace rt {

// ev::INVOKE: the arguments the app was started or brought forward with.
struct InvokeEvent : Event {
    InvokeEvent(Array arguments, std::string reason)
        : Event(ev::INVOKE), arguments(std::move(arguments)), reason(std::move(reason)) {}
    Array arguments;
    std::string reason;  // "standard", or "notification" when a notification brought it up
};

class AppLife : public EventDispatcher {
public:
    static constexpr int KEY_BACK = 16777238;
    static constexpr int KEY_MENU = 16777234;
    // Keys of a desktop keyboard, for play without a touch screen.
    static constexpr int KEY_BACKSPACE = 8;
    static constexpr int KEY_TAB = 9;
    static constexpr int KEY_ENTER = 13;
    static constexpr int KEY_LEFT = 37;
    static constexpr int KEY_UP = 38;
    static constexpr int KEY_RIGHT = 39;
    static constexpr int KEY_DOWN = 40;
    static constexpr int KEY_Z = 90;

    static AppLife& instance();

    // Host side. A launched app is in front: active() starts true, and activate() while
    // active (or deactivate() while not) dispatches nothing.
    void activate();
    void deactivate();
    // Dispatches a cancelable KEY_DOWN with the key code; the back key's default action,
    // unless a listener prevented it, quits. Returns true when the default action ran.
    bool pressKey(int keyCode, bool ctrlKey = false);
    bool pressBack() { return pressKey(KEY_BACK); }
    // The system asks the app to close (window closed): a cancelable EXITING, then quit()
    // unless prevented.
    bool requestExit();
    // Dispatches INVOKE. Until someone listens for INVOKE the invocation waits and is
    // delivered at the first loop step after the first listener subscribed.
    void setInvocation(Array arguments, std::string reason = "standard");
    void setInvocationArgs(const std::vector<std::string>& arguments);
    void setDescriptor(std::string applicationId, std::string versionNumber);
    // The window backend's way to keep the display on.
    void setKeepAwakeHandler(std::function<void(bool)> handler);

    // App side.
    void quit();
    bool quitRequested() const { return quitRequested_; }
    void setKeepAwake(bool on);
    bool keepAwake() const { return keepAwake_; }
    bool active() const { return active_; }
    const Array& invocationArgs() const { return arguments_; }
    const std::string& invocationReason() const { return reason_; }
    const std::string& applicationId() const { return applicationId_; }
    const std::string& versionNumber() const { return versionNumber_; }

    // For tests: back to a freshly launched state (listeners and descriptor kept).
    void reset();

private:
    AppLife() = default;
    void deliverPendingInvoke();

    bool active_ = true;
    bool quitRequested_ = false;
    bool keepAwake_ = false;
    bool invokePending_ = false;
    HookId invokePoller_ = 0;
    Array arguments_;
    std::string reason_ = "standard";
    std::string applicationId_ = "test.maker.slideout";  // reverse domain under maker.test
    std::string versionNumber_ = "1.0.0";
    std::function<void(bool)> keepAwakeHandler_;
};

}  // namespace rt
