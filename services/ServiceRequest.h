// One HTTP request to a service, its outcome handed once to a callback: the answer's body
// (whatever its status) or the transport's error text. The request keeps itself alive until
// it ends; an expired owner token drops the outcome unheard.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "runtime/Http.h"

struct ServiceOutcome {
    bool ok = false;    // an answer arrived
    int status = 0;     // its HTTP status
    std::string body;   // its body
    std::string error;  // the transport's error text when !ok
};

class ServiceRequest {
public:
    using Done = std::function<void(const ServiceOutcome&)>;

    // A POST of a JSON text with content type "application/json".
    static void postJson(const std::string& url, const std::string& json, double idleTimeoutMs, Done done,
                         std::weak_ptr<const void> owner = {}, const rt::HttpHeaders& headers = {});
    static void get(const std::string& url, double idleTimeoutMs, Done done, std::weak_ptr<const void> owner = {});

    // Requests still running.
    static std::size_t pending();
    // Drops every running request, unheard (tests).
    static void cancelAll();

private:
    static void start(const std::string& method, const std::string& url, const std::string& body, double idleTimeoutMs,
                      Done done, std::weak_ptr<const void> owner, const rt::HttpHeaders& headers = {});
};
