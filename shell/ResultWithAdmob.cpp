/*
 * Puts a banner call in front of the base class's opening and closing of a page. A standard
 * exception from that call is logged and goes no further, so the base step still runs.
 */
#include "shell/ResultWithAdmob.h"

#include <exception>

#include "runtime/Log.h"
#include "shell/base/Env.h"
#include "shell/ScreenServices.h"

void ResultWithAdmob::addView(const std::string& address) {
    try {
        // Skipped when there is no viewer or it already has a web view.
        if (webView() && !webView()->isWebView()) ScreenServices::current().hideBanner();
    } catch (const std::exception& e) {
        rt::log::warn(std::string("hide banner: ") + e.what());
    }
    ResultWithGameFeat::addView(address);
}

void ResultWithAdmob::closeWeb() {
    try {
        ScreenServices::current().showBannerRelation(0, Env::bannerPosition);
    } catch (const std::exception& e) {
        rt::log::warn(std::string("show banner: ") + e.what());
    }
    ResultWithGameFeat::closeWeb();
}
