/*
 * Keeps a process-wide table from host patterns to connect addresses and looks hosts up in it.
 * Patterns and addresses are checked before they are stored, so a lookup returns only an address
 * that splitAddress accepts. pageAddress uses the same lookup to rewrite whole URLs.
 */
#include "runtime/Net.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "runtime/Url.h"

namespace rt::net {
namespace {

std::map<std::string, std::string>& table() {
    static std::map<std::string, std::string> t;  // lower-cased pattern -> address
    return t;
}

std::string lower(std::string s) {
    // The cast is needed because std::tolower is undefined for negative char values.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool isHostChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'; }

// Every label must be non-empty: "localhost" passes, "a..b" and ".a" do not. A colon is refused
// too, so an IPv6 host needs brackets.
bool isHostName(const std::string& s) {
    if (s.empty() || s.front() == '.' || s.back() == '.') return false;
    if (s.find("..") != std::string::npos) return false;
    return std::all_of(s.begin(), s.end(), isHostChar);
}

}  // namespace

Address splitAddress(const std::string& address) {
    // The last colon splits, so "[::1]:8080" gives "[::1]" and "8080".
    auto colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw ConnectToError("connect-to address \"" + address + "\" is not HOST:PORT");
    std::string host = address.substr(0, colon);
    std::string port = address.substr(colon + 1);
    bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
    if (bracketed) {
        std::string inner = host.substr(1, host.size() - 2);
        bool ok = std::all_of(inner.begin(), inner.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
        });
        if (!ok) throw ConnectToError("connect-to address \"" + address + "\" has a bad IPv6 host");
    } else if (!isHostName(host)) {
        throw ConnectToError("connect-to address \"" + address + "\" has a bad host");
    }
    // With one to five digits and nothing else, std::stoi below can neither throw nor overflow;
    // "99999" gets through here and fails the range test.
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw ConnectToError("connect-to address \"" + address + "\" has a bad port");
    int n = std::stoi(port);
    if (n < 1 || n > 65535) throw ConnectToError("connect-to address \"" + address + "\" has a bad port");
    return Address{host, n};
}

void addConnectTo(const std::string& hostPattern, const std::string& address) {
    std::string pattern = lower(hostPattern);
    // The "*." is cut off for the check only; the table key keeps it. A lone "*" fails as a host
    // name.
    std::string name = pattern.rfind("*.", 0) == 0 ? pattern.substr(2) : pattern;
    if (!isHostName(name)) throw ConnectToError("connect-to host \"" + hostPattern + "\" is not a host name");
    // Called for its exception alone, before the table is written, so a bad address leaves an
    // earlier mapping in place.
    splitAddress(address);
    table()[pattern] = address;
}

void addConnectToOption(const std::string& option) {
    auto eq = option.find('=');
    if (eq == std::string::npos) throw ConnectToError("connect-to option \"" + option + "\" is not HOST=ADDR:PORT");
    addConnectTo(option.substr(0, eq), option.substr(eq + 1));
}

void clearConnectTo() { table().clear(); }

std::optional<std::string> resolveConnectTo(const std::string& host) {
    const auto& t = table();
    if (t.empty() || host.empty()) return std::nullopt;
    std::string h = lower(host);
    if (auto it = t.find(h); it != t.end()) return it->second;
    // Walk up the domains: "a.b.maker.test" tries "*.b.maker.test", then "*.maker.test", ...
    for (auto dot = h.find('.'); dot != std::string::npos; dot = h.find('.', dot + 1)) {
        // The suffix keeps its dot, and moving left to right tries the longest one first.
        // "maker.test" itself looks up only "*.test", so "*.maker.test" does not match it.
        if (auto it = t.find("*" + h.substr(dot)); it != t.end()) return it->second;
    }
    return std::nullopt;
}

std::string pageAddress(const std::string& url, const std::string& pageHostPort) {
    auto parts = url::parse(url);
    if (!parts) return url;
    auto mapped = resolveConnectTo(parts->host);
    if (!mapped) return url;
    // The original host moves into the path: host api.maker.test, path /v1 and query q=2 give
    // /svc/api.maker.test/v1?q=2.
    std::string path = "/svc/" + parts->host + parts->path + (parts->query.empty() ? "" : "?" + parts->query);
    if (lower(*mapped) == lower(pageHostPort)) return path;
    return parts->scheme + "://" + *mapped + path;
}

}  // namespace rt::net
