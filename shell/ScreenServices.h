// What the home and result screens call outside the shell: the ad shell's banner and
// full-screen requests, the GameFeat offer wall, the web views (icon strips and the page
// viewer), the ad mediation's exclusive-display notices and the usage events. Each entry
// is a hook. current() starts with stand-ins (nothing is asked for, the page viewer shows
// its band and logs the address); the app installs wired() (shell/ScreenWiring.cpp).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "runtime/Display.h"
#include "runtime/Events.h"
#include "runtime/Value.h"

namespace rt {
class Stage;
}

// An icon strip (IconWebView) as the screens see it.
class IconStrip {
public:
    virtual ~IconStrip() = default;
    virtual void webHide() = 0;
    virtual void webUnhide() = 0;
    virtual void remove() = 0;
};

// The page viewer (OpenWebView): a display object with a back button that announces close
// when the player has closed the page with it.
class PageViewer {
public:
    virtual ~PageViewer() = default;
    virtual std::shared_ptr<rt::DisplayObject> view() = 0;
    virtual void loadWeb(const std::string& address) = 0;
    virtual bool isWebView() const = 0;
};

struct ScreenServices {
    // --- ad shell ---
    std::function<void()> hideBanner;
    std::function<void(int size, int position)> showBannerRelation;
    std::function<void(const std::string&)> setHomeAdName;
    std::function<void(bool)> setUseOpts;
    // prefer of the ad mediation's opts.
    std::function<void(const std::string&)> setPrefer;
    std::function<void()> showMiddle;
    // showAd() of GameFeat.
    std::function<void()> showGameFeat;
    // The sender of "HideWebView" and "ShowWebView" (the ad mediation).
    std::function<rt::EventDispatcher&()> webViewNotices;

    // --- web views ---
    // IconWebView(root, platform, type, height, x, y), in window pixels.
    std::function<std::unique_ptr<IconStrip>(rt::Stage& root, const std::string& platform, const std::string& type,
                                             double height, double x, double y)>
        createIconStrip;
    std::function<std::unique_ptr<PageViewer>()> createPageViewer;

    // --- analytics ---
    std::function<void(const std::string& event, const rt::Record& params)> usageEvent;

    // An invisible layer over the whole design area, put under an open page so that the
    // page's pane takes the touches over the screen, as a native pane does.
    static std::shared_ptr<rt::Sprite> pageCover();

    // The hooks in use.
    static ScreenServices& current();
    static void install(ScreenServices services);
    static ScreenServices standIns();
    // The real ad shell, mediation, GameFeat, web views and analytics.
    static ScreenServices wired();
};
