// Build settings per platform, the platform tests and the addresses composed from them.
// The maker's hosts are names under maker.test, so a host mapping can point them at a
// local server. The password and the analytics keys come from the build (CMake cache).
#pragma once

#include <string>

#include "runtime/Value.h"

class Env {
public:
    // Package ids and analytics.
    static const std::string app_pkg_id_and;
    static const std::string app_pkg_id_ios;
    static std::string app_pkg_id_var();  // the iOS id when is_ios(), else the Android id
    // The analytics ids are constants, set before any code runs: other files may read them
    // from their own globals.
    static const char flurry_id_and[];
    static const char flurry_id_ios[];
    static std::string flurry_Id_var();
    static constexpr const char* TRACK_IOS_ID = "UA-48213907-2";
    static constexpr const char* TRACK_AND_ID = "UA-48213907-1";

    // Push registration and identity.
    static const std::string SUDID_PASSWORD;
    static const std::string APP_CODE;
    static const std::string GCM_SENDER_ID;
    static const std::string PointApiUrl;
    // "http" or "https", a build setting: the scheme of every address of the maker's hosts.
    static const std::string MAKER_SCHEME;
    static const std::string ProfileApiUrl;

    // The maker's domain, for the update check and the remote boot flag.
    static const std::string DOMAIN_ID;
    static const std::string COMPANY_VERSION_LOADER;

    // Maker endpoints the composed addresses start from.
    static const std::string REFERRER2_URL;     // ends in "ref="
    static const std::string NOTICE_URL;        // path "/notification"
    static const std::string FLIP_URL;          // flip walls' server, no trailing slash
    static const std::string ICON_URL;          // path "/ad/"
    static const std::string EVALUATE_AND_URL;  // path "/delivery/ck.php", query "oaparams"
    static const std::string EVALUATE_IOS_URL;

    static std::string backflip_addr_var();
    static std::string middleflip_addr_var();
    static std::string homeweb_addr_var();
    static std::string menweb_addr_var();
    // Each read advances the notice sequence counter (store "seq"): 0, 0, 1, 2, ...
    static std::string localnotif_addr_var();
    static std::string appEvaluateUrl();

    // Ad networks.
    static const std::string bead_exit_sid_var;
    static const std::string bead_action_sid_var;
    static const std::string bead_splash_sid_var;
    static rt::Value mopub_id_banner_bacic();  // {banner: 32 hex digits}
    static rt::Value mopub_id_banner_lead();   // {banner: ""} (iPad)
    static rt::Value mopub_id_banner();        // the iPad record on an iPad, else the basic one
    static rt::Value mopub_id_inter();         // {back, middle, middle2, exit}
    static constexpr int bannerPosition = 2;
    static constexpr int backFlipDelayTime = 1;
    static constexpr double rateMidEval = 0.5;

    // Platform tests on the runtime's operating-system description.
    static bool is_and();   // it contains "Linux"
    static bool is_ios();   // any other system
    static bool is_ipad();  // iOS and "ipad" in the lower-cased description
};
