// Named local persistent stores: one key-to-value map per name, kept in memory and written out
// whole by flush() as one AMF3 record in <root>/<name>.sol, atomically (temp file, fsync, rename).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runtime/Value.h"

namespace rt {

class Store {
public:
    // The storage folder, created (with its parents) when missing.
    static void setRoot(const std::string& dir);
    // The folder in use: the one set, else defaultRoot().
    static const std::string& root();
    // The platform's folder for this app's data (SDL_GetPrefPath("maker", "slideout"), made if
    // missing), else ".slideout" in the working folder.
    static std::string defaultRoot();

    // The one store of that name in this process, loaded on first open. A file that cannot be
    // read or decoded in full is moved aside to <name>.sol.bad-N; the store starts with the
    // keys that could still be read from it, written out with its next flush.
    // Throws std::invalid_argument for a name that is not a plain file name (validName).
    static Store& open(const std::string& name);
    static bool validName(const std::string& name);
    // Drops every open store (their references become invalid); for tests and shutdown.
    static void closeAll();
    // Told the store's name after every flush that failed; one handler at a time (none to stop).
    static void setFlushFailureHandler(std::function<void(const std::string& name)> handler);

    // Told the store's name after every flush that succeeded: where the folder is itself a copy
    // (the browser's IndexedDB), the host carries the flush on from there.
    static void setFlushedHandler(std::function<void(const std::string& name)> handler);
    // A flush that succeeded here but did not reach the lasting copy: logged, and told to the
    // flush failure handler, as a flush that failed.
    static void reportFlushFailure(const std::string& name, const std::string& error);

    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::string& name() const { return name_; }
    std::string path() const;

    // References stay valid until the key is next changed.
    const Value& get(const std::string& key) const;
    bool has(const std::string& key) const;
    void set(const std::string& key, Value v);
    void remove(const std::string& key);
    void clear();
    const Record& data() const { return data_; }

    // Keys changed since the last successful flush, oldest first.
    const std::vector<std::string>& dirtyKeys() const { return dirty_; }

    // Writes the whole map. Never throws: a failure leaves the old file in place, is logged,
    // and gives false; the map stays in memory for the next flush.
    bool flush();

private:
    explicit Store(std::string name);
    void load();
    void markDirty(const std::string& key);

    std::string name_;
    Record data_;
    std::vector<std::string> dirty_;
};

}  // namespace rt
