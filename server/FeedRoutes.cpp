// The content services: boot flag, notice and version specs, flip wall feeds with their
// pictures, icon pages, the referrer receiver, the rate link and the maker's pages.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "server/Router.h"

namespace {

using Params = const std::smatch&;

// The comparison is exact, so "Android" or an empty text fails. notice and versionSpec answer 404
// on failure; flipFeed answers 400, and only when a platform was given.
bool isPlatform(const std::string& p) { return p == "android" || p == "ios"; }

// title is escaped here for both places it appears. inner goes in as it stands, so a caller has to
// escape any content text before passing it, as page does.
std::string pageHtml(const std::string& title, const std::string& inner) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>" +
           htmlEscape(title) +
           "</title><style>"
           "body{font-family:'Noto Sans CJK "
           "JP',sans-serif;background:#FFF4E0;color:#24324A;margin:16px;line-height:1.5}"
           "h1{font-size:22px}a{color:#E4572E}</style></head><body><h1>" +
           htmlEscape(title) + "</h1>\n" + inner + "</body></html>\n";
}

// Starts from the default data1 and lets one override replace it whole; nothing is merged between
// the two.
void boot(Services& s, const httplib::Request& req, httplib::Response& res) {
    auto bundle = queryParam(req, "bundleId");
    auto version = queryParam(req, "version");
    if (!bundle || bundle->empty()) return sendError(res, 400, "bundleId is required");
    if (!version || version->empty()) return sendError(res, 400, "version is required");
    auto content = s.content.snapshot();
    const Json& bootContent = (*content)["boot"];
    Json answer = bootContent["data1"];
    // Overrides are tried in content order and the first match ends the search. One that names
    // neither bundleId nor version matches any request, so entries placed after it are not
    // reached.
    for (const Json& o : bootContent.value("overrides", Json::array())) {
        if (!o.is_object() || !o.contains("data1")) continue;
        // An absent key sets no condition. A present one is compared with the query text, so a
        // version written in the content as the number 2 does not equal the text "2".
        if (o.contains("bundleId") && o["bundleId"] != *bundle) continue;
        if (o.contains("version") && o["version"] != *version) continue;
        answer = o["data1"];
        break;
    }
    sendJson(res, 200, Json{{"data1", answer}});
}

void notice(Services& s, const httplib::Request& req, httplib::Response& res, Params m) {
    std::string platform = m[1].str(), package = m[2].str();
    if (!isPlatform(platform)) return sendError(res, 404, "unknown platform");
    // The sequence is checked for form only and does not influence the answer, which carries the
    // sequence from the content. "12" passes; "12a" is a 400 because parsing stops at the "a".
    if (auto seq = queryParam(req, "sequence")) {
        char* end = nullptr;
        std::strtoll(seq->c_str(), &end, 10);
        // The empty text needs its own test: strtoll then leaves end on the terminator, just as it
        // does after a good number.
        if (seq->empty() || *end != '\0') return sendError(res, 400, "sequence must be a whole number");
    }
    std::string locale = queryParam(req, "locale").value_or("en");
    auto content = s.content.snapshot();
    // value() returns a copy, and binding it to a const reference keeps that copy alive to the end
    // of the function. A missing notice and one set to null both end in the 404 below.
    const Json& n = content->value("notice", Json());
    if (n.is_null()) return sendError(res, 404, "no notice");
    std::string host = requestOrigin(req, s);
    // A platform or package in the content wins over the one in the request path. sequence, uri
    // and message have no default, so a published notice has to carry them.
    Json spec = {{"sequence", n["sequence"]},
                 {"platform", n.value("platform", platform)},
                 {"package", n.value("package", package)},
                 {"uri", absoluteAddress(n["uri"].get<std::string>(), host)},
                 {"message", localizedText(n["message"], locale)}};
    // Without a button text in the content the key is left out of the answer altogether, not sent
    // as null or empty.
    if (n.contains("okButton")) spec["okButton"] = localizedText(n["okButton"], locale);
    sendJson(res, 200, spec);
}

// Built like notice, but the message object is passed on whole with no choice of locale.
// versionName has no default and must be in the content; versionCode falls back to 1.
void versionSpec(Services& s, const httplib::Request& req, httplib::Response& res, Params m) {
    std::string platform = m[1].str(), package = m[2].str();
    if (!isPlatform(platform)) return sendError(res, 404, "unknown platform");
    auto content = s.content.snapshot();
    const Json& v = content->value("version", Json());
    if (v.is_null()) return sendError(res, 404, "no version published");
    std::string host = requestOrigin(req, s);
    Json spec = {{"platform", v.value("platform", platform)},
                 {"package", v.value("package", package)},
                 {"versionCode", v.value("versionCode", 1)},
                 {"versionName", v["versionName"]},
                 {"detailUri", absoluteAddress(v.value("detailUri", std::string("/page/update")), host)},
                 {"downloadUri", absoluteAddress(v.value("downloadUri", std::string("/page/update")), host)},
                 {"message", v.value("message", Json::object())}};
    sendJson(res, 200, spec);
}

