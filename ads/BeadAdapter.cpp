#include "ads/BeadAdapter.h"

#include "ads/AdItem.h"
#include "ads/AdShell.h"
#include "runtime/Log.h"
#include "shell/Env.h"

namespace {
bool constructing = false;
}

BeadAdapter& BeadAdapter::instance() {
    static BeadAdapter* const one = [] {
        constructing = true;
        auto* a = new BeadAdapter();
        constructing = false;
        return a;
    }();
    return *one;
}

BeadAdapter::BeadAdapter() {
    if (!constructing) rt::log::warn("BeadAdapter: use BeadAdapter::instance()");
    initBeadAD();
}

void BeadAdapter::initBeadAD() {
    try {
        bead_.reset();
        bead_ = std::make_unique<BeadExt>();
        bead_->createExitInstance(EXIT_INSTANCE, Env::bead_exit_sid_var);
        bead_->requestAd(EXIT_INSTANCE);
        bead_->createOptionalInstance(ACTION_INSTANCE, Env::bead_action_sid_var);
        bead_->requestAd(ACTION_INSTANCE);
        bead_->createOptionalInstance(SPLASH_INSTANCE, Env::bead_splash_sid_var);
        bead_->requestAd(SPLASH_INSTANCE);
    } catch (const std::exception& e) {
        rt::log::warn(std::string("BeadAdapter: ") + e.what());
    }
}

void BeadAdapter::openInterstitial(const std::string&) { initBeadAD(); }

void BeadAdapter::showInterstitial(const std::string& adType) {
    if (adType == AdItem::AD_TYPE_EXIT) doBeadExit();
    else if (adType == AdItem::AD_TYPE_MIDDLE) doBeadOpt(ACTION_INSTANCE);
    else if (adType == AdItem::AD_TYPE_BACK) doBeadOpt(SPLASH_INSTANCE);
}

void BeadAdapter::doBeadExit() {
    AdShell::instance().bDoingBeadExit = true;
    doBeadOpt(EXIT_INSTANCE);
}

void BeadAdapter::doBeadOpt(const std::string& instanceId) {
    if (!bead_) return;
    try {
        bead_->showAd(instanceId);
    } catch (const std::exception& e) {
        rt::log::warn(std::string("BeadAdapter: show failed: ") + e.what());
    }
}
