/*
 * Keeps the full-screen ads in a map by ad type and has MoPubAdapter time the later loads. The
 * keys record must be set before createInterstitial, because the unit id is read there and a later
 * record does not reach an ad that exists. Loading, showing and the ready check look the ad up and
 * treat a missing one as not ready.
 */
#include "ads/MoPubInterstitialShell.h"

#include "ads/AdItem.h"
#include "ads/MoPubAdapter.h"

namespace {
// The keys record's field for each ad type; other types have no ad.
const char* unitKey(const std::string& adType) {
    if (adType == AdItem::AD_TYPE_MIDDLE) return "middle";
    if (adType == AdItem::AD_TYPE_BACK) return "back";
    if (adType == AdItem::AD_TYPE_EXIT) return "exit";
    return nullptr;
}
}  // namespace

MoPubInterstitialShell::MoPubInterstitialShell() : Singleton("MoPubInterstitialShell") {}

rt::MoPubInterstitial* MoPubInterstitialShell::get_mopubInterstitial(const std::string& adType) const {
    auto it = ads_.find(adType);
    return it == ads_.end() ? nullptr : it->second.get();
}

void MoPubInterstitialShell::createInterstitial(const std::string& adType) {
    const char* key = unitKey(adType);
    if (!key || get_mopubInterstitial(adType)) return;
    auto ad = rt::MoPubInterstitial::create(idRecord_[key].asText());
    // The pointer is taken before the move empties `ad`; from then on the map owns the object.
    rt::MoPubInterstitial* raw = ad.get();
    ads_[adType] = std::move(ad);
    raw->load();
}

void MoPubInterstitialShell::loadInterstitial(const std::string& adType) {
    rt::MoPubInterstitial* ad = get_mopubInterstitial(adType);
    // A ready ad returns before the time-out is touched, so no timer is started for a load that
    // won't happen.
    if (!ad || ad->isReady()) return;
    MoPubAdapter::instance().restartLoadTimeout(adType);
    ad->load();
}

void MoPubInterstitialShell::showInterstitial(const std::string& adType) {
    rt::MoPubInterstitial* ad = get_mopubInterstitial(adType);
    if (ad && ad->isReady()) ad->show();
}

// Erasing destroys the ad, so pointers got from get_mopubInterstitial for this type must not be
// used afterwards.
void MoPubInterstitialShell::releaseInterstitial(const std::string& adType) { ads_.erase(adType); }

bool MoPubInterstitialShell::get_ready(const std::string& adType) const {
    rt::MoPubInterstitial* ad = get_mopubInterstitial(adType);
    return ad && ad->isReady();
}

void MoPubInterstitialShell::resetForTest() {
    ads_.clear();
    idRecord_ = rt::Value();
}