// pkgid must be present but plays no part in the choice. The wall name from the path and the
// optional platform decide which campaigns are listed.
void flipFeed(Services& s, const httplib::Request& req, httplib::Response& res, Params m) {
    std::string wall = m[1].str();
    auto pkgid = queryParam(req, "pkgid");
    if (!pkgid || pkgid->empty()) return sendError(res, 400, "pkgid is required");
    std::string platform = queryParam(req, "platform").value_or("");
    if (!platform.empty() && !isPlatform(platform)) return sendError(res, 400, "unknown platform");
    auto content = s.content.snapshot();
    std::string host = requestOrigin(req, s);
    // Starting from an explicit array makes a request that matches no campaign answer [] with
    // status 200 instead of null.
    Json list = Json::array();
    for (const Json& c : (*content)["campaigns"]) {
        // A campaign without a walls array belongs to both walls. One with ["bfad"] is listed by
        // /bfad/v1/get and passed over by /mfad/v1/get.
        if (c.contains("walls") && c["walls"].is_array() &&
            std::find(c["walls"].begin(), c["walls"].end(), Json(wall)) == c["walls"].end())
            continue;
        // This filter needs both sides: a request without a platform sees the wall's campaigns for
        // any platform, and a campaign without a platforms array is shown to both.
        if (!platform.empty() && c.contains("platforms") && c["platforms"].is_array() &&
            std::find(c["platforms"].begin(), c["platforms"].end(), Json(platform)) == c["platforms"].end())
            continue;
        list.push_back({{"link", absoluteAddress(c["link"].get<std::string>(), host)},
                        {"img", absoluteAddress(c["img"].get<std::string>(), host)}});
    }
    sendJson(res, 200, list);
}

// Pictures from <data>/img first, then the content folder's img.
void picture(Services& s, const httplib::Request&, httplib::Response& res, Params m) {
    // The route's pattern allows no slash and just the one dot before the extension, so the name
    // cannot lead out of the two folders. Widening that pattern would call for a check here.
    std::string name = m[1].str();
    for (const std::string& dir : {s.options.dataDir + "/img/", s.options.contentDir + "/img/"}) {
        std::ifstream in(dir + name, std::ios::binary);
        if (!in) continue;
        std::stringstream bytes;
        bytes << in.rdbuf();
        res.status = 200;
        // m[2] is the extension captured inside the name. The route lets through only png and svg,
        // so whatever is not png is svg.
        res.set_content(bytes.str(), m[2].str() == "png" ? "image/png" : "image/svg+xml");
        return;
    }
    sendError(res, 404, "no such picture");
}

void iconPage(Services& s, const httplib::Request& req, httplib::Response& res) {
    auto id = queryParam(req, "id");
    if (!id || id->empty()) return sendError(res, 400, "id is required");
    const std::string suffix = ".men";
    // Requiring more than the suffix keeps the subtraction from wrapping and makes a bare ".men"
    // count as an ordinary id. For "abc.men", 7 characters long, the comparison starts at 3.
    bool men = id->size() > suffix.size() && id->compare(id->size() - suffix.size(), suffix.size(), suffix) == 0;
    auto content = s.content.snapshot();
    std::string host = requestOrigin(req, s);
    // wanted stays null when the content has no icons or no list of that name, and the loop below
    // then shows every campaign.
    Json wanted = content->contains("icons") ? (*content)["icons"].value(men ? "men" : "home", Json()) : Json();
    std::string icons;
    for (const Json& c : (*content)["campaigns"]) {
        // The list only selects: icons appear in the order of campaigns, not of the list. A
        // campaign without an id is looked up as null.
        if (wanted.is_array() && std::find(wanted.begin(), wanted.end(), c.value("id", Json())) == wanted.end())
            continue;
        icons += "<a href=\"" + htmlEscape(absoluteAddress(c["link"].get<std::string>(), host)) + "\"><img src=\"" +
                 htmlEscape(absoluteAddress(c["img"].get<std::string>(), host)) + "\" alt=\"" +
                 htmlEscape(c.value("title", std::string())) + "\"></a>";
    }
    sendHtml(res, 200,
             "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>More puzzles</title><style>"
             "html,body{margin:0;height:100%;background:#24324A;overflow:hidden}"
             "body{display:flex;justify-content:space-evenly;align-items:center}"
             "img{height:90vh;border-radius:8px;display:block}</style></head><body>" +
                 icons + "</body></html>\n");
}

