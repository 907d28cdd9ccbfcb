// The browser version's page and files, served from one folder: media types, compression by
// Accept-Encoding (a precompressed .br or .gz beside a file, else gzip made here), ETags from
// the content hash, and no path that leaves the folder.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <httplib.h>

class WebFiles {
public:
    // `root` must be a folder; throws when it is not.
    explicit WebFiles(const std::string& root);

    // Answers a GET or HEAD for a file of the folder ("/" is index.html); false, leaving `res`
    // alone, when the path names no file there.
    bool answer(const httplib::Request& req, httplib::Response& res);

    // The media type of a file name.
    static std::string mediaType(const std::string& name);
    // Whether a file name carries a content hash ("app.3f9c2a1b.js"), so it never changes.
    static bool nameCarriesHash(const std::string& name);

private:
    // One representation of a file as sent: the bytes and their tag.
    struct Body {
        std::shared_ptr<const std::string> bytes;
        std::string etag;
    };
    struct Cached {
        std::int64_t mtime = 0;
        std::uintmax_t size = 0;
        Body identity, gzip;
    };

    // The file under the root that `path` names, or empty when it names none or leaves the root.
    std::string resolve(const std::string& path) const;
    // The file's bytes (and with `gzip` their compressed form), read once per change of the file.
    bool load(const std::string& file, bool gzip, Body& out);

    std::string root_;
    std::mutex mutex_;
    std::map<std::string, Cached> cache_;
};
