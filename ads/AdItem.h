// One entry of the mediation list: an adapter serving one ad type, with its weight in the
// banner draw, the keys handed to the adapter, a show cap and the load status of the item.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/Value.h"

class IAdapter;

class AdItem {
public:
    static constexpr const char* AD_TYPE_BANNER = "BANNER";
    static constexpr const char* AD_TYPE_MIDDLE = "MIDDLE";
    static constexpr const char* AD_TYPE_BACK = "BACK";
    static constexpr const char* AD_TYPE_EXIT = "EXIT";
    static constexpr const char* AD_TYPE_UNKNOWN = "";  // an event that names no ad type
    static constexpr const char* AD_TYPE_DYNAMIC = "MIDDLE_BACK_EXIT";
    static constexpr const char* AD_TYPE_DYN2 = "MIDDLE_BACK";

    static constexpr const char* AD_STAT_IDLE = "idle";
    static constexpr const char* AD_STAT_LOADING = "loading";
    static constexpr const char* AD_STAT_LOADED = "loaded";
    static constexpr const char* AD_STAT_FAILED = "failed";

    explicit AdItem(IAdapter* adapter, std::string name = "noname", int weight = 10, rt::Value keys = {},
                    std::string signKey = "", std::string adType = AD_TYPE_BANNER, int maxShowCount = -1);

    std::string name;
    IAdapter* platform;
    rt::Value appKey;
    std::string type;
    std::string signKey;
    int rate;
    int maxShowCount;  // 0 or less: no cap
    int showCount = 0;

    const std::string& stat() const { return stat_; }
    // Records the time; "failed" adds one to failTry, "loaded" and "idle" clear it.
    void setStat(const std::string& s);
    int failTry() const { return failTry_; }
    // Milliseconds since the epoch of the last status change (0 before any).
    std::int64_t statTime() const { return statTime_; }

    // Whether the text `action` occurs anywhere in `what`.
    static bool work(const std::string& what, const std::string& action);

private:
    std::string stat_ = AD_STAT_IDLE;
    std::int64_t statTime_ = 0;
    int failTry_ = 0;
};
