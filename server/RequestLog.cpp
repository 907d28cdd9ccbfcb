/*
 * Turns each request into a JSON line for the file and a fuller record for memory. The query is
 * masked before either is stored; the parsed body, masked as well, goes into memory alone. One
 * mutex guards the file writes and the deque of recent records, while building and masking are
 * done before it is taken.
 */
#include "server/RequestLog.h"

#include <cctype>
#include <chrono>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "server/JsonLimits.h"

namespace {

std::string isoTime() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    long long ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return text;
}

}  // namespace

// Case is folded first. The first three words match anywhere in the name, so "accessTokenId"
// counts; the last three must be the whole name, so "code" counts and "statusCode" does not.
bool isSecretKey(const std::string& key) {
    std::string k;
    for (char c : key) k += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return k.find("token") != std::string::npos || k.find("password") != std::string::npos ||
           k.find("secret") != std::string::npos || k == "clientid" || k == "idfa" || k == "code";
}

std::string maskSecret(const std::string& secret) {
    // Four bytes or fewer would be shown whole by the cut below.
    if (secret.size() <= 4) return "****";
    return secret.substr(0, 4) + "\u2026(" + std::to_string(secret.size()) + ")";
}

// Iterative, so that no nesting of a value can exhaust the stack. Each container is filled
// whole before its children are visited, so the pointers taken into it stay valid.
nlohmann::ordered_json maskSecrets(const nlohmann::ordered_json& value) {
    using J = nlohmann::ordered_json;
    auto shell = [](const J& v) { return v.is_array() ? J::array() : v.is_object() ? J::object() : v; };
    struct Step {
        const J* from;
        J* to;
    };
    J out = shell(value);
    std::vector<Step> work;
    if (value.is_structured()) work.push_back({&value, &out});
    while (!work.empty()) {
        Step step = work.back();
        work.pop_back();
        for (auto it = step.from->begin(); it != step.from->end(); ++it) {
            const J& v = *it;
            // A secret field is replaced whatever its type: an object under such a name becomes
            // "****", and its children are never visited because the target is no longer
            // structured. Null stays null.
            if (step.from->is_object() && isSecretKey(it.key()) && !v.is_null())
                (*step.to)[it.key()] = v.is_string() ? J(maskSecret(v.get<std::string>())) : J("****");
            else if (step.from->is_object()) (*step.to)[it.key()] = shell(v);
            else step.to->push_back(shell(v));
        }
        // Both containers are walked in step, which works because ordered_json keeps insertion
        // order and the target was filled in the source's order.
        auto to = step.to->begin();
        for (auto it = step.from->begin(); it != step.from->end(); ++it, ++to)
            if (it->is_structured() && to->is_structured()) work.push_back({&*it, &*to});
    }
    return out;
}

RequestLog::RequestLog(const std::string& file, std::size_t keep) : keep_(keep) {
    file_ = std::fopen(file.c_str(), "a");
    if (!file_) throw std::runtime_error("cannot open the request log " + file);
}

RequestLog::~RequestLog() {
    if (file_) std::fclose(file_);
}

void RequestLog::record(const RequestRecord& r) {
    nlohmann::ordered_json line = {
        {"time", isoTime()},  {"method", r.method},
        {"path", r.path},     {"query", maskSecrets(r.query)},
        {"status", r.status}, {"fault", r.fault.empty() ? nullptr : nlohmann::ordered_json(r.fault)},
        {"remote", r.remote}, {"bodyBytes", r.body.size()}};
    if (!r.error.empty()) line["error"] = r.error;
    // The file's line is complete here; only the copy for memory gains the body.
    nlohmann::ordered_json kept = line;
    if (!r.body.empty()) {
        // A body beyond the limits is not parsed at all; the ring keeps its size only.
        nlohmann::ordered_json parsed = jsonLimitFault(r.body).empty()
                                            ? nlohmann::ordered_json::parse(r.body, nullptr, false)
                                            : nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
        kept["body"] = parsed.is_discarded() ? nullptr : maskSecrets(parsed);
    }
    // Invalid UTF-8 from a client is replaced here, where a strict dump would throw and lose the
    // record.
    std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(file_, "%s\n", text.c_str());
    std::fflush(file_);
    recent_.push_back(std::move(kept));
    while (recent_.size() > keep_) recent_.pop_front();
}

nlohmann::ordered_json RequestLog::recent(const std::string& pathPrefix, std::size_t limit) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::deque<nlohmann::ordered_json> picked;
    // Walking back from the newest makes the limit keep the latest matches; pushing to the front
    // returns them oldest first.
    for (auto it = recent_.rbegin(); it != recent_.rend() && picked.size() < limit; ++it)
        if ((*it)["path"].get<std::string>().rfind(pathPrefix, 0) == 0) picked.push_front(*it);
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (auto& item : picked) out.push_back(std::move(item));
    return out;
}

// Empties the memory only; lines already in the file stay.
void RequestLog::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    recent_.clear();
}
