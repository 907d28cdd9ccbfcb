// Where the screens meet the real classes of ads/ and services/: each hook that has its
// class replaces the stand-in here.
#include "ads/AdManager.h"
#include "ads/AdShell.h"
#include "ads/GameFeat.h"
#include "ads/IconWebView.h"
#include "ads/OpenWebView.h"
#include "runtime/Stage.h"
#include "services/UsageAnalytics.h"
#include "shell/ScreenServices.h"

namespace {

// Adapts the IconWebView to the strip interface the screens know. The view is held by value, so it
// is built with the strip and destroyed with it.
class IconWebViewStrip : public IconStrip {
public:
    IconWebViewStrip(rt::Stage& root, const std::string& platform, const std::string& type, double height, double x,
                     double y)
        : view_(&root, platform, type, height, x, y) {}
    void webHide() override { view_.webHide(); }
    void webUnhide() override { view_.webUnhide(); }
    void remove() override { view_.remove(); }

private:
    IconWebView view_;
};

class OpenWebViewPages : public PageViewer {
public:
    std::shared_ptr<rt::DisplayObject> view() override { return view_; }
    void loadWeb(const std::string& address) override { view_->loadWeb(address); }
    bool isWebView() const override { return view_->isWebView(); }

private:
    // Shared, so that a display list given view() can keep the pane alive after this object is
    // gone. Made at construction and not replaced, so loadWeb and isWebView need no null check.
    std::shared_ptr<OpenWebView> view_ = std::make_shared<OpenWebView>();
};

}  // namespace

ScreenServices ScreenServices::wired() {
    ScreenServices s = standIns();
    s.hideBanner = [] { AdShell::instance().hideBanner(); };
    s.showBannerRelation = [](int size, int position) { AdShell::instance().showBannerRelation(size, position); };
    s.setHomeAdName = [](const std::string& v) { AdShell::instance().homeAdName = v; };
    s.setUseOpts = [](bool v) { AdShell::instance().useOpts = v; };
    s.setPrefer = [](const std::string& v) { AdManager::instance().opts.prefer = v; };
    s.showMiddle = [] { AdShell::instance().showMiddle(); };
    s.showGameFeat = [] { GameFeat::instance().showAd(); };
    // The return type has to be spelled out: a deduced one would drop the reference, and listeners
    // must be added to the mediation object itself.
    s.webViewNotices = []() -> rt::EventDispatcher& { return AdManager::instance(); };
    s.createIconStrip = [](rt::Stage& root, const std::string& platform, const std::string& type, double height,
                           double x, double y) -> std::unique_ptr<IconStrip> {
        return std::make_unique<IconWebViewStrip>(root, platform, type, height, x, y);
    };
    // The caller owns the viewer; the named return type turns the concrete pointer into the
    // interface the hook promises.
    s.createPageViewer = []() -> std::unique_ptr<PageViewer> { return std::make_unique<OpenWebViewPages>(); };
    s.usageEvent = [](const std::string& event, const rt::Record& params) { UsageAnalytics::logEvent(event, params); };
    return s;
}
