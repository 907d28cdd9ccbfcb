// String-typed events dispatched synchronously, with priorities, the capture, target and
// bubble phases along a parent chain, and weak subscriptions.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/Value.h"

namespace rt {

class EventDispatcher;

enum class EventPhase { None, Capturing, AtTarget, Bubbling };

class Event {
public:
    explicit Event(std::string type, bool bubbles = false, bool cancelable = false)
        : type_(std::move(type)), bubbles_(bubbles), cancelable_(cancelable) {}
    virtual ~Event() = default;

    const std::string& type() const { return type_; }
    bool bubbles() const { return bubbles_; }
    bool cancelable() const { return cancelable_; }
    EventPhase phase() const { return phase_; }
    EventDispatcher* target() const { return target_; }
    EventDispatcher* currentTarget() const { return currentTarget_; }

    // Only a cancelable event can have its default action suppressed.
    void preventDefault() {
        if (cancelable_) defaultPrevented_ = true;
    }
    bool isDefaultPrevented() const { return defaultPrevented_; }
    void stopPropagation() { stopped_ = true; }
    void stopImmediatePropagation() { stopped_ = stoppedNow_ = true; }

    template <class T>
    T* as() {
        return dynamic_cast<T*>(this);
    }

    // Free payload for plain named events.
    Value data;

private:
    friend class EventDispatcher;
    std::string type_;
    bool bubbles_;
    bool cancelable_;
    bool defaultPrevented_ = false;
    bool stopped_ = false;
    bool stoppedNow_ = false;
    EventPhase phase_ = EventPhase::None;
    EventDispatcher* target_ = nullptr;
    EventDispatcher* currentTarget_ = nullptr;
};

struct MouseEvent : Event {
    MouseEvent(std::string type, double stageX, double stageY, bool bubbles = true)
        : Event(std::move(type), bubbles), stageX(stageX), stageY(stageY) {}
    double stageX, stageY;
    double localX = 0, localY = 0;  // filled for each listener's object by the display layer
};

struct KeyboardEvent : Event {
    KeyboardEvent(std::string type, int keyCode, bool cancelable = true, bool ctrlKey = false)
        : Event(std::move(type), true, cancelable), keyCode(keyCode), ctrlKey(ctrlKey) {}
    int keyCode;
    bool ctrlKey;  // a Control key was held
};

struct StatusEvent : Event {
    StatusEvent(std::string type, std::string code, std::string level)
        : Event(std::move(type)), code(std::move(code)), level(std::move(level)) {}
    std::string code, level;
};

struct HttpStatusEvent : Event {
    HttpStatusEvent(std::string type, int status) : Event(std::move(type)), status(status) {}
    int status;
};

struct ErrorEvent : Event {
    ErrorEvent(std::string type, std::string text, int errorId = 0)
        : Event(std::move(type)), text(std::move(text)), errorId(errorId) {}
    std::string text;
    int errorId;
};

using Listener = std::function<void(Event&)>;
using ListenerId = std::uint64_t;

// Held by an object whose listeners must die with it: pass `lifetime.token()` as the
// owner of a subscription and the listener is dropped, not called, once the object is gone.
class Lifetime {
public:
    Lifetime() : alive_(std::make_shared<char>(0)) {}
    Lifetime(const Lifetime&) : Lifetime() {}
    Lifetime& operator=(const Lifetime&) { return *this; }
    std::weak_ptr<const void> token() const { return alive_; }

private:
    std::shared_ptr<char> alive_;
};

struct ListenOptions {
    bool useCapture = false;
    int priority = 0;                 // higher first; equal priorities in the order added
    std::weak_ptr<const void> owner;  // when set, the subscription is weak
};

class EventDispatcher {
public:
    EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;
    virtual ~EventDispatcher();

    ListenerId addEventListener(const std::string& type, Listener fn, ListenOptions opts = {});
    // Weak subscription shorthand.
    ListenerId addEventListener(const std::string& type, Listener fn, const Lifetime& owner, int priority = 0);
    void removeEventListener(ListenerId id);
    void removeEventListeners(const std::string& type);
    bool hasEventListener(const std::string& type) const;

    // Runs capture (root first), target, then bubble (when the event bubbles) along
    // eventParent(). Listeners added during a dispatch wait for the next one; listeners
    // removed during it are not called. Returns false when the default was prevented.
    bool dispatchEvent(Event& e);
    bool dispatchEvent(const std::string& type);

    // The next object up the chain for capture and bubble; none by default.
    virtual EventDispatcher* eventParent() const { return nullptr; }

private:
    struct Entry;
    void invoke(Event& e, bool capture);
    void prune();

    std::vector<std::shared_ptr<Entry>> listeners_;
    std::shared_ptr<bool> alive_;
    int dispatching_ = 0;
};

ListenerId nextListenerId();

// Standard event types.
namespace ev {
inline constexpr const char* COMPLETE = "complete";
inline constexpr const char* CLOSE = "close";
inline constexpr const char* CANCEL = "cancel";
inline constexpr const char* CHANGE = "change";
inline constexpr const char* ERROR = "error";
inline constexpr const char* IO_ERROR = "ioError";
inline constexpr const char* SECURITY_ERROR = "securityError";
inline constexpr const char* HTTP_STATUS = "httpStatus";
inline constexpr const char* STATUS = "status";
inline constexpr const char* ENTER_FRAME = "enterFrame";
inline constexpr const char* EXIT_FRAME = "exitFrame";
inline constexpr const char* TIMER = "timer";
inline constexpr const char* TIMER_COMPLETE = "timerComplete";
inline constexpr const char* MOUSE_DOWN = "mouseDown";
inline constexpr const char* MOUSE_UP = "mouseUp";
inline constexpr const char* MOUSE_MOVE = "mouseMove";
inline constexpr const char* CLICK = "click";
inline constexpr const char* ROLL_OVER = "rollOver";
inline constexpr const char* ROLL_OUT = "rollOut";
inline constexpr const char* KEY_DOWN = "keyDown";
inline constexpr const char* KEY_UP = "keyUp";
inline constexpr const char* ACTIVATE = "activate";
inline constexpr const char* DEACTIVATE = "deactivate";
inline constexpr const char* ADDED_TO_STAGE = "addedToStage";
inline constexpr const char* REMOVED_FROM_STAGE = "removedFromStage";
inline constexpr const char* RESIZE = "resize";
inline constexpr const char* NETWORK_CHANGE = "networkChange";
inline constexpr const char* INVOKE = "invoke";
inline constexpr const char* EXITING = "exiting";
inline constexpr const char* LOCATION_CHANGE = "locationChange";
inline constexpr const char* LOCATION_CHANGING = "locationChanging";
}  // namespace ev

}  // namespace rt
