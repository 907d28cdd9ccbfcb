// Full-screen side of an adapter. Ad types are the AD_TYPE_ texts of AdItem; an empty text
// stands for no type.
#pragma once

#include <string>

#include "ads/IAdapter.h"
#include "runtime/Value.h"

class IInterstitial : public virtual IAdapter {
public:
    // Prepares for ads of that type.
    virtual void openInterstitial(const std::string& adType = "") = 0;
    virtual void setInterstitialKeys(const rt::Value& keys, const std::string& signKey = "") = 0;
    // Starts loading an ad of that type.
    virtual void cacheInterstitial(const std::string& adType = "") = 0;
    // Shows an ad of that type, at once or as soon as it has loaded.
    virtual void showInterstitial(const std::string& adType = "") = 0;
    virtual bool isInterstitialReady(const std::string& adType = "") = 0;
    // Shows an ad of that type now, if one is ready; false when none went up.
    virtual bool showInterstitialAtOnce(const std::string& adType) {
        if (!isInterstitialReady(adType)) return false;
        showInterstitial(adType);
        return true;
    }
    // False keeps the adapter out of the full-screen list and out of the mediation's event
    // handling; such an adapter ends its own screens and restores the banner itself.
    virtual bool supportedInterstitial() const = 0;

    // True for the ad networks and the flip walls, which manage the exclusive display
    // themselves (or leave it alone); false for the game's own dialogs (rating reminder,
    // notice dialog), for which the mediation takes the screen at once when it shows them.
    virtual bool managesOwnDisplay() const { return false; }
};
