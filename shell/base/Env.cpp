/*
 * Defines the build constants and composes the platform-dependent addresses from them. The
 * platform is worked out from the device profile on each call, and package id, analytics id and
 * addresses follow from it. Most functions only read; localnotif_addr_var() also advances and
 * saves a counter, so calling it twice gives different results once the counter is running.
 */
#include "shell/base/Env.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "runtime/Device.h"
#include "runtime/Store.h"

#ifndef SLIDEOUT_MAKER_SCHEME
// Applies when the build names no scheme. It must be a string literal, because MAKER_URL joins it
// to its neighbours at compile time.
#define SLIDEOUT_MAKER_SCHEME "http"
#endif
// Every address of the maker's hosts starts with the build's scheme.
#define MAKER_URL(rest) SLIDEOUT_MAKER_SCHEME "://" rest

#if !defined(SLIDEOUT_SUDID_PASSWORD) || !defined(SLIDEOUT_FLURRY_ID_AND) || !defined(SLIDEOUT_FLURRY_ID_IOS)
#error "the build must define SLIDEOUT_SUDID_PASSWORD, SLIDEOUT_FLURRY_ID_AND and SLIDEOUT_FLURRY_ID_IOS"
#endif

const std::string Env::app_pkg_id_and = "jp.maker.slideout";
const std::string Env::app_pkg_id_ios = "jp.maker.slideout.ios";
const char Env::flurry_id_and[] = SLIDEOUT_FLURRY_ID_AND;
const char Env::flurry_id_ios[] = SLIDEOUT_FLURRY_ID_IOS;

const std::string Env::SUDID_PASSWORD = SLIDEOUT_SUDID_PASSWORD;
const std::string Env::APP_CODE = "tvro_and";
const std::string Env::GCM_SENDER_ID = "418305627194";
const std::string Env::MAKER_SCHEME = SLIDEOUT_MAKER_SCHEME;
const std::string Env::ProfileApiUrl = MAKER_URL("api.maker.test");
// Copies a constant defined above it. Within one file these strings are initialised in order of
// definition, so the source must stay first; the same holds for the constants built from
// DOMAIN_ID.
const std::string Env::PointApiUrl = Env::ProfileApiUrl;

const std::string Env::DOMAIN_ID = "maker.test";
const std::string Env::COMPANY_VERSION_LOADER = Env::DOMAIN_ID;

const std::string Env::REFERRER2_URL = MAKER_URL("ad.maker.test/delivery/recv.php?ref=");
const std::string Env::NOTICE_URL = MAKER_URL("notice.maker.test/notification");
const std::string Env::FLIP_URL = MAKER_URL("flip.maker.test");
const std::string Env::ICON_URL = MAKER_URL("icon.maker.test/ad/");
const std::string Env::EVALUATE_AND_URL =
    MAKER_URL("ad.maker.test/delivery/ck.php?oaparams=2__bannerid=101__zoneid=11__cb=0");
const std::string Env::EVALUATE_IOS_URL =
    MAKER_URL("ad.maker.test/delivery/ck.php?oaparams=2__bannerid=102__zoneid=12__cb=0");

const std::string Env::bead_exit_sid_var = "3f9a0c6b1e72d4a8c05b9e13f7a26d4c8b1e07f35a9c2d61";
const std::string Env::bead_action_sid_var = "a41d7e0c93b58f26e1c4a07d3b9f52e8c61a0d4f7b3e9c25";
const std::string Env::bead_splash_sid_var = "7c2e9b04f1a63d85c0e7b2a94f1d6c38e5a0b7d29c4f1e63";

std::string Env::app_pkg_id_var() { return is_ios() ? app_pkg_id_ios : app_pkg_id_and; }
std::string Env::flurry_Id_var() { return is_ios() ? flurry_id_ios : flurry_id_and; }

std::string Env::backflip_addr_var() { return FLIP_URL + "/bfad/v1/get?pkgid=" + app_pkg_id_var(); }
std::string Env::middleflip_addr_var() { return FLIP_URL + "/mfad/v1/get?pkgid=" + app_pkg_id_var(); }
std::string Env::homeweb_addr_var() { return ICON_URL + "?id=" + app_pkg_id_var(); }
// The suffix extends the package id, since the id is the last thing in the home address. A
// parameter appended there would end up in front of it.
std::string Env::menweb_addr_var() { return homeweb_addr_var() + ".men"; }

// The stored number is the one to send next. On the first call nothing is stored, so 0 is sent and
// 0 is saved; the second sends 0 and saves 1, the third sends 1 and saves 2.
std::string Env::localnotif_addr_var() {
    rt::Store& store = rt::Store::open("seq");
    std::int64_t n = 0;
    // A counter that is not a whole number from 0 below 2^31 is damaged: it starts again.
    const rt::Value& stored = store.get("seq");
    const double seq = stored.isNumeric() ? stored.asNumber() : -1;
    // The range is tested before the cast, since converting a double that does not fit is
    // undefined. A missing value became -1 and fails, and 2.5 fails because the cast gives 2. The
    // value 2147483646 is still sent and saves 2147483647, which the next call rejects, starting
    // again at 0.
    if (seq >= 0 && seq < 2147483647.0 && seq == static_cast<double>(static_cast<std::int64_t>(seq))) {
        n = static_cast<std::int64_t>(seq);
        store.set("seq", n + 1);
    } else {
        store.set("seq", 0);
    }
    store.flush();
    const char* folder = is_ios() ? "/ios/" : "/android/";
    return NOTICE_URL + folder + app_pkg_id_var() + "/spec.json?sequence=" + std::to_string(n) +
           "&locale=" + rt::device::profile().language;
}

std::string Env::appEvaluateUrl() {
    if (is_and()) return EVALUATE_AND_URL;
    if (is_ios()) return EVALUATE_IOS_URL;
    return {};
}

rt::Value Env::mopub_id_banner_bacic() { return rt::Value(rt::Record{{"banner", "5b1f0e4c92a7d3b86e0c4f19a2d75b3e"}}); }
rt::Value Env::mopub_id_banner_lead() { return rt::Value(rt::Record{{"banner", ""}}); }
rt::Value Env::mopub_id_banner() { return is_ipad() ? mopub_id_banner_lead() : mopub_id_banner_bacic(); }

rt::Value Env::mopub_id_inter() {
    return rt::Value(rt::Record{{"back", "c3e81a5f07b24d9e6a1c0f38b7d52e94"},
                                {"middle", "9d4b2f70e16a3c85b0e7d14a6f29c3b1"},
                                {"middle2", "e07a6c3d91f24b58a3e0c7d16b94f2a5"},
                                {"exit", "41f8d2b6a03e7c95d1b4e8a20c6f73d9"}});
}

bool Env::is_and() { return rt::device::profile().os.find("Linux") != std::string::npos; }
// The plain opposite of is_and(), so exactly one of the two holds, and a desktop system without
// "Linux" in its description counts as iOS.
bool Env::is_ios() { return !is_and(); }

bool Env::is_ipad() {
    if (!is_ios()) return false;
    std::string os = rt::device::profile().os;
    // The lower-casing lets "iPad" match. The unsigned char parameter is needed because tolower is
    // undefined for negative values, which a plain char can hold.
    std::transform(os.begin(), os.end(), os.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return os.find("ipad") != std::string::npos;
}
