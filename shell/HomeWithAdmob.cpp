/*
 * Hides the banner before a web view opens and asks for it again before the view closes; a
 * standard exception from either step is only logged, so the base class's call still runs.
 */
#include "shell/HomeWithAdmob.h"

#include <exception>

#include "runtime/Log.h"
#include "shell/base/Env.h"
#include "shell/ScreenServices.h"

void HomeWithAdmob::addWebView(const std::string& address) {
    try {
        ScreenServices::current().hideBanner();
    } catch (const std::exception& e) {
        rt::log::warn(std::string("hide banner: ") + e.what());
    }
    HomeWithShop::addWebView(address);
}

void HomeWithAdmob::closeWebView() {
    try {
        ScreenServices::current().showBannerRelation(0, Env::bannerPosition);
    } catch (const std::exception& e) {
        rt::log::warn(std::string("show banner: ") + e.what());
    }
    HomeWithShop::closeWebView();
}
