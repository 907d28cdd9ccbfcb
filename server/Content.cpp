/*
 * Builds the services' content from JSON files and patches, and hands it out as snapshots that
 * never change. Both the constructor and patch() merge into a separate document, pass it through
 * validateContent and only then publish it as a shared pointer to const. A reader keeps the
 * snapshot it took, so it sees one consistent document while a later patch swaps the pointer under
 * the mutex. The helpers that read menus and texts work on such a document, and menuAmounts relies
 * on the shapes the validation has checked.
 */
#include "server/Content.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

// A file that can't be opened and one that doesn't parse both end as ContentError with the path in
// the message, so callers handle one type.
Json readJsonFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ContentError("cannot read " + path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    try {
        return Json::parse(buffer.str());
    } catch (const Json::parse_error& e) {
        throw ContentError(path + ": " + e.what());
    }
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

void require(bool ok, const std::string& what) {
    if (!ok) throw ContentError("content: " + what);
}

// Accepts "Hi" or {"en": "Hi"}; an empty record and one with any value that is not a text are
// refused.
bool isTextOrTexts(const Json& v) {
    if (v.is_string()) return true;
    if (!v.is_object() || v.empty()) return false;
    for (const auto& item : v.items())
        if (!item.value().is_string()) return false;
    return true;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

void validateContent(const Json& c) {
    require(c.is_object(), "not a JSON object");
    require(c.contains("point") && c["point"].is_object(), "point missing");
    // value() returns a copy, which the reference keeps alive. A missing list gives null and fails
    // the next check.
    const Json& menus = c["point"].value("menus", Json());
    require(menus.is_array() && !menus.empty(), "point.menus must be a non-empty list");
    for (const Json& m : menus) {
        // Each condition tests the object, then the key, then the type. The order matters: reading
        // a missing key of a const document with [] is undefined.
        require(m.is_object() && m.contains("menu_id") && m["menu_id"].is_string(), "menu item without menu_id");
        require(m.contains("add_point") && m["add_point"].is_number_integer(), "menu item without integer add_point");
        require(m.contains("name") && isTextOrTexts(m["name"]), "menu item without name");
    }
    const std::string initial = c["point"].value("initialMenuId", std::string("initial"));
    // menuAmounts reads menu_id and add_point unchecked, so this has to come after the loop above.
    require(menuAmounts(c).count(initial) == 1, "point.initialMenuId is not in the menu");
    if (c["point"].contains("limits")) {
        const Json& limits = c["point"]["limits"];
        require(limits.is_object(), "point.limits must be an object");
        for (const char* key : {"maxEarned", "burst", "perMinute", "futureSkewMs"})
            require(!limits.contains(key) || (limits[key].is_number() && limits[key].get<double>() >= 0),
                    std::string("point.limits.") + key + " must be a number of 0 or more");
    }
    require(c.contains("boot") && c["boot"].is_object() && c["boot"].contains("data1"), "boot.data1 missing");
    // Null counts as absent here, as it does for version below.
    if (c.contains("notice") && !c["notice"].is_null()) {
        const Json& n = c["notice"];
        require(n.is_object() && n.contains("sequence") && n["sequence"].is_number(), "notice.sequence missing");
        require(n.contains("uri") && n["uri"].is_string(), "notice.uri missing");
        require(n.contains("message") && isTextOrTexts(n["message"]), "notice.message missing");
    }
    if (c.contains("version") && !c["version"].is_null()) {
        const Json& v = c["version"];
        require(v.is_object() && v.contains("versionName") && v["versionName"].is_string(),
                "version.versionName missing");
    }
    require(c.contains("campaigns") && c["campaigns"].is_array(), "campaigns must be a list");
    for (const Json& k : c["campaigns"])
        require(
            k.is_object() && k.contains("img") && k["img"].is_string() && k.contains("link") && k["link"].is_string(),
            "campaign without img or link");
    if (c.contains("rateLink")) {
        const Json& link = c["rateLink"];
        bool ok = link.is_string() && !link.get<std::string>().empty();
        if (ok) {
            const std::string text = link.get<std::string>();
            // "/rate" passes, while "//host/rate" is refused because a browser takes it as another
            // host. Reading text[0] relies on the emptiness test above.
            ok = (text[0] == '/' && text.rfind("//", 0) != 0) || text.rfind("https://", 0) == 0 ||
                 text.rfind("http://", 0) == 0;
            ok = ok && text.find_first_of("\r\n") == std::string::npos;
        }
        require(ok, "rateLink must be a path on this server or an http(s) address");
    }
    require(c.contains("pages") && c["pages"].is_object(), "pages missing");
    for (const auto& page : c["pages"].items())
        require(page.value().is_object() && page.value().contains("title"), "page " + page.key() + " without title");
}

Content::Content(const std::string& defaultFile, const std::string& overrideFile) {
    Json content = readJsonFile(defaultFile);
    // In a merge patch null removes a key and a list replaces the whole list, so an override that
    // changes one menu item must repeat them all.
    if (!overrideFile.empty() && fileExists(overrideFile)) content.merge_patch(readJsonFile(overrideFile));
    validateContent(content);
    start_ = std::make_shared<const Json>(std::move(content));
    current_ = start_;
}

std::shared_ptr<const Json> Content::snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return current_;
}

// The lock is held from the copy to the swap, so two patches at once can't lose each other's
// changes. If validation throws, current_ has not been touched; start_ is never changed here.
void Content::patch(const Json& mergePatch, bool fromStart) {
    std::lock_guard<std::mutex> lock(mutex_);
    Json next = fromStart ? *start_ : *current_;
    next.merge_patch(mergePatch);
    validateContent(next);
    current_ = std::make_shared<const Json>(std::move(next));
}

// For "ja-jp" the dash becomes "_" and the keys tried are "ja_jp", "ja_JP", "ja" and "en", in that
// order. An empty text under a key is passed over as if it were missing.
std::string localizedText(const Json& value, const std::string& locale) {
    if (value.is_string()) return value.get<std::string>();
    if (!value.is_object() || value.empty()) return std::string();
    std::string tag = locale;
    auto dash = tag.find('-');
    if (dash != std::string::npos) tag[dash] = '_';
    std::string language = lower(tag.substr(0, tag.find('_')));
    std::vector<std::string> tries = {tag};
    auto sep = tag.find('_');
    if (sep != std::string::npos) {
        std::string rest = tag.substr(sep + 1);
        // Only the part up to the next "_" is taken as the country, so "en_us_posix" also tries
        // "en_US".
        tries.push_back(language + "_" + upper(rest.substr(0, rest.find('_'))));
    }
    tries.push_back(language);
    tries.push_back("en");
    for (const std::string& key : tries) {
        auto it = value.find(key);
        if (it != value.end() && it->is_string() && !it->get<std::string>().empty()) return it->get<std::string>();
    }
    // The document keeps its keys in insertion order, so the fallback is the first text as
    // written, even an empty one.
    for (const auto& item : value.items())
        if (item.value().is_string()) return item.value().get<std::string>();
    return std::string();
}

std::string absoluteAddress(const std::string& address, const std::string& origin) {
    // "/a" and a lone "/" get the origin; "//host/a" already names a host and stays as it is.
    if (!address.empty() && address[0] == '/' && (address.size() < 2 || address[1] != '/')) return origin + address;
    return address;
}

std::map<std::string, std::int64_t> menuAmounts(const Json& content) {
    std::map<std::string, std::int64_t> amounts;
    for (const Json& m : content["point"]["menus"])
        amounts.emplace(m["menu_id"].get<std::string>(), m["add_point"].get<std::int64_t>());
    return amounts;
}
