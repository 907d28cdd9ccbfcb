/*
 * Turns a decoded spec into plain fields, orders dotted version names and picks an update message
 * by locale. The comparison and the locale lookup share one splitter that keeps empty parts, so a
 * part's index always matches its place between separators. Callers get defaults for unusable
 * text: a component counts as 0 and an unmatched locale yields an empty string.
 */
#include "services/VersionInfo.h"

#include <array>
#include <cctype>
#include <vector>

#include "runtime/Device.h"

namespace {

std::vector<std::string> split(const std::string& s, char sep) {
    // Starting with one empty part means the result never is empty: "" gives one empty part and
    // "1..2" gives "1", "", "2". messageForLocale reads parts[0] unchecked because of this.
    std::vector<std::string> parts(1);
    for (char c : s) {
        if (c == sep) parts.emplace_back();
        else parts.back() += c;
    }
    return parts;
}

// A component of digits only is its number (capped far above any real version); anything else is 0.
std::int64_t component(const std::vector<std::string>& parts, std::size_t i) {
    if (i >= parts.size() || parts[i].empty()) return 0;
    std::int64_t n = 0;
    for (char c : parts[i]) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
        // Digits past the cap are dropped, so n stays below 10^13 and cannot overflow.
        if (n < 1000000000000LL) n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace

VersionInfo VersionInfo::fromSpec(const rt::Value& spec) {
    VersionInfo info;
    info.versionCode = spec["versionCode"].asInt();
    info.versionName = spec["versionName"].asText();
    info.detailUri = spec["detailUri"].asText();
    info.downloadUri = spec["downloadUri"].asText();
    if (spec["message"].isRecord()) {
        for (const auto& [key, value] : spec["message"].record())
            if (value.isText()) info.messageMap.set(key, value);
    }
    return info;
}

int VersionInfo::comapreToVersion(const std::string& version) const {
    auto mine = split(versionName, '.');
    auto theirs = split(version, '.');
    for (std::size_t i = 0; i < 3; ++i) {
        std::int64_t a = component(mine, i), b = component(theirs, i);
        // The first difference decides: "1.10" against "1.9.3" ties on 1, then 10 > 9 returns 1.
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

std::string VersionInfo::message() const {
    const auto& langs = rt::device::profile().preferredLanguages;
    return messageForLocale(langs.empty() ? rt::device::profile().language : langs.front());
}

std::string VersionInfo::messageForLocale(const std::string& locale) const {
    std::string tag = locale;
    if (auto dash = tag.find('-'); dash != std::string::npos) tag[dash] = '_';
    auto parts = split(tag, '_');
    std::string language = parts[0];
    std::string country = parts.size() > 1 ? parts[1] : "";
    for (char& c : country) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string variant;
    for (std::size_t i = 2; i < parts.size(); ++i) variant += (i > 2 ? "_" : "") + parts[i];

    const std::array<std::string, 4> keys = {language + "_" + country + "_" + variant, language + "_" + country,
                                             language, "en"};
    for (const auto& key : keys) {
        // For "fr" the first two keys are "fr__" and "fr_", so the match normally comes at "fr" or
        // "en". An entry with empty text counts as missing.
        const rt::Value* v = messageMap.find(key);
        if (v && !v->asText().empty()) return v->asText();
    }
    return "";
}
