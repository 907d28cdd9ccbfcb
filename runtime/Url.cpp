/*
 * Converts text to and from percent-encoding and splits web addresses into their parts. Both
 * encoders share one byte loop and differ only in the test for bytes to keep, and query() builds
 * on encode(). parse() first refuses forbidden characters, then cuts scheme, authority, path and
 * query from left to right, giving up with nullopt at the first part that fails. The helpers keep
 * no state, so calls do not depend on each other.
 */
#include "runtime/Url.h"

namespace rt::url {
namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

std::string percent(const std::string& s, bool (*keep)(unsigned char)) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    // The bytes must be unsigned here: with a signed char, c >> 4 would be negative for UTF-8
    // bytes from 0x80 up and index outside the digits. The two bytes C3 A9 become "%C3%A9".
    for (unsigned char c : s) {
        if (keep(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string encode(const std::string& utf8) { return percent(utf8, unreserved); }

std::string encodeURIComponent(const std::string& utf8) {
    return percent(utf8, [](unsigned char c) {
        return unreserved(c) || c == '!' || c == '\'' || c == '(' || c == ')' || c == '*';
    });
}

std::string decode(const std::string& text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // The bound lets an escape end exactly at the end of the text, while a cut-off "%4" falls
        // through and is copied as it stands.
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            // Skips the two digits; the loop adds the third step. A decoded byte is not read
            // again, so "%2541" gives "%41", not "A".
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::string query(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& p : pairs) {
        // Testing out is enough to find the first pair: even an empty key and value leave "="
        // behind, so the next pair still gets its '&'.
        if (!out.empty()) out += '&';
        out += encode(p.first);
        out += '=';
        out += encode(p.second);
    }
    return out;
}

}  // namespace rt::url

namespace rt::url {
namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 host names stay intact.
std::string lowerCase(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Characters no part of an address may hold as they stand.
bool forbidden(unsigned char c) { return c <= 0x20 || c == 0x7f || c == '\\' || c == '"' || c == '<' || c == '>'; }

// Checks length and characters, not the layout of the labels. Bytes from 0x80 up pass, which
// admits host names in raw UTF-8.
bool validHostName(const std::string& h) {
    if (h.empty() || h.size() > 253) return false;
    for (unsigned char c : h)
        if (!(isAlpha(static_cast<char>(c)) || isDigit(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' ||
              c >= 0x80))
            return false;
    return true;
}

// Accepts only lower-case hex digits, so the caller must lower-case the host first. It looks at
// characters and asks for at least one colon; it does not count groups.
bool validIpv6(const std::string& h) {  // "[...]"
    if (h.size() < 4 || h.front() != '[' || h.back() != ']') return false;
    for (std::size_t i = 1; i + 1 < h.size(); ++i) {
        char c = h[i];
        if (!(isDigit(c) || (c >= 'a' && c <= 'f') || c == ':' || c == '.')) return false;
    }
    return h.find(':') != std::string::npos;
}

// RFC 3986's removal of "." and ".." segments.
std::string removeDotSegments(const std::string& path) {
    std::vector<std::string> out;
    std::size_t i = 1;  // path starts with '/'
    bool trailingSlash = false;
    // i may equal the size, which yields the empty segment after a final '/': "/a/" gives "a" and
    // "", and joins back to "/a/".
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string seg = path.substr(i, j - i);
        bool last = j == path.size();
        if (seg == ".") {
            trailingSlash = last;
        } else if (seg == "..") {
            // A ".." at the root has nothing to remove and is dropped, so "/../a" gives "/a".
            if (!out.empty()) out.pop_back();
            // A dot segment at the end names a directory, so its slash is kept: "/a/b/.." gives
            // "/a/".
            trailingSlash = last;
        } else {
            out.push_back(seg);
            trailingSlash = false;
        }
        i = j + 1;
    }
    std::string r;
    for (const auto& seg : out) r += "/" + seg;
    if (trailingSlash || r.empty()) r += "/";
    return r;
}

}  // namespace

std::optional<Parts> parse(const std::string& address) {
    for (unsigned char c : address)
        if (forbidden(c)) return std::nullopt;
    auto colon = address.find("://");
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    Parts p;
    p.scheme = lowerCase(address.substr(0, colon));
    if (p.scheme != "http" && p.scheme != "https") return std::nullopt;
    std::size_t start = colon + 3;
    std::size_t end = address.find_first_of("/?#", start);
    if (end == std::string::npos) end = address.size();
    std::string authority = address.substr(start, end - start);
    // The authority is already cut off at this point, so an '@' in the path or query has no effect
    // here.
    if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    std::string host = authority, port;
    // Brackets are handled apart because the colons inside them would otherwise be taken for the
    // start of the port.
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        std::string rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
        }
        if (!validIpv6(lowerCase(host))) return std::nullopt;
    } else {
        if (auto c = authority.find(':'); c != std::string::npos) {
            host = authority.substr(0, c);
            port = authority.substr(c + 1);
        }
        if (!validHostName(host)) return std::nullopt;
    }
    p.host = lowerCase(host);
    if (!port.empty()) {
        // Five digits at most keep std::stoi within int; the range check below then refuses values
        // such as 99999. A colon with nothing after it counts as no port and takes the scheme's
        // default.
        if (port.size() > 5) return std::nullopt;
        for (char c : port)
            if (!isDigit(c)) return std::nullopt;
        p.port = std::stoi(port);
        if (p.port < 1 || p.port > 65535) return std::nullopt;
        p.explicitPort = true;
    } else {
        p.port = p.scheme == "https" ? 443 : 80;
    }
    std::size_t pathEnd = address.find_first_of("?#", end);
    if (pathEnd == std::string::npos) pathEnd = address.size();
    std::string path = address.substr(end, pathEnd - end);
    p.path = path.empty() ? "/" : removeDotSegments(path);
    // The first of '?' and '#' decides: in "/p#a?b" the '?' belongs to the fragment, and the query
    // stays empty.
    if (pathEnd < address.size() && address[pathEnd] == '?') {
        std::size_t hash = address.find('#', pathEnd);
        p.query = address.substr(pathEnd + 1, (hash == std::string::npos ? address.size() : hash) - pathEnd - 1);
    }
    return p;
}

}  // namespace rt::url
