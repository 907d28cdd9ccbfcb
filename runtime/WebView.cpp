/*
 * Holds the state of simulated web views and turns loads and in-page actions into events.
 * loadURL() stores the address and arms a zero-delay timer on the loop, which later runs
 * deliverLoad() to check it and dispatch; navigate() and fail() dispatch straight from the
 * caller's stack. Listeners may dispose or destroy the view, so the code tests a weak copy of
 * alive_ before it goes on after a dispatch.
 */
#include "runtime/WebView.h"

#include <algorithm>

#include "runtime/Http.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"

namespace rt {
namespace {

std::vector<WebView*>& views() {
    static std::vector<WebView*> v;
    return v;
}

bool isWebAddress(const std::string& url) { return http::parseUrl(url).has_value(); }

}  // namespace

WebView::WebView() { views().push_back(this); }

WebView::~WebView() { dispose(); }

void WebView::setViewport(double x, double y, double width, double height) {
    if (disposed_) return;
    // A negative size is stored as 0, so the view still counts as on screen although syncPanes()
    // draws no panel for it.
    viewport_ = Viewport{x, y, std::max(0.0, width), std::max(0.0, height)};
}

void WebView::clearViewport() { viewport_.reset(); }

void WebView::loadURL(const std::string& url) {
    if (disposed_) return;
    ++loadCount_;
    pendingUrl_ = requested_ = url;
    log::record("webview", Record{{"action", "load"}, {"url", url}});
    // Calling with A and then B before the loop steps sends events for B alone, while loadCount_
    // rises by 2.
    if (loadTimer_ && Loop::instance().timeoutPending(loadTimer_)) return;  // the latest address wins
    loadTimer_ = Loop::instance().setTimeout([this] { deliverLoad(); }, 0);
}

void WebView::deliverLoad() {
    // Cleared before any dispatch, so that a listener calling loadURL() arms a new timer.
    loadTimer_ = 0;
    std::string url = std::move(pendingUrl_);
    pendingUrl_.clear();
    if (!isWebAddress(url)) {
        ErrorEvent e(ev::ERROR, "the page \"" + url + "\" cannot be shown: only http and https addresses load");
        dispatchEvent(e);
        return;
    }
    location_ = url;
    std::weak_ptr<char> alive = alive_;
    LocationChangeEvent change(ev::LOCATION_CHANGE, url, false);
    dispatchEvent(change);
    // The token comes first: disposed_ cannot be read once a listener has destroyed the view.
    if (alive.expired() || disposed_) return;
    dispatchEvent(ev::COMPLETE);
}

void WebView::navigate(const std::string& url) {
    if (disposed_) return;
    std::weak_ptr<char> alive = alive_;
    LocationChangeEvent changing(ev::LOCATION_CHANGING, url, true);
    if (!dispatchEvent(changing) || alive.expired() || disposed_) return;
    log::record("webview", Record{{"action", "navigate"}, {"url", url}});
    location_ = url;
    LocationChangeEvent change(ev::LOCATION_CHANGE, url, false);
    dispatchEvent(change);
    if (alive.expired() || disposed_) return;
    dispatchEvent(ev::COMPLETE);
}

void WebView::fail(const std::string& text) {
    if (disposed_) return;
    ErrorEvent e(ev::ERROR, text);
    dispatchEvent(e);
}

void WebView::dispose() {
    if (disposed_) return;
    disposed_ = true;
    // The timer's callback holds a bare this, so it must not outlive the view.
    if (loadTimer_) Loop::instance().clearTimeout(loadTimer_);
    loadTimer_ = 0;
    viewport_.reset();
    auto& v = views();
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    log::record("webview", Record{{"action", "dispose"}, {"url", location_}});
}

// Returns a copy of the list, so views added or disposed during a caller's loop do not upset its
// iteration.
std::vector<WebView*> WebView::live() { return views(); }

}  // namespace rt
