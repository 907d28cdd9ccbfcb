// The maker-services' request handlers, called in-process with a request made from the input:
// "METHOD TARGET", header lines, a blank line, the body. Every request gets an answer with a
// JSON or HTML body; no handler ends the server or trips a sanitizer. Admin paths are asked
// from an outside address, as from the internet.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "server/Router.h"

namespace {

struct Server {
    Options options;
    std::unique_ptr<Content> content;
    std::unique_ptr<Store> store;
    std::unique_ptr<RequestLog> log;
    FaultTable faults;
    std::unique_ptr<Services> services;
    std::unique_ptr<Router> router;

    Server() {
        const std::filesystem::path dir = fuzz::scratch() / "server";
        std::filesystem::create_directories(dir);
        options.dataDir = dir.string();
        options.contentDir = MAKER_SERVICES_CONTENT_DIR;
        content = std::make_unique<Content>(options.contentDir + "/default.json", options.dataDir + "/content.json");
        store = std::make_unique<Store>(options.dataDir + "/services.db");
        log = std::make_unique<RequestLog>(options.dataDir + "/requests.jsonl", 100);
        // A token of its own: admin requests without it are refused as from any stranger.
        services = std::make_unique<Services>(
            Services{*store, *content, faults, *log, options, 8080, "fuzz-admin-token-5f0c9e1d", false});
        router = std::make_unique<Router>(*services);
        addPointRoutes(*router, *services);
        addAccountRoutes(*router, *services);
        addFeedRoutes(*router, *services);
        addAdminRoutes(*router, *services);
    }
};

std::string line(const std::string& all, std::size_t& at) {
    const std::size_t end = all.find('\n', at);
    std::string l = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? all.size() : end + 1;
    if (!l.empty() && l.back() == '\r') l.pop_back();
    return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Server server;
    const std::string all = fuzz::text(data, size);
    std::size_t at = 0;
    httplib::Request req;
    const std::string first = line(all, at);
    const std::size_t space = first.find(' ');
    req.method = first.substr(0, space);
    req.target = space == std::string::npos ? "/" : first.substr(space + 1);
    const std::size_t mark = req.target.find('?');
    req.path = req.target.substr(0, mark);
    if (mark != std::string::npos) httplib::detail::parse_query_text(req.target.substr(mark + 1), req.params);
    for (std::string h = line(all, at); !h.empty(); h = line(all, at)) {
        const std::size_t colon = h.find(':');
        if (colon == std::string::npos) continue;
        std::size_t v = colon + 1;
        while (v < h.size() && h[v] == ' ') ++v;
        req.headers.emplace(h.substr(0, colon), h.substr(v));
    }
    req.body = all.substr(at);
    if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
        httplib::detail::parse_query_text(req.body, req.params);
    req.remote_addr = "198.51.100.7";
    req.remote_port = 40000;
    req.local_addr = "127.0.0.1";
    req.local_port = 8080;

    httplib::Response res;
    server.router->dispatch(req, res);
    // -1: the handler left the status to the library, which answers 200.
    if (res.status != -1 && (res.status < 100 || res.status > 599)) __builtin_trap();
    return 0;
}
