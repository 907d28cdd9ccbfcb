#include "shell/ScreenServices.h"

#include "runtime/Layout.h"
#include "runtime/Log.h"
#include "runtime/Stage.h"
#include "runtime/WebView.h"
#include "shell/base/Effect.h"

namespace {

// The page viewer's band with its back button over a plain web-view pane, until the web
// views of the ads are wired in.
class PlainPageViewer : public PageViewer {
public:
    PlainPageViewer() : clip_(rt::loadLayout("assets/ui/webview.xml")) {
        clip_->setName("webView");
        // Brings 600 by 900 layout units to 320 by 480; both factors are about 0.533, so the
        // proportions are kept.
        clip_->setScaleX(320.0 / 600.0);
        clip_->setScaleY(480.0 / 900.0);
    }
    std::shared_ptr<rt::DisplayObject> view() override { return clip_; }
    bool isWebView() const override { return pane_ != nullptr; }

    void loadWeb(const std::string& address) override {
        // While a pane is open a further address is ignored; after onBack the viewer can load
        // again.
        if (pane_) return;
        rt::log::record("page", {{"url", address}});
        pane_ = std::make_unique<rt::WebView>();
        if (rt::Stage* st = rt::Stage::current()) {
            // The band takes 90 of 900 units, a tenth of the height: in a viewport 1920 high the
            // pane starts at 192 and is 1728 high.
            double top = 90.0 * st->viewportHeight() / 900.0;
            pane_->setViewport(0, top, st->viewportWidth(), st->viewportHeight() - top);
        }
        pane_->loadURL(address);
        if (rt::DisplayObject* back = clip_->getChildByName("backButton"))
            backListener_ = back->addEventListener(
                rt::ev::CLICK, [this](rt::Event&) { onBack(); }, clip_->lifetime());
    }

private:
    void onBack() {
        Effect::click();
        // The listener and the pane go before CLOSE is sent, so a handler of that event finds
        // isWebView() false and can load a new page.
        if (rt::DisplayObject* back = clip_->getChildByName("backButton")) back->removeEventListener(backListener_);
        backListener_ = 0;
        if (pane_) pane_->dispose();
        pane_.reset();
        clip_->dispatchEvent(rt::ev::CLOSE);
    }

    std::shared_ptr<rt::Sprite> clip_;
    std::unique_ptr<rt::WebView> pane_;
    rt::ListenerId backListener_ = 0;
};

ScreenServices& slot() {
    static ScreenServices s = ScreenServices::standIns();
    return s;
}

}  // namespace

std::shared_ptr<rt::Sprite> ScreenServices::pageCover() {
    auto cover = std::make_shared<rt::Sprite>();
    cover->setName("pageCover");
    // An alpha of 0 keeps the fill invisible while the cover still has the area of the design
    // stage.
    cover->graphics().beginFill(0xFFFFFF, 0);
    cover->graphics().drawRect(0, 0, rt::Stage::kDesignWidth, rt::Stage::kDesignHeight);
    cover->graphics().endFill();
    return cover;
}

ScreenServices& ScreenServices::current() { return slot(); }

// Assigns into the same object, so references obtained earlier from current() see the new set as
// well.
void ScreenServices::install(ScreenServices services) { slot() = std::move(services); }

ScreenServices ScreenServices::standIns() {
    ScreenServices s;
    s.hideBanner = [] {};
    s.showBannerRelation = [](int, int) {};
    s.setHomeAdName = [](const std::string&) {};
    s.setUseOpts = [](bool) {};
    s.setPrefer = [](const std::string&) {};
    s.showMiddle = [] {};
    s.showGameFeat = [] {};
    // The lambda shares ownership of the dispatcher, so copies of this set return the same one and
    // it lives as long as one of them does.
    auto notices = std::make_shared<rt::EventDispatcher>();
    s.webViewNotices = [notices]() -> rt::EventDispatcher& { return *notices; };
    // Returns null, so callers have to be ready to go without a strip.
    s.createIconStrip = [](rt::Stage&, const std::string&, const std::string&, double, double,
                           double) -> std::unique_ptr<IconStrip> { return nullptr; };
    s.createPageViewer = []() -> std::unique_ptr<PageViewer> { return std::make_unique<PlainPageViewer>(); };
    s.usageEvent = [](const std::string& event, const rt::Record& params) {
        rt::log::record("usage", {{"event", event}, {"params", rt::Value(params)}});
    };
    return s;
}
