// Common base of every ad adapter: an event source of AdEvents that the mediation subscribes
// to per event type. An adapter offers banners, full-screen ads or a more-apps page by also
// deriving from IBanner, IInterstitial or IMorePage (each derives virtually from this class,
// so one adapter may implement several).
#pragma once

#include <string>

#include "runtime/Events.h"

class IAdapter : public rt::EventDispatcher {
public:
    ~IAdapter() override = default;

    // False keeps the adapter out of the mediation's configuration altogether.
    virtual bool supportDevice() const = 0;
    virtual void setTesting(const std::string& testDeviceId) = 0;
    virtual void dispose() = 0;
    // Takes one event of the network's bridge (or of the adapter's own screens).
    virtual void onAdHandler(rt::Event& e) { (void)e; }
};
