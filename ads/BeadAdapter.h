// The Bead network in the mediation: three ads prepared at start-up (the exit dialog "exit",
// the optional ads "action" for MIDDLE and "splash" for BACK), shown by ad type. This adapter
// dispatches no events; when Bead reports the exit dialog dismissed (the player stayed), the
// exit is disarmed and its ad task ends.
#pragma once

#include <memory>
#include <string>

#include "ads/BeadExt.h"
#include "ads/IInterstitial.h"

class BeadAdapter : public IInterstitial {
public:
    static constexpr const char* EXIT_INSTANCE = "exit";
    static constexpr const char* ACTION_INSTANCE = "action";
    static constexpr const char* SPLASH_INSTANCE = "splash";

    static BeadAdapter& instance();
    // Only instance() should build one; another construction is logged. Initialises Bead.
    BeadAdapter();

    bool supportDevice() const override { return true; }
    bool supportedInterstitial() const override { return true; }
    bool managesOwnDisplay() const override { return true; }
    bool isInterstitialReady(const std::string& = "") override { return true; }
    void setTesting(const std::string&) override {}
    void setInterstitialKeys(const rt::Value&, const std::string& = "") override {}
    void cacheInterstitial(const std::string& = "") override {}
    void onAdHandler(rt::Event&) override {}
    void dispose() override {}

    // Initialises Bead again, whatever the type.
    void openInterstitial(const std::string& adType = "") override;
    // EXIT: the exit dialog; MIDDLE: "action"; BACK: "splash"; other types: nothing.
    void showInterstitial(const std::string& adType = "") override;
    // As showInterstitial, answering whether Bead had an ad to show.
    bool showInterstitialAtOnce(const std::string& adType) override;

    // Arms bDoingBeadExit of the ad shell and shows the exit dialog; disarms it when Bead had none.
    bool doBeadExit();
    bool doBeadOpt(const std::string& instanceId);
    // A new bridge with the three instances created and their ads requested.
    void initBeadAD();

    BeadExt* bridge() const { return bead_.get(); }

private:
    void onClosed(const std::string& instanceId);

    std::unique_ptr<BeadExt> bead_;
};
