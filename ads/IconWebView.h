// A strip of the maker's promotion icons: a web page ("home" or "men") shown in a web-view
// pane across the display at a given place. A tap on an icon (the page navigating) opens the
// new address in the browser. webHide/webUnhide take the pane off the screen and put it back
// without reloading; an error of the pane removes the strip for good.
#pragma once

#include <memory>
#include <string>

#include "runtime/Display.h"
#include "runtime/WebView.h"

class IconWebView {
public:
    static constexpr const char* TYPE_HOME = "home";
    static constexpr const char* TYPE_MEN = "men";

    // iconHeight, x, y in display pixels; platform "and" for Android, anything else iOS.
    IconWebView(rt::DisplayObjectContainer* root, std::string platform, std::string type, double iconHeight, double x,
                double y);
    ~IconWebView();
    IconWebView(const IconWebView&) = delete;
    IconWebView& operator=(const IconWebView&) = delete;

    void webHide();
    void webUnhide();
    void remove();

    bool shown() const { return shown_; }
    const std::string& type() const { return type_; }
    // The address loaded for the type, empty for another type.
    const std::string& address() const { return address_; }
    // The pane while shown, or null.
    rt::WebView* webView() const { return view_.get(); }

private:
    void place();

    rt::DisplayObjectContainer* root_;
    std::string platform_, type_;
    double iconHeight_, x_, y_;
    std::string address_;
    std::unique_ptr<rt::WebView> view_;
    bool shown_ = false;
    rt::ListenerId navId_ = 0, errorId_ = 0;
};
