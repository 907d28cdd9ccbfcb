// A web-page pane over the display. No browser engine is embedded: a view keeps its
// address and place, and the renderer draws every view on screen over the stage as a
// framed panel showing the address. The page's own actions (a link tapped inside it, a
// failed load) are simulated through navigate() and fail().
//
// Events: loadURL() delivers LOCATION_CHANGE then COMPLETE on the loop's next step (ERROR
// for an address other than http or https). navigate() is a link followed inside the
// page: LOCATION_CHANGING (cancelable: the page stays), then LOCATION_CHANGE and COMPLETE.
// Views log {"kind":"webview","action":"load"|"navigate"|"dispose","url":...}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/Events.h"

namespace rt {

struct LocationChangeEvent : Event {
    LocationChangeEvent(std::string type, std::string location, bool cancelable)
        : Event(std::move(type), false, cancelable), location(std::move(location)) {}
    std::string location;
};

// In window pixels, as a native pane is placed.
struct Viewport {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Viewport& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

class WebView : public EventDispatcher {
public:
    WebView();
    ~WebView() override;  // disposes

    // Gives the pane its place on screen; clearViewport() takes it off (the page stays).
    void setViewport(double x, double y, double width, double height);
    void clearViewport();
    const std::optional<Viewport>& viewport() const { return viewport_; }
    bool onScreen() const { return viewport_.has_value() && !disposed_; }

    void loadURL(const std::string& url);
    // The address of the page shown; empty before the first load has arrived.
    const std::string& location() const { return location_; }
    // The address last passed to loadURL().
    const std::string& requestedLocation() const { return requested_; }
    // How many times loadURL() was called.
    int loadCount() const { return loadCount_; }

    // Releases the pane; the view then does nothing and sends nothing.
    void dispose();
    bool disposed() const { return disposed_; }

    // The page's own actions.
    void navigate(const std::string& url);
    void fail(const std::string& text);

    // Every view not disposed, oldest first.
    static std::vector<WebView*> live();

private:
    void deliverLoad();

    std::optional<Viewport> viewport_;
    std::string location_;
    std::string pendingUrl_;
    std::string requested_;
    std::uint64_t loadTimer_ = 0;  // a load waiting for the next step
    int loadCount_ = 0;
    bool disposed_ = false;
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace rt
