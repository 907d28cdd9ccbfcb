// The GameFeat offer-wall bridge. getInstance() gives the native variant on Android and iOS
// (runtime version "AND ..." or "IOS ..."), or this plain one, whose showAd does nothing.
// Emits "gamefeat_close" when the wall closes.
#pragma once

#include <memory>
#include <string>

#include "runtime/Events.h"

class GameFeatExtension : public rt::EventDispatcher {
public:
    static GameFeatExtension& getInstance();

    GameFeatExtension() = default;
    ~GameFeatExtension() override = default;

    // Opens the wall (empty site id: the default one); true when asked of the native side.
    virtual bool showAd(const std::string& siteId = "");

    // Forgets the object, so the next getInstance() chooses again (tests).
    static void resetForTest();
};
