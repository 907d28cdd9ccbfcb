/*
 * Formats log records as single JSON lines and passes them to a file, a list in memory, or both,
 * with an observer told separately. The outputs and the clock sit in one shared State. warn() and
 * ignoringErrors() go through record(), where the line is built.
 */
#include "runtime/Log.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <utility>

#include "runtime/Json.h"

namespace rt::log {
namespace {

struct State {
    std::FILE* file = nullptr;
    bool capture = false;
    std::vector<std::string> captured;
    std::function<double()> clock;
    std::function<void(const std::string&, const Record&)> observer;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// Created at the first call, which also fixes the zero point of the default clock.
State& state() {
    static State s;
    return s;
}

double now() {
    State& s = state();
    if (s.clock) return s.clock();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s.start).count();
}

// Whole times are written without a fraction: 1500.0 becomes the Int 1500, while 1500.25 stays a
// Number. The 9e15 bound keeps the cast within int64.
Value timeValue(double ms) {
    double whole = std::floor(ms);
    if (whole == ms && std::fabs(ms) < 9e15) return Value(static_cast<std::int64_t>(ms));
    return ms;
}

}  // namespace

bool openFile(const std::string& path) {
    // The old file is closed first, so a failed open leaves no file open.
    close();
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (!f) return false;
    state().file = f;
    return true;
}

void close() {
    State& s = state();
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
}

bool isOpen() { return state().file != nullptr; }

void record(const std::string& kind, const Record& fields) {
    State& s = state();
    // Runs ahead of the output test, so the observer also hears of records that are then dropped.
    if (s.observer) s.observer(kind, fields);
    if (!s.file && !s.capture) return;
    Record r{{"t", timeValue(now())}, {"kind", kind}};
    for (const auto& e : fields)
        if (e.first != "t" && e.first != "kind") r.set(e.first, e.second);
    std::string line = json::stringify(Value(std::move(r)));
    if (s.capture) s.captured.push_back(line);
    if (s.file) {
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), s.file);
        std::fflush(s.file);
    }
}

void warn(const std::string& text) { record("warn", Record{{"text", text}}); }

// Exceptions not derived from std::exception still pass through.
void ignoringErrors(const char* what, const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        warn(std::string(what) + ": " + e.what());
    }
}

void setClock(std::function<double()> clock) { state().clock = std::move(clock); }

void setObserver(std::function<void(const std::string&, const Record&)> observer) {
    state().observer = std::move(observer);
}

// Switching capture off keeps the lines gathered so far.
void captureToMemory(bool on) { state().capture = on; }

std::vector<std::string> lines() { return state().captured; }

void clearCapture() { state().captured.clear(); }

}  // namespace rt::log
