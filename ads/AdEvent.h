// The event an adapter dispatches: one of twelve types and a data record whose `adtype` names
// the ad type concerned (absent: no type); a load time-out adds `cause` "timeout".
#pragma once

#include <string>

#include "runtime/Events.h"
#include "runtime/Value.h"

class AdEvent : public rt::Event {
public:
    static constexpr const char* onBannerReceive = "onBannerReceive";
    static constexpr const char* onBannerFailedReceive = "onBannerFailedReceive";
    static constexpr const char* onBannerPresent = "onBannerPresent";
    static constexpr const char* onBannerDismiss = "onBannerDismiss";
    static constexpr const char* onBannerLeaveApplication = "onBannerLeaveApplication";
    static constexpr const char* onBannerClosed = "onBannerClosed";

    static constexpr const char* onInterstitialReceive = "onInterstitialReceive";
    static constexpr const char* onInterstitialFailedReceive = "onInterstitialFailedReceive";
    static constexpr const char* onInterstitialPresent = "onInterstitialPresent";
    static constexpr const char* onInterstitialDismiss = "onInterstitialDismiss";
    static constexpr const char* onInterstitialLeaveApplication = "onInterstitialLeaveApplication";
    static constexpr const char* onInterstitialClosed = "onInterstitialClosed";

    static constexpr const char* const bannerTypes[6] = {onBannerReceive, onBannerFailedReceive,    onBannerPresent,
                                                         onBannerDismiss, onBannerLeaveApplication, onBannerClosed};
    static constexpr const char* const interstitialTypes[6] = {
        onInterstitialReceive, onInterstitialFailedReceive,    onInterstitialPresent,
        onInterstitialDismiss, onInterstitialLeaveApplication, onInterstitialClosed};

    // adType empty: no `adtype` in the data.
    explicit AdEvent(std::string type, const std::string& adType = "") : rt::Event(std::move(type)) {
        data = rt::Value::newRecord();
        if (!adType.empty()) data["adtype"] = adType;
    }

    // The `adtype` of an event's data, empty when absent.
    static std::string adTypeOf(const rt::Event& e) { return e.data["adtype"].asText(); }
};
