/*
 * Keeps one analytics connection and tracker for the whole program. get_instance obtains both,
 * post sends page names through them, and reset drops them. The tracker text doubles as the ready
 * flag, since it is set only after the service was created and reported support.
 */
#include "services/AnalyticsShell.h"

#include <exception>

#include "runtime/Log.h"
#include "runtime/NativeExtension.h"
#include "shell/base/Env.h"
#include "shell/base/Static.h"

std::shared_ptr<rt::ExtensionContext> AnalyticsShell::service_;
std::string AnalyticsShell::tracker_;

namespace {
constexpr const char* kExtensionId = "GoogleAnalytics";
}

std::string AnalyticsShell::OS() { return Static::OS(); }

void AnalyticsShell::get_instance(rt::DisplayObject*) {
    try {
        // Any platform other than "ios" uses the Android id.
        std::string id = OS() == "ios" ? IOS_ID : AND_ID;
        // A repeated call reuses the existing context and only asks for the tracker again.
        if (!service_) service_ = rt::ExtensionContext::createExtensionContext(kExtensionId, "");
        if (!service_ || !service_->call("isSupported").asBool()) return;
        service_->call("setDebug", {DEBUG_MODE});
        tracker_ = service_->call("getTracker", {id}).asText();
    } catch (const std::exception& e) {
        rt::log::record("analytics", rt::Record{{"event", "tracker"}, {"error", e.what()}});
    }
}

void AnalyticsShell::post(const std::string& pageName) {
    if (tracker_.empty() || !service_) return;
    try {
        service_->call("trackPageView", {tracker_, pageName});
    } catch (const std::exception& e) {
        rt::log::record("analytics", rt::Record{{"event", "pageView"}, {"error", e.what()}});
    }
}

void AnalyticsShell::reset() {
    // The context is disposed before the reference is dropped, as other holders could keep it
    // alive.
    if (service_) service_->dispose();
    service_.reset();
    tracker_.clear();
}