void referrer(Services& s, const httplib::Request& req, httplib::Response& res) {
    auto ref = queryParam(req, "ref");
    if (!ref || ref->empty()) return sendError(res, 400, "ref is required");
    // The length is limited before the text reaches the store; exactly 4096 bytes still pass.
    if (ref->size() > 4096) return sendError(res, 400, "ref is too long");
    s.store.recordReferrer(*ref, req.remote_addr);
    sendJson(res, 200, Json{{"meta", {{"status", 200}, {"msg", ""}}}});
}

// The click-through of the rate reminder leads to the configured rate link and nowhere else;
// a link on this server stays relative, so nothing of the request is echoed into it.
void rateLink(Services& s, const httplib::Request&, httplib::Response& res) {
    auto content = s.content.snapshot();
    // There are two fallbacks to /page/rate: here for a missing key, and in the redirect for a
    // value that is not a string.
    const Json& link = content->value("rateLink", Json("/page/rate"));
    res.set_redirect(link.is_string() ? link.get<std::string>() : std::string("/page/rate"), 302);
}

// The key may contain slashes, since the route captures the whole rest of the path. It is looked
// up among the content's pages and is not used as a file name.
void page(Services& s, const httplib::Request&, httplib::Response& res, Params m) {
    std::string key = m[1].str();
    auto content = s.content.snapshot();
    const Json& pages = (*content)["pages"];
    auto it = pages.find(key);
    // For "abc/morelink", 12 characters long, the last 9 are compared from position 3. A page
    // stored under the full key still wins, because the fallback runs only after the first lookup
    // failed.
    const std::string more = "/morelink";
    // The Android more-apps page lies under the company's own folder.
    if (it == pages.end() && key.size() > more.size() && key.compare(key.size() - more.size(), more.size(), more) == 0)
        it = pages.find("top/morelink");
    if (it == pages.end()) return sendHtml(res, 404, pageHtml("Page not found", "<p>There is no page here.</p>\n"));
    std::string inner;
    std::istringstream text((*it).value("text", std::string()));
    // Each line that is not empty becomes a paragraph, so "a\n\nb" gives two paragraphs and the
    // blank line disappears.
    for (std::string line; std::getline(text, line);)
        if (!line.empty()) inner += "<p>" + htmlEscape(line) + "</p>\n";
    // Entries without a text href are skipped without an error. A link with no text of its own
    // shows its address.
    for (const Json& link : (*it).value("links", Json::array()))
        if (link.is_object() && link.contains("href") && link["href"].is_string())
            inner += "<p><a href=\"" + htmlEscape(link["href"].get<std::string>()) + "\">" +
                     htmlEscape(link.value("text", link["href"].get<std::string>())) + "</a></p>\n";
    sendHtml(res, 200, pageHtml((*it)["title"].is_string() ? (*it)["title"].get<std::string>() : key, inner));
}

void index(const httplib::Request&, httplib::Response& res) {
    sendHtml(res, 200,
             pageHtml("The maker's services",
                      "<p>Point service, profile service, push API, boot flag, notices, version specs, flip wall "
                      "feeds, icon pages, the referrer receiver, the rate link and the maker's pages, all on "
                      "this one server.</p>\n<p><a href=\"/page/top/morelink\">More apps</a></p>\n"));
}

}  // namespace

// The handlers keep a reference to s, so it has to outlive the router. Capture groups are numbered
// by their opening bracket, and the handlers rely on that: in the picture route m[1] is the file
// name and m[2] its extension.
void addFeedRoutes(Router& router, Services& s) {
    using Req = const httplib::Request&;
    using Res = httplib::Response&;
    router.add("GET", "/", [](Req req, Res res, Params) { index(req, res); });
    router.add("GET", "/boot", [&s](Req req, Res res, Params) { boot(s, req, res); });
    router.add("GET", "/notification/([^/]+)/([^/]+)/spec\\.json",
               [&s](Req req, Res res, Params m) { notice(s, req, res, m); });
    router.add("GET", "/version/([^/]+)/([^/]+)/spec\\.json",
               [&s](Req req, Res res, Params m) { versionSpec(s, req, res, m); });
    router.add("GET", "/(bfad|mfad)/v1/get", [&s](Req req, Res res, Params m) { flipFeed(s, req, res, m); });
    router.add("GET", "/img/([A-Za-z0-9_-]+\\.(png|svg))",
               [&s](Req req, Res res, Params m) { picture(s, req, res, m); });
    router.add("GET", "/ad/?", [&s](Req req, Res res, Params) { iconPage(s, req, res); });
    router.add("GET", "/delivery/recv\\.php", [&s](Req req, Res res, Params) { referrer(s, req, res); });
    router.add("GET", "/delivery/ck\\.php", [&s](Req req, Res res, Params) { rateLink(s, req, res); });
    router.add("GET", "/page/(.+)", [&s](Req req, Res res, Params m) { page(s, req, res, m); });
}
