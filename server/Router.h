// Routing by path for every maker host name, with faults on demand, the admin paths kept to
// loopback, error envelopes and the request log.
#pragma once

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <httplib.h>

#include "server/Content.h"
#include "server/Faults.h"
#include "server/Options.h"
#include "server/RequestLog.h"
#include "server/Store.h"

class WebFiles;

// What the route handlers share.
struct Services {
    Store& store;
    Content& content;
    FaultTable& faults;
    RequestLog& log;
    const Options& options;
    int port = 0;
    std::string adminToken;   // required in the X-Admin-Token header of admin requests
    bool tls = false;         // served over HTTPS
    WebFiles* web = nullptr;  // the browser version's files, when served
};

using RouteHandler = std::function<void(const httplib::Request&, httplib::Response&, const std::smatch&)>;

class Router {
public:
    explicit Router(Services& services) : services_(services) {}

    // `pattern` is matched against the whole path; admin routes answer loopback peers only.
    void add(const std::string& method, const std::string& pattern, RouteHandler handler, bool admin = false);
    void install(httplib::Server& server);
    // Answers one request as the server does; callers in the same process need no socket.
    void dispatch(const httplib::Request& req, httplib::Response& res);

private:
    struct Route {
        std::string method;
        std::regex pattern;
        RouteHandler handler;
        bool admin;
    };
    // Answers the request; true when the connection is to be closed without an answer.
    // `forPage`: asked under /svc/<host>/ from the page's origin.
    bool route(const httplib::Request& req, httplib::Response& res, std::string& faultName, bool forPage);
    void record(const httplib::Request& req, int status, const std::string& fault);
    void runHandler(const Route& route, const httplib::Request& req, httplib::Response& res, const std::smatch& match);
    // Whether an admin request may go on; answers the refusal otherwise.
    bool admitAdmin(const httplib::Request& req, httplib::Response& res);

    Services& services_;
    std::vector<Route> routes_;
};

void addPointRoutes(Router& router, Services& services);
void addAccountRoutes(Router& router, Services& services);   // profile and push API
void addProgressRoutes(Router& router, Services& services);  // backup and restore of progress
void addFeedRoutes(Router& router, Services& services);      // boot, notice, version, flip walls, pages
void addAdminRoutes(Router& router, Services& services);

// Answer helpers.
std::string dumpJson(const Json& value);
void sendJson(httplib::Response& res, int status, const Json& value);
// The envelope of success: meta.status 200, and `response` unless it is null.
void sendEnvelope(httplib::Response& res, const Json& response);
// The envelope of a failure, with the same HTTP status.
void sendError(httplib::Response& res, int status, const std::string& message);
void sendHtml(httplib::Response& res, int status, const std::string& html);

// The body as a JSON object; on failure answers 400 and gives none.
std::optional<Json> parseJsonBody(const httplib::Request& req, httplib::Response& res);
// A query parameter, or none when absent.
std::optional<std::string> queryParam(const httplib::Request& req, const char* key);
// The host the client asked for (sane Host header), else 127.0.0.1:<port>.
std::string requestHost(const httplib::Request& req, int port);
// The scheme and host of this server as the client reached it: "https://host" or "http://host".
std::string requestOrigin(const httplib::Request& req, const Services& services);
bool isLoopback(const std::string& address);
// User ids: 1 to 128 characters of letters, digits, '-', '_' and '.'.
bool isValidUid(const std::string& uid);
std::string htmlEscape(const std::string& text);
std::string randomHex(std::size_t bytes);
