// Native-extension bridge: the game opens a context by extension id, calls the native
// half's functions by name and hears from it through status events (code, level).
// The native halves are simulated in-process: each extension id registers a factory.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/Events.h"
#include "runtime/Value.h"

namespace rt {

// A call the bridge cannot make: unknown function, disposed context, or a native failure.
class ExtensionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ExtensionContext;

// The native side of one context. A simulated half defines its functions and reports
// status events; reports reach the context on the loop's next step, never during a call.
class NativeHalf {
public:
    using Function = std::function<Value(const std::vector<Value>& args)>;

    virtual ~NativeHalf() = default;

    void define(const std::string& name, Function fn);
    bool defines(const std::string& name) const { return functions_.count(name) != 0; }
    // Dropped once the context is disposed or gone.
    void dispatchStatus(const std::string& code, const std::string& level);
    // The context was disposed.
    virtual void onDispose() {}

private:
    friend class ExtensionContext;
    std::map<std::string, Function> functions_;
    std::weak_ptr<ExtensionContext> context_;
};

class NativeRegistry {
public:
    // Builds the native half of a new context of the given type; null refuses it.
    using Factory = std::function<std::shared_ptr<NativeHalf>(const std::string& contextType)>;

    // A later registration for the same id replaces the earlier one.
    static void add(const std::string& extensionId, Factory factory);
    static void remove(const std::string& extensionId);
    static bool has(const std::string& extensionId);
    static void clear();
};

class ExtensionContext : public EventDispatcher, public std::enable_shared_from_this<ExtensionContext> {
public:
    // Null when no native half is registered for the id, or its factory refuses.
    static std::shared_ptr<ExtensionContext> createExtensionContext(const std::string& extensionId,
                                                                    const std::string& contextType);
    ~ExtensionContext() override;

    // Throws ExtensionError for an unknown function, a disposed context, or a native
    // function that fails (its message kept).
    Value call(const std::string& functionName, std::vector<Value> args = {});
    // Releases the native half; later calls throw and pending status events are dropped.
    void dispose();
    bool disposed() const { return !half_; }

    const std::string& extensionId() const { return extensionId_; }
    const std::string& contextType() const { return contextType_; }

    // The native half itself, for tests that drive a simulated half directly.
    NativeHalf* nativeHalf() const { return half_.get(); }

private:
    struct Token {};

public:
    ExtensionContext(Token, std::string extensionId, std::string contextType, std::shared_ptr<NativeHalf> half);

private:
    std::string extensionId_;
    std::string contextType_;
    std::shared_ptr<NativeHalf> half_;
};

}  // namespace rt
