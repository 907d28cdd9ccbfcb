/*
 * Keeps a table of faults by request path and hands out the one that applies to a request. A fault
 * is written as JSON or as a short comma-separated text; the text is first turned into JSON, so
 * faultFromJson holds the rules for both. The table is guarded by one mutex and gives out copies,
 * so a fault in use is unaffected by later changes. take() both finds a fault and uses up one of
 * its counted applications, so it should be called once for a request.
 */
#include "server/Faults.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace {

// Reads the value as long long before the range test, so a number too large for int is refused
// instead of being cut down to one that fits.
int intField(const nlohmann::ordered_json& spec, const char* key, int low, int high) {
    const auto& v = spec[key];
    if (!v.is_number_integer() || v.get<long long>() < low || v.get<long long>() > high)
        throw std::invalid_argument(std::string("fault ") + key + " must be a whole number from " +
                                    std::to_string(low) + " to " + std::to_string(high));
    return v.get<int>();
}

std::optional<Fault::Mode> modeByName(const std::string& name) {
    if (name == "status") return Fault::Mode::Status;
    if (name == "garbled") return Fault::Mode::Garbled;
    if (name == "truncated") return Fault::Mode::Truncated;
    if (name == "drop") return Fault::Mode::Drop;
    if (name == "delay") return Fault::Mode::Delay;
    return std::nullopt;
}

}  // namespace

const char* faultModeName(Fault::Mode mode) {
    switch (mode) {
        case Fault::Mode::Status: return "status";
        case Fault::Mode::Garbled: return "garbled";
        case Fault::Mode::Truncated: return "truncated";
        case Fault::Mode::Drop: return "drop";
        case Fault::Mode::Delay: return "delay";
    }
    return "status";
}

bool Fault::matches(const std::string& requestPath) const {
    if (!path.empty() && path.back() == '*')
        return requestPath.compare(0, path.size() - 1, path, 0, path.size() - 1) == 0;
    return requestPath == path;
}

// Uses the key names faultFromJson reads. The status is left out for the other modes, where it
// does not decide the answer.
nlohmann::ordered_json Fault::toJson() const {
    nlohmann::ordered_json j = {{"path", path}, {"mode", faultModeName(mode)}};
    if (mode == Mode::Status) j["status"] = status;
    j["ms"] = delayMs;
    j["count"] = count;
    j["process"] = process;
    return j;
}

Fault faultFromJson(const nlohmann::ordered_json& spec) {
    if (!spec.is_object()) throw std::invalid_argument("fault must be a JSON object");
    Fault f;
    if (!spec.contains("path") || !spec["path"].is_string() || spec["path"].get<std::string>().empty())
        throw std::invalid_argument("fault path is required");
    f.path = spec["path"].get<std::string>();
    if (f.path.rfind("/_admin", 0) == 0) throw std::invalid_argument("the admin paths take no faults");
    // An explicit mode wins, then a status, then ms. So {"status": 503, "ms": 200} is a status
    // fault that also carries a delay of 200.
    if (spec.contains("mode")) {
        if (!spec["mode"].is_string()) throw std::invalid_argument("fault mode must be a text");
        auto mode = modeByName(spec["mode"].get<std::string>());
        if (!mode) throw std::invalid_argument("unknown fault mode " + spec["mode"].get<std::string>());
        f.mode = *mode;
    } else if (spec.contains("status")) {
        f.mode = Fault::Mode::Status;
    } else if (spec.contains("ms")) {
        f.mode = Fault::Mode::Delay;
    } else {
        throw std::invalid_argument("fault needs a mode, a status or ms");
    }
    if (spec.contains("status")) f.status = intField(spec, "status", 100, 599);
    if (spec.contains("ms")) f.delayMs = intField(spec, "ms", 0, 600000);
    if (spec.contains("count")) {
        // A count of -1 is never used up, because take() lowers only counts above zero.
        f.count = intField(spec, "count", -1, 1000000);
        if (f.count == 0) throw std::invalid_argument("fault count 0 would never apply");
    }
    // A spoiled answer models a reply lost after the service acted; a status models a refusal.
    f.process = f.mode != Fault::Mode::Status;
    // Read after the mode's default has been set, so an explicit value overrides it.
    if (spec.contains("process")) {
        if (!spec["process"].is_boolean()) throw std::invalid_argument("fault process must be true or false");
        f.process = spec["process"].get<bool>();
    }
    return f;
}

// For "503,count=2,delay=100" the loop builds status 503, count 2 and ms 100, which faultFromJson
// turns into a status fault that applies twice.
Fault faultFromSpec(const std::string& path, const std::string& spec) {
    if (!spec.empty() && spec[0] == '{') {
        // With exceptions turned off, a syntax error gives a discarded value, which the next line
        // turns into invalid_argument like the other errors.
        nlohmann::ordered_json j = nlohmann::ordered_json::parse(spec, nullptr, false);
        if (j.is_discarded() || !j.is_object()) throw std::invalid_argument("fault spec is not a JSON object: " + spec);
        // The path argument replaces any path inside the JSON.
        j["path"] = path;
        return faultFromJson(j);
    }
    nlohmann::ordered_json j = {{"path", path}};
    std::size_t start = 0;
    while (start <= spec.size()) {
        std::size_t comma = spec.find(',', start);
        std::string item = spec.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Going one past the end stops the loop. After a trailing comma start equals the size,
        // which gives one last empty item that is skipped.
        start = comma == std::string::npos ? spec.size() + 1 : comma + 1;
        if (item.empty()) continue;
        auto eq = item.find('=');
        std::string key = item.substr(0, eq);
        std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
        auto number = [&](const std::string& text) -> long long {
            char* end = nullptr;
            long long n = std::strtoll(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0') throw std::invalid_argument("fault spec: not a number: " + text);
            return n;
        };
        // A bare item starting with a digit is a status, so "503x" fails in number() and is not
        // taken for a mode name. The cast is needed because isdigit is undefined for negative char
        // values.
        if (eq == std::string::npos && !key.empty() && std::isdigit(static_cast<unsigned char>(key[0]))) {
            j["status"] = number(key);
        } else if (eq == std::string::npos && modeByName(key)) {
            // A bare "delay" selects the mode, while "delay=300" goes on to set ms.
            // "drop,delay=300" is therefore a drop that carries 300 ms.
            j["mode"] = key;
        } else if (key == "status" || key == "count") {
            j[key] = number(value);
        } else if (key == "delay" || key == "ms") {
            j["ms"] = number(value);
        } else if (key == "process") {
            j["process"] = value == "1" || value == "true";
        } else {
            throw std::invalid_argument("fault spec: unknown item " + item);
        }
    }
    return faultFromJson(j);
}

void FaultTable::set(Fault fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    // One fault is kept for each path text. A replacement keeps its place in the order and starts
    // with its own fresh count.
    for (Fault& f : faults_) {
        if (f.path == fault.path) {
            f = std::move(fault);
            return;
        }
    }
    faults_.push_back(std::move(fault));
}

void FaultTable::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}

std::vector<Fault> FaultTable::list() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return faults_;
}

std::optional<Fault> FaultTable::take(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (!it->matches(path)) continue;
        Fault used = *it;
        // The copy is made first because erase destroys the entry. With a count of 2, the first
        // call leaves 1 and the second removes the fault, yet both return it.
        if (it->count > 0 && --it->count == 0) faults_.erase(it);
        return used;
    }
    return std::nullopt;
}
