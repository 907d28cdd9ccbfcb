// The native halves of the two analytics services: page views (by tracker id and page name)
// and usage events (a session with a key and an application version, named events with flat
// parameters). Each writes every call to the log: kind "analytics.pageview" and
// "analytics.usage". Either can be switched to unsupported.
#pragma once

namespace rt::sim {

class SimAnalytics {
public:
    static constexpr const char* PAGE_VIEW_ID = "GoogleAnalytics";
    static constexpr const char* USAGE_ID = "Flurry";

    static SimAnalytics& instance();
    void install();
    void uninstall();

    // Unsupported page views: isSupported answers false. Unsupported usage events: the
    // bridge cannot be opened.
    bool pageViewsSupported = true;
    bool usageSupported = true;
    bool sessionOpen = false;

    void reset();

private:
    SimAnalytics() = default;
};

}  // namespace rt::sim
