/*
 * Shows Bead's ads by turning an ad type into one of three named instances of a BeadExt bridge.
 * The constructor builds the bridge and requests all three ads through initBeadAD; every show then
 * ends in doBeadOpt, which turns a missing bridge or a native failure into false. The exit dialog
 * also arms bDoingBeadExit in AdShell, which reads it when the app is left.
 */
#include "ads/BeadAdapter.h"

#include "ads/AdItem.h"
#include "ads/AdManager.h"
#include "ads/AdShell.h"
#include "runtime/Log.h"
#include "shell/base/Env.h"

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
    // A construction outside instance() is only logged; it still opens a bridge of its own.
    if (!constructing) rt::log::warn("BeadAdapter: use BeadAdapter::instance()");
    initBeadAD();
}

void BeadAdapter::initBeadAD() {
    try {
        // The old bridge goes first: a plain assignment would open the new extension context
        // before the old one was disposed of.
        bead_.reset();
        bead_ = std::make_unique<BeadExt>();
        // Set before the first ad is requested, so no closed report can find the callback empty.
        bead_->onClosed = [this](const std::string& id) { onClosed(id); };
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

void BeadAdapter::showInterstitial(const std::string& adType) { showInterstitialAtOnce(adType); }

bool BeadAdapter::showInterstitialAtOnce(const std::string& adType) {
    if (adType == AdItem::AD_TYPE_EXIT) return doBeadExit();
    if (adType == AdItem::AD_TYPE_MIDDLE) return doBeadOpt(ACTION_INSTANCE);
    if (adType == AdItem::AD_TYPE_BACK) return doBeadOpt(SPLASH_INSTANCE);
    return false;
}

// Armed before the dialog is asked for: leaving the app may come with the dialog itself.
bool BeadAdapter::doBeadExit() {
    AdShell::instance().bDoingBeadExit = true;
    if (doBeadOpt(EXIT_INSTANCE)) return true;
    // Left armed, the flag would make AdShell quit the app the next time the player merely
    // switched away from it.
    AdShell::instance().bDoingBeadExit = false;
    return false;
}

bool BeadAdapter::doBeadOpt(const std::string& instanceId) {
    if (!bead_) return false;
    try {
        return bead_->showAd(instanceId);
    } catch (const std::exception& e) {
        rt::log::warn(std::string("BeadAdapter: show failed: ") + e.what());
        return false;
    }
}

// The player stayed: leaving the app later is no answer to the exit dialog any more.
void BeadAdapter::onClosed(const std::string& instanceId) {
    // The two optional ads need nothing here, as only the exit dialog arms a flag.
    if (instanceId != EXIT_INSTANCE) return;
    AdShell::instance().bDoingBeadExit = false;
    AdManager::instance().rm_Task(AdItem::AD_TYPE_EXIT);
    rt::log::record("ads", rt::Record{{"event", "exitClosed"}});
}
