/*
 * Holds one banner object and guards the operations on it, so that loading, showing, moving or
 * sizing before createBanner or after releaseBanner does nothing. The keys record must be set
 * before createBanner, which reads the unit id from it. loadBanner then attaches the listeners and
 * starts the load, and each banner event is dispatched again under its own type. moveBanner works
 * from the banner's current width and height, so matchSize has to come first when the creative's
 * size should count.
 */
#include "ads/MoPubBannerShell.h"

#include "runtime/Device.h"
#include "shell/base/Env.h"

namespace {
const char* const kBannerEvents[] = {rt::mopub::LOADED, rt::mopub::LOAD_FAILED, rt::mopub::CLICKED, rt::mopub::CLOSED,
                                     rt::mopub::EXPIRED};
}

MoPubBannerShell::MoPubBannerShell() : Singleton("MoPubBannerShell") {}

void MoPubBannerShell::createBanner() {
    auto size = Env::is_ipad() ? rt::MoPubBanner::Size::Leaderboard : rt::MoPubBanner::Size::Standard;
    // The stored ids belong to the old banner, so they go before banner_ is replaced; a leftover
    // list would also make subscribe() skip the new one.
    unsubscribe();
    banner_ = rt::MoPubBanner::create(idRecord_["banner"].asText(), size);
    ++bannerCount_;
    banner_->setX(0);
    // The first banner sits flush with the bottom edge: screen height 960 and banner height 50
    // give y = 910.
    banner_->setY(rt::device::profile().screenH - bannerCount_ * banner_->height());
}

void MoPubBannerShell::loadBanner() {
    if (!banner_) return;
    subscribe();
    banner_->load();
}

void MoPubBannerShell::showBanner() {
    if (!banner_) return;
    banner_->remove();
    banner_->show();
}

void MoPubBannerShell::removeBanner() {
    if (banner_) banner_->remove();
}

void MoPubBannerShell::releaseBanner() {
    if (!banner_) return;
    banner_->remove();
    unsubscribe();
    banner_.reset();
}

void MoPubBannerShell::moveBanner(int x0, int y0) {
    if (!banner_) return;
    const rt::DeviceProfile& screen = rt::device::profile();
    auto place = [](int v, double screenSize, double bannerSize) {
        // Any negative code centres, not just CENTER: a 320 wide banner on a 640 wide screen lands
        // at 160.
        if (v < 0) return (screenSize - bannerSize) / 2;
        if (v == FAR_EDGE) return screenSize - bannerSize;
        return double(v);
    };
    banner_->setX(place(x0, screen.screenW, banner_->width()));
    banner_->setY(place(y0, screen.screenH, banner_->height()));
}

void MoPubBannerShell::matchSize() {
    if (!banner_) return;
    banner_->setWidth(banner_->creativeWidth());
    banner_->setHeight(banner_->creativeHeight());
}

void MoPubBannerShell::setAutoRefresh(bool on) {
    if (banner_) banner_->setAutoRefresh(on);
}

void MoPubBannerShell::setAdUnitId(const rt::Value& keys) {
    idRecord_ = keys;
    if (banner_) banner_->setAdUnitId(idRecord_["banner"].asText());
}

void MoPubBannerShell::subscribe() {
    // A filled list means the listeners are on already, so repeated loads don't make each event go
    // out twice.
    if (!banner_ || !listeners_.empty()) return;
    for (const char* type : kBannerEvents)
        listeners_.push_back(banner_->addEventListener(type, [this, type](rt::Event&) { dispatchEvent(type); }));
}

void MoPubBannerShell::unsubscribe() {
    if (banner_)
        for (rt::ListenerId id : listeners_) banner_->removeEventListener(id);
    listeners_.clear();
}

void MoPubBannerShell::resetForTest() {
    releaseBanner();
    bannerCount_ = 0;
    idRecord_ = rt::Value();
}
