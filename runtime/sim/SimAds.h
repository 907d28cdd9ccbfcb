// How the simulated ad networks behave (MoPub, Bead, GameFeat): how long a load takes,
// whether it fails or is never answered, and the player's answers to what they show. Loads
// also fail while no network interface is up, so a script's "net off" makes them fail.
// The overlays can be tapped on the stage by name (mopubBanner, mopubInterstitialAd,
// mopubInterstitialClose, beadExitLeave, beadExitStay, beadOptionalClose, gamefeatClose), or
// answered from a test through the calls below. Every call and answer is logged with kind
// "ads.native". Bead reports a shown ad dismissed by the player (Stay, Close, the back key)
// with the status "closed" (level: the instance); Leave sends the app to the background.
//
// Script lines (linking this file adds the verb):
//   ad mopub|bead|gamefeat delay MS | fail on|off | answer on|off
//   ad tap banner|interstitial      ad close interstitial|bead|gamefeat
//   ad leave bead                   ad stay bead
// and the host option --ad-sim "mopub.fail=1,bead.delay=2000" (the form of configure()).
#pragma once

#include <string>

namespace rt::sim {

struct AdNetworkSim {
    double loadDelayMs = 300;
    bool fail = false;   // every load fails
    bool answer = true;  // false: loads are never answered
};

class SimAds {
public:
    static SimAds& instance();

    AdNetworkSim mopub;
    AdNetworkSim bead;
    AdNetworkSim gamefeat;

    // Installs the MoPub half and registers the native halves of "beadext" and "GAMEFEATExtension".
    void install();
    void uninstall();
    // Settings back to their defaults, every overlay taken down, every pending load dropped.
    void reset();

    // Applies "network.setting=value" items separated by commas, for example
    // "mopub.fail=1,bead.delay=2000,gamefeat.answer=0"; false (nothing applied) when one is bad.
    bool configure(const std::string& spec, std::string* error = nullptr);

    // The player's answers; false when nothing of that kind is on show.
    bool tapBanner();
    bool tapInterstitial();
    bool closeInterstitial();
    bool leaveBeadExit();
    bool stayBeadExit();
    bool closeBeadOptional();
    bool closeGameFeat();

    // Whether each overlay is on show.
    bool bannerShown() const;
    bool interstitialShown() const;
    bool beadExitShown() const;
    bool beadOptionalShown() const;
    bool gameFeatShown() const;

    // Whether a load started now on that network fails (its setting, or no network).
    bool loadFails(const AdNetworkSim& n) const;

private:
    SimAds() = default;
};

}  // namespace rt::sim
