// JSON-lines event log of the host (--log FILE): one record per line, written and flushed at
// once so that a killed process keeps everything logged so far. Without an open file records
// are dropped, unless tests capture them in memory.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runtime/Value.h"

namespace rt::log {

// Appends to the file; false when it cannot be opened.
bool openFile(const std::string& path);
void close();
bool isOpen();

// Writes {"t":<clock ms>,"kind":kind,...fields}. Fields named "t" or "kind" are ignored.
void record(const std::string& kind, const Record& fields = {});
// A record of kind "warn" with the field "text".
void warn(const std::string& text);
// Runs fn; a std::exception it throws becomes the warning "what: message" and goes no further
// (for steps a screen takes on its way that must not stop the rest).
void ignoringErrors(const char* what, const std::function<void()>& fn);

// Milliseconds for "t"; by default the time since the log was first used.
void setClock(std::function<double()> clock);

// Told every record (also without a file), after it was written; one observer at a time.
void setObserver(std::function<void(const std::string& kind, const Record& fields)> observer);

void captureToMemory(bool on);
std::vector<std::string> lines();
void clearCapture();

}  // namespace rt::log
