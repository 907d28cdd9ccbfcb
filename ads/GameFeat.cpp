/*
 * Keeps one close listener on the current bridge, so that closing the wall brings the banner back
 * once at Env::bannerPosition.
 */
#include "ads/GameFeat.h"

#include "ads/AdShell.h"
#include "ads/GameFeatEvents.h"
#include "ads/GameFeatExtension.h"
#include "runtime/Log.h"
#include "shell/base/Env.h"

GameFeat::GameFeat() : Singleton("GameFeat") { bind(); }

void GameFeat::bind() {
    GameFeatExtension& bridge = GameFeatExtension::getInstance();
    if (bound_ == &bridge) return;
    bound_ = &bridge;
    listener_ = bridge.addEventListener(GameFeatEvents::GAMEFEAT_CLOSE, [](rt::Event&) {
        AdShell::instance().showBannerRelation(0, Env::bannerPosition);
    });
}

void GameFeat::showAd() {
    // The bridge may have been replaced since the constructor ran; without this the banner would
    // wait on an object that no longer reports.
    bind();
    AdShell& shell = AdShell::instance();
    if (!shell.lockOn()) return;
    shell.hideBanner();
    rt::log::record("ads", rt::Record{{"event", "gamefeat"}, {"shown", Env::is_and()}});
    if (Env::is_and()) GameFeatExtension::getInstance().showAd();
}
