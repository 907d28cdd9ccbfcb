// The GameFeat offer wall, opened by the result screen's button: the banner is hidden while
// the wall is up (Android only; on iOS nothing opens) and shown again when it closes.
#pragma once

#include "core/Singleton.h"
#include "runtime/Events.h"

class GameFeat : public Singleton<GameFeat> {
public:
    GameFeat();
    // Nothing while the remote boot flag is off.
    void showAd();

private:
    // Listens to the bridge of the moment for the wall's closing.
    void bind();
    class GameFeatExtension* bound_ = nullptr;
    rt::ListenerId listener_ = 0;
};
