/*
 * Connects contexts on the game's side with native halves built by registered factories. A context
 * owns its half, while the half points back weakly, so the two form no ownership cycle. Calls go
 * straight to the half's function; status reports travel the other way through a process-wide
 * queue that a loop poller empties.
 */
#include "runtime/NativeExtension.h"

#include "runtime/Loop.h"

namespace rt {
namespace {

std::map<std::string, NativeRegistry::Factory>& factories() {
    static std::map<std::string, NativeRegistry::Factory> f;
    return f;
}

struct PendingStatus {
    std::weak_ptr<ExtensionContext> context;
    std::string code, level;
};

std::vector<PendingStatus>& pending() {
    static std::vector<PendingStatus> p;
    return p;
}

void deliverPending() {
    if (pending().empty()) return;
    // Taking the whole batch out first also keeps this iteration valid when a handler pushes new
    // reports.
    auto batch = std::move(pending());  // reports made by the handlers wait for the next step
    pending().clear();
    for (auto& p : batch) {
        // The lock keeps the context alive through its own dispatch. The test is made per report,
        // so a handler that disposes of the context also drops its later reports in this batch.
        auto ctx = p.context.lock();
        if (!ctx || ctx->disposed()) continue;
        StatusEvent e(ev::STATUS, p.code, p.level);
        ctx->dispatchEvent(e);
    }
}

// One poller serves every context. Its busy test lets the loop sleep while the queue is empty.
void ensurePoller() {
    static bool added = false;
    if (added) return;
    added = true;
    Loop::instance().addPoller(deliverPending, [] { return !pending().empty(); });
}

}  // namespace

void NativeHalf::define(const std::string& name, Function fn) { functions_[name] = std::move(fn); }

void NativeHalf::dispatchStatus(const std::string& code, const std::string& level) {
    // Also true until createExtensionContext has set the link, so a report made inside the factory
    // is dropped.
    if (context_.expired()) return;
    ensurePoller();
    pending().push_back(PendingStatus{context_, code, level});
}

void NativeRegistry::add(const std::string& extensionId, Factory factory) {
    factories()[extensionId] = std::move(factory);
}

void NativeRegistry::remove(const std::string& extensionId) { factories().erase(extensionId); }

bool NativeRegistry::has(const std::string& extensionId) { return factories().count(extensionId) != 0; }

void NativeRegistry::clear() { factories().clear(); }

ExtensionContext::ExtensionContext(Token, std::string extensionId, std::string contextType,
                                   std::shared_ptr<NativeHalf> half)
    : extensionId_(std::move(extensionId)), contextType_(std::move(contextType)), half_(std::move(half)) {}

std::shared_ptr<ExtensionContext> ExtensionContext::createExtensionContext(const std::string& extensionId,
                                                                           const std::string& contextType) {
    auto it = factories().find(extensionId);
    if (it == factories().end() || !it->second) return nullptr;
    auto factory = it->second;  // the factory may register or remove extensions itself
    std::shared_ptr<NativeHalf> half = factory(contextType);
    if (!half) return nullptr;
    auto ctx = std::make_shared<ExtensionContext>(Token{}, extensionId, contextType, half);
    // The link can be set only now, since no shared pointer to the context exists during its
    // constructor.
    half->context_ = ctx;
    return ctx;
}

ExtensionContext::~ExtensionContext() { dispose(); }

Value ExtensionContext::call(const std::string& functionName, std::vector<Value> args) {
    std::string where = extensionId_ + "." + functionName;
    // Held for the call: the function may dispose of this context.
    std::shared_ptr<NativeHalf> half = half_;
    if (!half) throw ExtensionError(where + ": the extension context is disposed");
    auto it = half->functions_.find(functionName);
    if (it == half->functions_.end()) throw ExtensionError(where + ": no such native function");
    // A copy, so the function may redefine its own name while it runs.
    NativeHalf::Function fn = it->second;
    try {
        return fn(args);
    } catch (const ExtensionError&) {
        // Passed on unchanged, so nested calls do not pile up prefixes.
        throw;
    } catch (const std::exception& e) {
        throw ExtensionError(where + ": " + e.what());
    }
}

void ExtensionContext::dispose() {
    if (!half_) return;
    // The order matters: with half_ emptied first, a dispose() from within onDispose() returns at
    // once, and with the back link cut, reports made there are dropped. The local pointer keeps
    // the half alive until onDispose() returns.
    std::shared_ptr<NativeHalf> half = std::move(half_);
    half_.reset();
    half->context_.reset();
    half->onDispose();
}

}  // namespace rt
