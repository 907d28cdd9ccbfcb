/*
 * Forwards usage events to the native "Flurry" extension through one context shared by the static
 * methods. Each call gets the context from service(), which opens it when needed, and passes
 * through callSafely(), so a missing extension or a thrown std::exception does not reach the game.
 * reset() disposes the context, and the next call opens a new one.
 */
#include "services/UsageAnalytics.h"

#include <exception>

#include "runtime/Device.h"
#include "runtime/Log.h"
#include "runtime/NativeExtension.h"
#include "services/CheckAndroidProp.h"

std::shared_ptr<rt::ExtensionContext> UsageAnalytics::service_;

namespace {

constexpr const char* kExtensionId = "Flurry";

void callSafely(rt::ExtensionContext* s, const std::string& fn, std::vector<rt::Value> args) {
    if (!s) return;
    try {
        s->call(fn, std::move(args));
    } catch (const std::exception& e) {
        rt::log::record("analytics", rt::Record{{"event", fn}, {"error", e.what()}});
    }
}

}  // namespace

rt::ExtensionContext* UsageAnalytics::service() {
    // A failed creation is not remembered: the pointer stays null, this call does nothing, and the
    // next one tries again.
    if (!service_) service_ = rt::ExtensionContext::createExtensionContext(kExtensionId, "");
    return service_.get();
}

void UsageAnalytics::setAppVersion(const std::string& version) { callSafely(service(), "setAppVersion", {version}); }

void UsageAnalytics::startSession(const std::string& key) { callSafely(service(), "startSession", {key}); }

void UsageAnalytics::endSession() { callSafely(service(), "endSession", {}); }

void UsageAnalytics::logEvent(const std::string& name, const rt::Record& params) {
    callSafely(service(), "logEvent", {name, rt::Value(params)});
}

// For example, type "button", op "open" and an extra field "page" are sent as one UI_OP event with
// those three parameters.
void UsageAnalytics::uiOp(const std::string& type, const std::string& op, const rt::Record& extra) {
    rt::Record params{{"type", type}, {"op", op}};
    for (const auto& [k, v] : extra) params.set(k, v);
    logEvent(UI_OP, params);
}

void UsageAnalytics::sendEnvEvent() {
    CheckAndroidProp prop;
    const rt::DeviceProfile& d = rt::device::profile();
    // The choice rests on whether the Android properties were read. The two records use different
    // keys: "os" and "model" in the first, "Ver" and "cpu" in the second.
    if (prop.isSuccess()) {
        logEvent(ENV, rt::Record{{"type", "Android"},
                                 {"os", d.os},
                                 {"manufacturer", prop.product_manufacturer()},
                                 {"model", prop.product_model()}});
    } else {
        logEvent(
            ENV,
            rt::Record{{"type", "IOS"}, {"Ver", d.os}, {"manufacturer", d.manufacturer}, {"cpu", d.cpuArchitecture}});
    }
}

void UsageAnalytics::reset() {
    if (service_) service_->dispose();
    service_.reset();
}
