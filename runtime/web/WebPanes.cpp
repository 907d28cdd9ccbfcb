#include "runtime/web/WebPanes.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "runtime/Host.h"
#include "runtime/Net.h"
#include "runtime/Stage.h"
#include "runtime/WebView.h"

// The page's JavaScript, as it stands (the formatter knows only C++).
// clang-format off
// Puts pane `id` at (x, y, w, h) in the canvas's pixels, showing url (loaded when it changes).
EM_JS(void, slideout_pane_put, (int id, const char* url, double x, double y, double w, double h), {
    var c = Module["canvas"];
    if (!c) return;
    var r = c.getBoundingClientRect();
    var k = r.width / (c.width || 1);
    var f = document.getElementById("slideout-pane-" + id);
    if (!f) {
        f = document.createElement("iframe");
        f.id = "slideout-pane-" + id;
        f.style.position = "fixed";
        f.style.border = "0";
        f.style.margin = "0";
        f.style.background = "#fff";
        // A C string of the page's heap for text (freed by the caller).
        var cstr = function(text) {
            var n = lengthBytesUTF8(text) + 1;
            var p = _malloc(n);
            stringToUTF8(text, p, n);
            return p;
        };
        f.addEventListener("load", function() {
            try {
                // Pictures on the maker's hosts come through the page's origin, as requests do.
                f.contentDocument.querySelectorAll("img[src]").forEach(function(img) {
                    var p = cstr(img.src);
                    var mapped = UTF8ToString(_slideout_page_address(p));
                    _free(p);
                    if (mapped !== img.src) img.src = mapped;
                });
                f.contentDocument.addEventListener("click", function(e) {
                    var a = e.target && e.target.closest ? e.target.closest("a[href]") : null;
                    if (!a) return;
                    e.preventDefault();
                    var p = cstr(a.href);
                    _slideout_pane_link(id, p);
                    _free(p);
                }, true);
            } catch (err) {
                // another origin's page keeps its own links
            }
        });
        document.body.appendChild(f);
    }
    var u = UTF8ToString(url);
    if (f.getAttribute("data-src") !== u) {
        f.setAttribute("data-src", u);
        f.src = u;
    }
    f.style.left = (r.left + x * k) + "px";
    f.style.top = (r.top + y * k) + "px";
    f.style.width = (w * k) + "px";
    f.style.height = (h * k) + "px";
});

EM_JS(void, slideout_pane_remove, (int id), {
    var f = document.getElementById("slideout-pane-" + id);
    if (f) f.remove();
});

// The page's origin ("http://host:port", no default port) or its host and port ("host:port").
EM_JS(char*, slideout_page_location, (int hostPort), {
    var port = location.port || (location.protocol === "https:" ? "443" : "80");
    var text = hostPort ? location.hostname + ":" + port : location.origin;
    var n = lengthBytesUTF8(text) + 1;
    var p = _malloc(n);
    stringToUTF8(text, p, n);
    return p;
});
// clang-format on

namespace rt::host::detail {

namespace {

struct Pane {
    int id = 0;
    bool shown = false;
};

std::map<WebView*, Pane>& panes() {
    static std::map<WebView*, Pane> one;
    return one;
}

std::string pageLocation(bool hostPort) {
    char* p = slideout_page_location(hostPort ? 1 : 0);
    std::string s(p);
    free(p);
    return s;
}

const std::string& pageHostPort() {
    static const std::string value = pageLocation(true);
    return value;
}

// A link inside a pane on the page's origin under /svc/HOST/ is the maker host's own address.
std::string appAddress(const std::string& href) {
    static const std::string prefix = pageLocation(false) + "/svc/";
    return href.rfind(prefix, 0) == 0 ? "http://" + href.substr(prefix.size()) : href;
}

}  // namespace

void syncWebPanes() {
    auto& all = panes();
    const std::vector<WebView*> live = WebView::live();
    for (auto it = all.begin(); it != all.end();) {
        if (std::find(live.begin(), live.end(), it->first) == live.end()) {
            slideout_pane_remove(it->second.id);
            it = all.erase(it);
        } else {
            ++it;
        }
    }
    static int nextId = 1;
    for (WebView* v : live) {
        Pane& pane = all[v];
        if (!pane.id) pane.id = nextId++;
        const bool show = v->onScreen() && !v->location().empty();
        if (show) {
            const Viewport& r = *v->viewport();
            const std::string url = net::pageAddress(v->location(), pageHostPort());
            // Views are placed from the corner of the fitted design area.
            const Stage* s = stage();
            const double x0 = s ? s->viewportX() : 0, y0 = s ? s->viewportY() : 0;
            slideout_pane_put(pane.id, url.c_str(), x0 + r.x, y0 + r.y, r.width, r.height);
        } else if (pane.shown) {
            slideout_pane_remove(pane.id);
        }
        pane.shown = show;
    }
}

}  // namespace rt::host::detail

// The address a request for url goes to from the page (its own origin for the maker's hosts).
extern "C" EMSCRIPTEN_KEEPALIVE const char* slideout_page_address(const char* url) {
    static std::string mapped;
    mapped = rt::net::pageAddress(url, rt::host::detail::pageHostPort());
    return mapped.c_str();
}

extern "C" EMSCRIPTEN_KEEPALIVE void slideout_pane_link(int id, const char* href) {
    using namespace rt::host::detail;
    for (auto& [view, pane] : panes()) {
        if (pane.id != id) continue;
        const auto live = rt::WebView::live();
        if (std::find(live.begin(), live.end(), view) != live.end()) view->navigate(appAddress(href));
        return;
    }
}
