#include "runtime/sim/SimAnalytics.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "runtime/Log.h"
#include "runtime/NativeExtension.h"
#include "runtime/Singletons.h"

namespace rt::sim {
namespace {

// A missing argument reads as empty text, so a short call is still logged instead of reading past
// the end of the list.
std::string arg(const std::vector<Value>& args, std::size_t i) {
    return i < args.size() ? args[i].asText() : std::string();
}

class PageViewHalf : public NativeHalf {
public:
    PageViewHalf() {
        SimAnalytics& sim = SimAnalytics::instance();
        // The handlers hold the settings object by reference and read the flag at call time, so a
        // test can switch support off after the half was created.
        define("isSupported", [&sim](const std::vector<Value>&) { return Value(sim.pageViewsSupported); });
        define("setDebug", [](const std::vector<Value>& args) {
            log::record("analytics.pageview", Record{{"call", "setDebug"}, {"on", !args.empty() && args[0].asBool()}});
            return Value();
        });
        define("getTracker", [&sim](const std::vector<Value>& args) {
            if (!sim.pageViewsSupported) throw std::runtime_error("page views not supported");
            log::record("analytics.pageview", Record{{"call", "getTracker"}, {"id", arg(args, 0)}});
            return Value(arg(args, 0));
        });
        define("trackPageView", [&sim](const std::vector<Value>& args) {
            if (!sim.pageViewsSupported) throw std::runtime_error("page views not supported");
            log::record("analytics.pageview",
                        Record{{"call", "trackPageView"}, {"tracker", arg(args, 0)}, {"page", arg(args, 1)}});
            return Value();
        });
    }
};

class UsageHalf : public NativeHalf {
public:
    UsageHalf() {
        SimAnalytics& sim = SimAnalytics::instance();
        define("setAppVersion", [](const std::vector<Value>& args) {
            log::record("analytics.usage", Record{{"call", "setAppVersion"}, {"version", arg(args, 0)}});
            return Value();
        });
        define("startSession", [&sim](const std::vector<Value>& args) {
            sim.sessionOpen = true;
            log::record("analytics.usage", Record{{"call", "startSession"}, {"key", arg(args, 0)}});
            return Value();
        });
        define("logEvent", [&sim](const std::vector<Value>& args) {
            // An event outside a session is accepted too; inSession records which case it was,
            // true between startSession and endSession.
            Record r{{"call", "logEvent"}, {"event", arg(args, 0)}, {"inSession", sim.sessionOpen}};
            // Parameters are added only when the second argument is a record; otherwise the log
            // entry has no params field.
            if (args.size() > 1 && args[1].isRecord()) r.set("params", args[1]);
            log::record("analytics.usage", r);
            return Value();
        });
        define("endSession", [&sim](const std::vector<Value>&) {
            sim.sessionOpen = false;
            log::record("analytics.usage", Record{{"call", "endSession"}});
            return Value();
        });
    }
};

}  // namespace

SimAnalytics& SimAnalytics::instance() {
    static SimAnalytics* one = Singletons::made(new SimAnalytics, &SimAnalytics::reset);
    return *one;
}

void SimAnalytics::install() {
    NativeRegistry::add(PAGE_VIEW_ID, [](const std::string&) { return std::make_shared<PageViewHalf>(); });
    // The return type is spelled out because the two returns differ in type, and a null pointer is
    // how this factory refuses to open. The flag is tested at each creation, not at install.
    NativeRegistry::add(USAGE_ID, [](const std::string&) -> std::shared_ptr<NativeHalf> {
        if (!SimAnalytics::instance().usageSupported) return nullptr;
        return std::make_shared<UsageHalf>();
    });
}

void SimAnalytics::uninstall() {
    NativeRegistry::remove(PAGE_VIEW_ID);
    NativeRegistry::remove(USAGE_ID);
}

// Assigns defaults over the same object, so references captured by existing halves stay valid and
// see the new values. Registrations are left alone.
void SimAnalytics::reset() { *this = SimAnalytics(); }

}  // namespace rt::sim
