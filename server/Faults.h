// Faults on demand: per path, a chosen status, a garbled or truncated body, a delay, or a
// connection closed without an answer.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct Fault {
    enum class Mode { Status, Garbled, Truncated, Drop, Delay };
    std::string path;  // exact path, or a prefix ending in "*"
    Mode mode = Mode::Status;
    int status = 500;      // Status: the answer's status
    int delayMs = 0;       // waited before anything else
    int count = -1;        // answers left; -1: until cleared
    bool process = false;  // run the service before spoiling its answer

    bool matches(const std::string& requestPath) const;
    nlohmann::ordered_json toJson() const;
};

const char* faultModeName(Fault::Mode mode);

// From the admin request's JSON object; throws std::invalid_argument naming the fault.
Fault faultFromJson(const nlohmann::ordered_json& spec);
// From the command line: a JSON object or a comma list (500, status=N, garbled, truncated,
// drop, delay=MS, count=N, process=0|1).
Fault faultFromSpec(const std::string& path, const std::string& spec);

class FaultTable {
public:
    void set(Fault fault);  // replaces a fault of the same path
    void clear();
    std::vector<Fault> list() const;
    // The fault for this path, counting one use of it.
    std::optional<Fault> take(const std::string& path);

private:
    std::vector<Fault> faults_;
    mutable std::mutex mutex_;
};
