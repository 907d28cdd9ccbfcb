/*
 * Answers GET and HEAD requests with files from one folder, kept in memory once read. The
 * request's path is first turned into a real file inside the root. Then a form that the client
 * accepts is loaded: a ready .br or .gz sibling, the file compressed here, or the file as it
 * stands. Bytes and tags stay in a cache behind one mutex and are read again when the file's time
 * or size has changed. The tag settles whether a 304 is enough, and the file's name how long a
 * browser may keep the answer.
 */
#include "server/WebFiles.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string lower(std::string text) {
    // The cast matters for bytes above 127: std::tolower is undefined for negative values, which a
    // plain char may have.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string extensionOf(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : lower(name.substr(dot + 1));
}

// A strong tag from the first 128 bits of the SHA-256 of the bytes.
std::string contentTag(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char digits[] = "0123456789abcdef";
    std::string tag = "\"";
    // 16 bytes give 32 hex digits, the high half of a byte first. The quotes are part of the tag,
    // as HTTP writes it.
    for (unsigned int i = 0; i < 16 && i < length; ++i) {
        tag += digits[digest[i] >> 4];
        tag += digits[digest[i] & 15];
    }
    return tag + "\"";
}

bool gzipBytes(const std::string& in, std::string& out) {
    z_stream z{};
    // 15 is zlib's largest window, and adding 16 asks for a gzip header and trailer in place of
    // zlib's own, as the gzip coding needs.
    if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    out.resize(deflateBound(&z, static_cast<uLong>(in.size())) + 32);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // The buffer was sized by deflateBound, so a single call can finish the stream. A status other
    // than Z_STREAM_END counts as failure.
    int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return status == Z_STREAM_END;
}

// Whether Accept-Encoding allows `coding` (a q of 0 refuses it; "*" stands for the unnamed).
bool accepts(const std::string& header, const std::string& coding) {
    // A coding's own entry outweighs the star: "gzip;q=0, *" refuses gzip, while "br, *;q=0.5"
    // allows it. An empty header allows neither, so the file goes out uncompressed.
    bool named = false, allowed = false, starAllowed = false;
    std::stringstream items(lower(header));
    for (std::string item; std::getline(items, item, ',');) {
        std::string token = item.substr(0, item.find(';'));
        token.erase(0, token.find_first_not_of(" \t"));
        token.erase(token.find_last_not_of(" \t") + 1);
        double q = 1;
        if (auto at = item.find("q="); at != std::string::npos) q = std::strtod(item.c_str() + at + 2, nullptr);
        if (token == coding) {
            named = true;
            allowed = q > 0;
        } else if (token == "*") {
            starAllowed = q > 0;
        }
    }
    return named ? allowed : starAllowed;
}

bool compressible(const std::string& type) {
    return type.rfind("text/", 0) == 0 || type == "application/javascript" || type == "application/json" ||
           type == "application/manifest+json" || type == "application/wasm" || type == "image/svg+xml" ||
           type == "application/octet-stream" || type.rfind("font/", 0) == 0;
}

// If-None-Match lists `etag` (or is "*"); weak and strong forms compare alike.
bool matchesTag(const std::string& header, const std::string& etag) {
    std::stringstream items(header);
    for (std::string item; std::getline(items, item, ',');) {
        item.erase(0, item.find_first_not_of(" \t"));
        item.erase(item.find_last_not_of(" \t") + 1);
        if (item.rfind("W/", 0) == 0) item.erase(0, 2);
        if (item == etag || item == "*") return true;
    }
    return false;
}

}  // namespace

WebFiles::WebFiles(const std::string& root) {
    std::error_code error;
    // Links in the root are resolved once, so that resolve() can compare one canonical path with
    // another. A missing folder throws here, at the start.
    fs::path canonical = fs::canonical(root, error);
    if (error || !fs::is_directory(canonical)) throw std::runtime_error("no web folder " + root);
    root_ = canonical.string();
}

