// The notice dialog as an ad of the mediation ("localnotif/interstitial", MIDDLE): puts a
// LocalNotifDialog over everything and asks it to load; when the dialog closes (answered)
// or cancels (nothing to show) it is taken off and onInterstitialClosed (MIDDLE) reported.
// The dialog is kept between requests and replaced when it shows no notice.
#pragma once

#include <memory>
#include <string>

#include "ads/HouseAdapter.h"

class LocalNotifDialog;

class LocalNotifAdapter : public HouseAdapter {
public:
    static LocalNotifAdapter& instance();
    LocalNotifAdapter();

    bool supportedInterstitial() const override { return true; }
    // Whatever the type. A notice still on screen serves the request too.
    void showInterstitial(const std::string& adType = "") override;

    LocalNotifDialog* localNotifDialog() const { return dialog_.get(); }

    // Drops the dialog without an event (tests).
    void resetForTest();

private:
    void detach();
    void onEnded();

    std::shared_ptr<LocalNotifDialog> dialog_;
    rt::ListenerId closeId_ = 0, cancelId_ = 0;
};
