// The request log: one JSON line per request to a file, and the recent requests in memory
// for the admin interface. Secrets (tokens, passwords, client ids) are masked in both.
#pragma once

#include <cstddef>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

struct RequestRecord {
    std::string method, path, remote;
    nlohmann::ordered_json query = nlohmann::ordered_json::object();
    int status = 0;     // 0: the connection was closed without an answer
    std::string fault;  // the fault mode applied, empty for none
    std::string error;  // why the server refused the request itself, empty for none
    std::string body;   // the request body as received
};

class RequestLog {
public:
    RequestLog(const std::string& file, std::size_t keep);  // throws std::runtime_error
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    void record(const RequestRecord& record);
    // Recent requests, oldest first; only those whose path starts with `pathPrefix`.
    nlohmann::ordered_json recent(const std::string& pathPrefix, std::size_t limit) const;
    void clear();

private:
    std::FILE* file_ = nullptr;
    std::size_t keep_;
    std::deque<nlohmann::ordered_json> recent_;
    mutable std::mutex mutex_;
};

// True for field names that hold secrets.
bool isSecretKey(const std::string& key);
// A secret cut to its first four characters and its length: "abcd…(32)".
std::string maskSecret(const std::string& secret);
// A copy of a JSON value with every secret field masked, at any depth.
nlohmann::ordered_json maskSecrets(const nlohmann::ordered_json& value);