std::string WebFiles::mediaType(const std::string& name) {
    static const std::map<std::string, std::string> types = {
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"js", "application/javascript"},
        {"mjs", "application/javascript"},
        {"wasm", "application/wasm"},
        {"json", "application/json"},
        {"webmanifest", "application/manifest+json"},
        {"png", "image/png"},
        {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},
        {"css", "text/css; charset=utf-8"},
        {"txt", "text/plain; charset=utf-8"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"ttc", "font/collection"},
        {"woff2", "font/woff2"},
    };
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
    std::string base = lower(name.substr(name.rfind('/') + 1));
    if (base == "manifest.json") return "application/manifest+json";
    auto found = types.find(extensionOf(base));
    return found == types.end() ? "application/octet-stream" : found->second;
}

bool WebFiles::nameCarriesHash(const std::string& name) {
    std::string base = name.substr(name.rfind('/') + 1);
    std::string part;
    // At least 8 characters, all of them hex digits and one of them decimal, so a plain word such
    // as "deadbeef" does not count.
    auto hashLike = [](const std::string& p) {
        bool digit = false;
        for (char c : p) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
            digit = digit || std::isdigit(static_cast<unsigned char>(c));
        }
        return p.size() >= 8 && digit;
    };
    // The parts between dots and dashes before the extension.
    auto dot = base.rfind('.');
    std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
    // The added dot closes the last part: "main-1a2b3c4d.js" is tested as "main" and "1a2b3c4d",
    // and the second one counts.
    for (char c : stem + ".") {
        if (c == '.' || c == '-') {
            if (hashLike(part)) return true;
            part.clear();
        } else {
            part += c;
        }
    }
    return false;
}

// Returns the canonical path of a regular file, or an empty string for whatever is not to be
// served.
std::string WebFiles::resolve(const std::string& path) const {
    if (path.empty() || path.front() != '/') return {};
    // The path arrives decoded: "%2e%2e" is "..", "%2f" a slash, so these checks see what the
    // file system would.
    if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) return {};
    std::string relative;
    std::stringstream segments(path);
    for (std::string segment; std::getline(segments, segment, '/');) {
        // Repeated slashes collapse: "/docs//a.js" becomes "/docs/a.js". The path "/" leaves
        // nothing here and gets "/index.html" below.
        if (segment.empty()) continue;
        if (segment.front() == '.') return {};  // "..", "." and hidden files
        relative += "/" + segment;
    }
    if (path.back() == '/') relative += "/index.html";
    // Symbolic links are followed, but what they reach must lie inside the root.
    std::error_code error;
    fs::path file = fs::canonical(root_ + relative, error);
    if (error) return {};
    std::string text = file.string();
    // The slash after the root matters: with the root /srv/web, a link to /srv/web2/x would pass a
    // bare prefix test. A folder asked for without its final slash is no regular file and is not
    // served.
    if (text.rfind(root_ + "/", 0) != 0 || !fs::is_regular_file(file, error)) return {};
    return text;
}

