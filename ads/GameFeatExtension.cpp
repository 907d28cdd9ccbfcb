/*
 * Holds the single bridge object, created at the first getInstance() from the start of the runtime
 * version, with the plain bridge standing in when the native constructor throws.
 */
#include "ads/GameFeatExtension.h"

#include <exception>

#include "ads/NativeGAMEFEATExtension.h"
#include "runtime/Device.h"
#include "runtime/Log.h"
#include "runtime/Singletons.h"

namespace {
// The holder itself is never freed, so no bridge is destroyed during static destruction at exit.
std::unique_ptr<GameFeatExtension>& held() {
    static auto* one = new std::unique_ptr<GameFeatExtension>();
    return *one;
}
}  // namespace

GameFeatExtension& GameFeatExtension::getInstance() {
    auto& one = held();
    if (one) return *one;
    const std::string& version = rt::device::profile().runtimeVersion;
    // "AND 1" gives "AND"; an empty or shorter version gives what there is, matches neither name
    // and ends in the plain bridge.
    std::string platform = version.substr(0, 3);
    if (platform == "AND" || platform == "IOS") {
        try {
            one = std::make_unique<NativeGAMEFEATExtension>();
        } catch (const std::exception& e) {
            rt::log::warn(std::string("GameFeat: ") + e.what());
        }
    }
    if (!one) one = std::make_unique<GameFeatExtension>();
    rt::Singletons::add(&one, &GameFeatExtension::resetForTest);
    return *one;
}

bool GameFeatExtension::showAd(const std::string&) { return false; }

void GameFeatExtension::resetForTest() { held().reset(); }
