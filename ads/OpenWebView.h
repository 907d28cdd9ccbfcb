// A full-width web page under a band with a back button (assets/ui/webview.xml, drawn for
// 600 x 900 and scaled to the 320 x 480 design area). The page's pane starts 90/900 of the
// display's height from the top. One page at a time; the back button closes it (CLOSE).
#pragma once

#include <memory>
#include <string>

#include "runtime/Display.h"
#include "runtime/WebView.h"
#include "shell/base/Tap.h"

class OpenWebView : public rt::Sprite {
public:
    static constexpr const char* LAYOUT = "assets/ui/webview.xml";
    static constexpr double w = 320;
    static constexpr double h = 480;
    static constexpr double DESIGN_WIDTH = 600;
    static constexpr double DESIGN_HEIGHT = 900;
    static constexpr double BAND_HEIGHT = 90;

    OpenWebView();
    ~OpenWebView() override;

    // Opens the page unless one is open already.
    void loadWeb(const std::string& address);
    bool isWebView() const { return isWebView_; }
    rt::WebView* webView() const { return view_.get(); }

private:
    void back();
    void closePage();

    std::unique_ptr<rt::WebView> view_;
    bool isWebView_ = false;
    rt::DisplayObject* backButton_ = nullptr;
    Tap backTap_;
};
