/*
 * Keeps named key-to-value stores in memory and saves each as one file that is replaced whole.
 * open() returns the store from a process-wide map or loads it from disk, rescuing what it can
 * from a damaged file. Changes touch memory and the list of dirty keys; flush() encodes the map,
 * writes a temporary file, renames it over the old one, logs the result and tells a handler. The
 * root folder and both handlers are shared by all stores.
 */
#include "runtime/Store.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/Amf3.h"
#include "runtime/Files.h"
#include "runtime/Log.h"

namespace rt {
namespace {

// Empty until set or first asked for: the default folder is made only when it is used.
std::string& rootRef() {
    static std::string dir;
    return dir;
}

std::function<void(const std::string&)>& flushFailureHandler() {
    static std::function<void(const std::string&)> handler;
    return handler;
}

void tellFlushFailure(const std::string& name) {
    // Works on a copy of the handler, so the handler may replace or remove itself while it runs.
    // An exception from it is logged and goes no further, which keeps flush() returning false as
    // usual.
    if (auto handler = flushFailureHandler()) {
        try {
            handler(name);
        } catch (const std::exception& e) {
            log::warn("store " + name + ": flush failure handler: " + e.what());
        }
    }
}

std::function<void(const std::string&)>& flushedHandler() {
    static std::function<void(const std::string&)> handler;
    return handler;
}

std::map<std::string, std::unique_ptr<Store>>& stores() {
    static std::map<std::string, std::unique_ptr<Store>> m;
    return m;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Makes each parent in turn: "/a/b" makes "/a", then "/a/b". Starting at index 1 skips the empty
// part before a leading slash. A folder that exists already is fine; other failures are only
// logged and show up again when a file is written.
void makeDirs(const std::string& dir) {
    for (std::size_t i = 1; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == '/') {
            std::string part = dir.substr(0, i);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                log::warn("store folder " + part + ": " + std::strerror(errno));
        }
    }
}

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// Writes all of data to a new file at tmp and syncs it; false with *error set otherwise.
bool writeSynced(const std::string& tmp, const Bytes& data, std::string* error) {
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = errnoText("open " + tmp);
        return false;
    }
    std::size_t done = 0;
    while (done < data.size()) {
        // A write may take only part of the data, so the loop goes on from `done`. An interrupted
        // call is repeated; a result of 0 counts as failure, as the loop might otherwise never
        // end.
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = errnoText("write " + tmp);
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // Must succeed before flush() renames the file: otherwise a crash could leave the final name
    // on data that never reached the disk.
    if (::fsync(fd) != 0) {
        *error = errnoText("fsync " + tmp);
        ::close(fd);
        return false;
    }
    if (::close(fd) != 0) {
        *error = errnoText("close " + tmp);
        return false;
    }
    return true;
}

}  // namespace

void Store::setRoot(const std::string& dir) {
    rootRef() = dir.empty() ? std::string(".") : dir;
    makeDirs(rootRef());
}

// The default is kept once found, so later calls return the same folder until setRoot() changes
// it.
const std::string& Store::root() {
    if (rootRef().empty()) rootRef() = defaultRoot();
    return rootRef();
}

// Names become file names under the root, so a slash is not allowed, nor is a leading dot or "..":
// "save-1.2" passes, "a..b" and ".save" do not.
bool Store::validName(const std::string& name) {
    if (name.empty() || name.size() > 100 || name[0] == '.') return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                  c == '.';
        if (!ok) return false;
    }
    return name.find("..") == std::string::npos;
}

Store& Store::open(const std::string& name) {
    auto& all = stores();
    auto it = all.find(name);
    if (it != all.end()) return *it->second;
    if (!validName(name)) throw std::invalid_argument("invalid store name \"" + name + "\"");
    // Enters the map only after load() has returned, so an exception on the way leaves no
    // half-made store behind. The map owns the store through a pointer, and the reference stays
    // good until closeAll().
    std::unique_ptr<Store> s(new Store(name));
    s->load();
    return *all.emplace(name, std::move(s)).first->second;
}

// Nothing is flushed here: changes since the last successful flush are lost.
void Store::closeAll() { stores().clear(); }

void Store::setFlushFailureHandler(std::function<void(const std::string& name)> handler) {
    flushFailureHandler() = std::move(handler);
}

void Store::setFlushedHandler(std::function<void(const std::string& name)> handler) {
    flushedHandler() = std::move(handler);
}

