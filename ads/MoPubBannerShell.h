// The one MoPub banner of the run: created once at configuration, placed in screen pixels,
// taken off and put back on the screen. Re-emits the banner's five events as its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Singleton.h"
#include "runtime/Events.h"
#include "runtime/MoPub.h"
#include "runtime/Value.h"

class MoPubBannerShell : public rt::EventDispatcher, public Singleton<MoPubBannerShell> {
public:
    // Place codes of moveBanner: centred, and flush with the right or bottom edge.
    static constexpr int CENTER = -1;
    static constexpr int FAR_EDGE = 12345;

    MoPubBannerShell();

    // Standard size, or leaderboard on an iPad; unit id from the keys record's `banner`.
    void createBanner();
    void loadBanner();
    // Off the screen and on again.
    void showBanner();
    void removeBanner();
    void releaseBanner();
    void moveBanner(int x0, int y0);
    void matchSize();
    void setAutoRefresh(bool on);
    // The banner keys record; changes an existing banner's unit id.
    void setAdUnitId(const rt::Value& keys);

    rt::MoPubBanner* mopubBanner() const { return banner_.get(); }
    int count() const { return bannerCount_; }

    void resetForTest();

private:
    void subscribe();
    void unsubscribe();

    std::unique_ptr<rt::MoPubBanner> banner_;
    int bannerCount_ = 0;
    rt::Value idRecord_;
    std::vector<rt::ListenerId> listeners_;
};
