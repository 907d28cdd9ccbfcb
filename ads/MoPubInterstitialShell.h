// The MoPub full-screen ads, one per ad type BACK, MIDDLE and EXIT, created with the unit ids
// of the full-screen keys record.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/Singleton.h"
#include "runtime/MoPub.h"
#include "runtime/Value.h"

class MoPubInterstitialShell : public Singleton<MoPubInterstitialShell> {
public:
    static constexpr double cacheIntervalNormal = 1000;    // reload after a close
    static constexpr double cacheIntervalError = 30000;    // reload after a failure or time-out
    static constexpr double cacheIntervalSpecial = 60000;  // reload check after a load

    MoPubInterstitialShell();

    rt::MoPubInterstitial* get_mopubInterstitial(const std::string& adType) const;
    // Creates the ad of that type (when missing) and starts its first load, with no time-out.
    void createInterstitial(const std::string& adType);
    // Loads when not ready, restarting the type's load time-out.
    void loadInterstitial(const std::string& adType);
    void showInterstitial(const std::string& adType);
    void releaseInterstitial(const std::string& adType);
    bool get_ready(const std::string& adType) const;
    // The full-screen keys record ({back, middle, middle2, exit}).
    void setAdUnitId(const rt::Value& keys) { idRecord_ = keys; }

    void resetForTest();

private:
    std::map<std::string, std::unique_ptr<rt::MoPubInterstitial>> ads_;
    rt::Value idRecord_;
};