// Goes by name alone: no store has to be open, and the dirty keys of an open one stay as they are.
void Store::reportFlushFailure(const std::string& name, const std::string& error) {
    log::record("flush", Record{{"store", name}, {"ok", false}, {"error", error}});
    log::warn("store " + name + ": flush failed: " + error);
    tellFlushFailure(name);
}

Store::Store(std::string name) : name_(std::move(name)) {}

// Worked out from the root on each call, so after setRoot() a store already open flushes to the
// new folder, without loading anything from there.
std::string Store::path() const { return root() + "/" + name_ + ".sol"; }

void Store::load() {
    makeDirs(root());
    const std::string file = path();
    // No file yet is the normal first run: the store starts empty and nothing is logged.
    if (!exists(file)) return;
    std::string reason;
    Bytes bytes;
    try {
        bytes = files::readFile(file);
        Value v = amf3::decode(bytes);
        if (v.isRecord()) {
            data_ = std::move(v.record());
            return;
        }
        reason = "holds " + std::string(typeName(v.type())) + ", not a record";
    } catch (const std::exception& e) {
        reason = e.what();
    }
    // A damaged file (cut short, say) still holds the keys written before the damage.
    data_ = amf3::decodeRecordMembers(bytes);
    if (!data_.empty()) reason += "; " + std::to_string(data_.size()) + " keys kept";
    std::string aside;
    // Takes the first free number, as rename() would replace an earlier set-aside file: with
    // .bad-1 present, the file becomes .bad-2.
    for (int n = 1;; ++n) {
        aside = file + ".bad-" + std::to_string(n);
        if (!exists(aside)) break;
    }
    if (std::rename(file.c_str(), aside.c_str()) == 0)
        log::warn("store " + name_ + ": unreadable file moved to " + aside + " (" + reason + ")");
    else
        log::warn("store " + name_ + ": unreadable file " + file + " (" + reason +
                  ") could not be moved aside: " + std::strerror(errno));
}

// A missing key gives undefined rather than an error; has() tells whether the key is there.
const Value& Store::get(const std::string& key) const {
    const Value* v = data_.find(key);
    return v ? *v : Value::undefined();
}

bool Store::has(const std::string& key) const { return data_.has(key); }

// Each key is listed once, at the place of its latest change: setting a, b, a leaves b, a. flush()
// relies on this when it logs the last entry as "key".
void Store::markDirty(const std::string& key) {
    for (auto it = dirty_.begin(); it != dirty_.end(); ++it)
        if (*it == key) {
            dirty_.erase(it);
            break;
        }
    dirty_.push_back(key);
}

void Store::set(const std::string& key, Value v) {
    data_.set(key, std::move(v));
    markDirty(key);
}

void Store::remove(const std::string& key) {
    // Removing a key that is not there changes nothing, so it is not marked dirty.
    if (data_.erase(key)) markDirty(key);
}

void Store::clear() {
    // The names come from data_, so they are marked before it is emptied.
    for (const auto& e : data_) markDirty(e.first);
    data_.clear();
}

bool Store::flush() {
    const std::string file = path();
    // In the same folder as the target, because rename() replaces a file in one step only within
    // one file system.
    const std::string tmp = file + ".tmp";
    std::string error;
    bool ok = false;
    try {
        Bytes bytes = amf3::encode(Value(data_));
        if (writeSynced(tmp, bytes, &error)) {
            if (std::rename(tmp.c_str(), file.c_str()) != 0) {
                error = errnoText("rename " + tmp);
            } else {
                // The new file is in place from here on; a folder that cannot be opened or synced
                // does not turn the flush into a failure.
                ok = true;
                // Makes the rename itself durable; some file systems refuse to sync a folder.
                int dfd = ::open(root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (dfd >= 0) {
                    ::fsync(dfd);
                    ::close(dfd);
                }
            }
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    // Logged for success and failure alike, before dirty_ is cleared. On failure the list is kept,
    // so the next flush names these keys again.
    Array keys;
    for (const std::string& k : dirty_) keys.push_back(k);
    Record fields{{"store", name_}};
    if (!dirty_.empty()) fields.set("key", dirty_.back());
    fields.set("keys", Value(std::move(keys)));
    fields.set("ok", ok);
    if (!ok) {
        ::unlink(tmp.c_str());
        fields.set("error", error);
    }
    log::record("flush", fields);
    if (!ok) {
        log::warn("store " + name_ + ": flush failed: " + error);
        tellFlushFailure(name_);
        return false;
    }
    // Cleared before the handler runs, so that a key the handler sets stays marked for the next
    // flush.
    dirty_.clear();
    if (auto handler = flushedHandler()) handler(name_);
    return true;
}

}  // namespace rt
