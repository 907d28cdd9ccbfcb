/*
 * Holds the extension context from construction to destruction and, for each showAd call, listens
 * for one status event, passing it on as GAMEFEAT_CLOSE if it carries the close code.
 */
#include "ads/NativeGAMEFEATExtension.h"

#include <memory>
#include <stdexcept>

#include "ads/GameFeatEvents.h"
#include "runtime/Log.h"
#include "runtime/NativeExtension.h"

NativeGAMEFEATExtension::NativeGAMEFEATExtension()
    : context_(rt::ExtensionContext::createExtensionContext(EXTENSION_ID, "")) {
    if (!context_) throw std::runtime_error(std::string("no native half for ") + EXTENSION_ID);
}

NativeGAMEFEATExtension::~NativeGAMEFEATExtension() { context_->dispose(); }

// The listener id sits in shared memory because the handler needs it to remove itself, yet it is
// known only after addEventListener returns.
bool NativeGAMEFEATExtension::showAd(const std::string& siteId) {
    // Heard once: the first status event of the bridge ends the wall.
    auto id = std::make_shared<rt::ListenerId>(0);
    *id = context_->addEventListener(rt::ev::STATUS, [this, id](rt::Event& e) {
        context_->removeEventListener(*id);
        auto* status = e.as<rt::StatusEvent>();
        if (status && status->code == CLOSE_CODE) dispatchEvent(GameFeatEvents::GAMEFEAT_CLOSE);
    });
    try {
        context_->call("showAd", {siteId});
    } catch (const std::exception& err) {
        // Without this, the listener of the failed call would still answer the next wall's status.
        context_->removeEventListener(*id);
        rt::log::warn(std::string("GameFeat: showAd failed: ") + err.what());
        return false;
    }
    return true;
}
