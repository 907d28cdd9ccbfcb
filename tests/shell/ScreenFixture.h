// Shared pieces of the screen tests: the string tables of a language loaded into Static,
// and screen hooks that write every call into one line ("hideBanner page(...) ...") with
// an icon strip and a page viewer that only record.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "runtime/Files.h"
#include "runtime/Stage.h"
#include "runtime/Xml.h"
#include "shell/ScreenServices.h"
#include "shell/base/Static.h"

namespace screentest {

// Replaces the three documents in Static with the tables of one language, read from the app
// folder. That folder must be set first, and a GameRun built afterwards empties the same documents
// again through resetProcess().
inline void loadTables(const std::string& lang = "en") {
    Static::appXml = rt::XmlDoc::parse(rt::files::readAppText("xml/and-app-" + lang + ".xml"));
    Static::slidingXml = rt::XmlDoc::parse(rt::files::readAppText("xml/and-sliding-" + lang + ".xml"));
    Static::accountingXml = rt::XmlDoc::parse(rt::files::readAppText("xml/and-accounting-" + lang + ".xml"));
}

// Joins calls with one space and no leading one: "hideBanner" and then "showMiddle" read
// "hideBanner showMiddle".
struct Trace {
    std::string text;
    void operator()(const std::string& s) { text += (text.empty() ? "" : " ") + s; }
    // Hands over the text and leaves it empty, so the next expectation sees only the calls made
    // since this one.
    std::string take() { return std::exchange(text, {}); }
};

// Keeps a reference to the trace, so a strip must not outlive the TracedScreens that made it.
class TracedStrip : public IconStrip {
public:
    TracedStrip(Trace& trace, std::string type) : trace_(trace), type_(std::move(type)) {}
    void webHide() override { trace_("hide(" + type_ + ")"); }
    void webUnhide() override { trace_("unhide(" + type_ + ")"); }
    void remove() override { trace_("remove(" + type_ + ")"); }

private:
    Trace& trace_;
    std::string type_;
};

class TracedViewer : public PageViewer {
public:
    explicit TracedViewer(Trace& trace) : trace_(trace) { view_->setName("pageViewer"); }
    std::shared_ptr<rt::DisplayObject> view() override { return view_; }
    void loadWeb(const std::string& address) override {
        // A load while a page is open is dropped without a trace; only back() lets the next
        // address through.
        if (open_) return;
        open_ = true;
        trace_("page(" + address + ")");
    }
    bool isWebView() const override { return open_; }
    // The back button of the viewer.
    void back() {
        // Cleared before the event goes out, so a CLOSE listener already finds isWebView() false
        // and may load another page.
        open_ = false;
        view_->dispatchEvent(rt::ev::CLOSE);
    }

private:
    Trace& trace_;
    std::shared_ptr<rt::Sprite> view_ = std::make_shared<rt::Sprite>();
    bool open_ = false;
};

// Installs traced hooks for the lifetime of the object; the last page viewer made is kept
// for the test to press its back button.
struct TracedScreens {
    TracedScreens() {
        ScreenServices s = ScreenServices::standIns();
        s.hideBanner = [this] { trace("hideBanner"); };
        s.showBannerRelation = [this](int size, int pos) {
            trace("banner(" + std::to_string(size) + "," + std::to_string(pos) + ")");
        };
        s.setHomeAdName = [this](const std::string& v) { trace("homeAdName(" + v + ")"); };
        s.setUseOpts = [this](bool v) { trace(std::string("useOpts(") + (v ? "true" : "false") + ")"); };
        s.setPrefer = [this](const std::string& v) { trace("prefer(" + v + ")"); };
        s.showMiddle = [this] { trace("showMiddle"); };
        s.showGameFeat = [this] { trace("gameFeat"); };
        // The return type is spelled out because a plain lambda would deduce a value and hand back
        // a copy, and listeners added to it would miss events sent through notices.
        s.webViewNotices = [this]() -> rt::EventDispatcher& { return notices; };
        s.createIconStrip = [this](rt::Stage&, const std::string& platform, const std::string& type, double h, double x,
                                   double y) -> std::unique_ptr<IconStrip> {
            // Sizes and positions are cut to whole numbers towards zero, so 12.9 is traced as 12.
            trace("strip(" + platform + "," + type + "," + std::to_string(int(h)) + "," + std::to_string(int(x)) + "," +
                  std::to_string(int(y)) + ")");
            return std::make_unique<TracedStrip>(trace, type);
        };
        s.createPageViewer = [this]() -> std::unique_ptr<PageViewer> {
            auto v = std::make_unique<TracedViewer>(trace);
            // Ownership goes to the caller. This plain pointer is good only while the caller keeps
            // the viewer, and a later creation overwrites it.
            viewer = v.get();
            return v;
        };
        // Only the event name is traced; the record that comes with it is ignored.
        s.usageEvent = [this](const std::string& event, const rt::Record&) { trace("usage(" + event + ")"); };
        ScreenServices::install(std::move(s));
    }
    ~TracedScreens() { ScreenServices::install(ScreenServices::standIns()); }

    Trace trace;
    rt::EventDispatcher notices;
    TracedViewer* viewer = nullptr;
};

}  // namespace screentest