bool WebFiles::load(const std::string& file, bool gzip, Body& out) {
    std::error_code error;
    auto size = fs::file_size(file, error);
    if (error) return false;
    auto mtime = static_cast<std::int64_t>(fs::last_write_time(file, error).time_since_epoch().count());
    if (error) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = cache_.find(file);
        if (found != cache_.end() && found->second.mtime == mtime && found->second.size == size) {
            Body& body = gzip ? found->second.gzip : found->second.identity;
            // An entry may hold one form and not the other; a missing one is made below.
            if (body.bytes) {
                out = body;
                return true;
            }
        }
    }
    // Read and compressed without the lock, so a large file does not hold up other requests. Two
    // threads may do the same work at once, and the merge below then keeps the form stored first.
    std::ifstream in(file, std::ios::binary);
    std::stringstream read;
    read << in.rdbuf();
    // Tests `in` and not `read`: an empty file sets the fail bit of `read`, as nothing was
    // inserted, yet it is no error.
    if (!in) return false;
    Cached entry;
    entry.mtime = mtime;
    entry.size = size;
    auto identity = std::make_shared<const std::string>(read.str());
    entry.identity = Body{identity, contentTag(*identity)};
    if (gzip) {
        auto packed = std::make_shared<std::string>();
        if (!gzipBytes(*identity, *packed)) return false;
        // The compressed form is another representation, so another tag.
        entry.gzip = Body{packed, entry.identity.etag.substr(0, entry.identity.etag.size() - 1) + "-gzip\""};
    }
    std::lock_guard<std::mutex> lock(mutex_);
    Cached& cached = cache_[file];
    // A changed time or size drops both old forms together. Responses still being sent keep their
    // own reference to the old bytes.
    if (cached.mtime != mtime || cached.size != size) cached = Cached{mtime, size, {}, {}};
    if (!cached.identity.bytes) cached.identity = entry.identity;
    if (gzip && !cached.gzip.bytes) cached.gzip = entry.gzip;
    out = gzip ? cached.gzip : cached.identity;
    return true;
}

// False means that the request is not answered here, and `res` is still untouched then, as its
// fields are set after the last such return.
bool WebFiles::answer(const httplib::Request& req, httplib::Response& res) {
    if (req.method != "GET" && req.method != "HEAD") return false;
    const std::string file = resolve(req.path);
    if (file.empty()) return false;
    const std::string type = mediaType(file);
    const std::string acceptEncoding = req.get_header_value("Accept-Encoding");
    const std::string asked = req.path.back() == '/' ? req.path + "index.html" : req.path;

    Body body;
    std::string encoding;
    std::string sibling;
    // A sibling is already compressed, so it is loaded as plain bytes, with a tag of its own and
    // the media type of the original. For "/" the name tried is "/index.html.br". The original
    // must exist too, as it was resolved first.
    if (accepts(acceptEncoding, "br") && !(sibling = resolve(asked + ".br")).empty() && load(sibling, false, body)) {
        encoding = "br";
    } else if (accepts(acceptEncoding, "gzip") && !(sibling = resolve(asked + ".gz")).empty() &&
               load(sibling, false, body)) {
        encoding = "gzip";
    } else if (compressible(type) && accepts(acceptEncoding, "gzip") && load(file, true, body)) {
        encoding = "gzip";
    } else if (!load(file, false, body)) {
        return false;
    }

    const std::string base = file.substr(file.rfind('/') + 1);
    std::string cacheControl = "no-cache";
    // These two keep their names when their contents change, so browsers must ask again. A name
    // with a hash changes with its contents and may be kept for 31536000 seconds, which is 365
    // days.
    if (base != "index.html" && base != "sw.js")
        cacheControl =
            nameCarriesHash(base) ? "public, max-age=31536000, immutable" : "public, max-age=0, must-revalidate";
    res.set_header("ETag", body.etag);
    res.set_header("Cache-Control", cacheControl);
    res.set_header("Vary", "Accept-Encoding");
    res.set_header("X-Content-Type-Options", "nosniff");
    // Compared once the form is chosen, since the forms have different tags, and after the headers
    // are set, so that a 304 carries them too.
    if (matchesTag(req.get_header_value("If-None-Match"), body.etag)) {
        res.status = 304;
        return true;
    }
    res.status = 200;
    if (!encoding.empty()) res.set_header("Content-Encoding", encoding);
    // A provider of known length: the library sends it as it stands, compressing nothing again.
    std::shared_ptr<const std::string> bytes = body.bytes;
    // The callback holds its own reference to the bytes, because it runs after this method has
    // returned, when the cache may have replaced them.
    res.set_content_provider(bytes->size(), type,
                             [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 sink.write(bytes->data() + offset, std::min(length, bytes->size() - offset));
                                 return true;
                             });
    return true;
}
