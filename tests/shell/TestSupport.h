// Small helpers of the shell tests: a scratch folder, the device language, and a recorder
// of the events a dispatcher sends.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/Device.h"
#include "runtime/Events.h"

namespace shelltest {

namespace fs = std::filesystem;

class ScratchDir {
public:
    explicit ScratchDir(const std::string& tag) {
        path_ = fs::temp_directory_path() /
                ("slideout-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string str() const { return path_.string(); }
    void write(const std::string& rel, const std::string& text) const {
        fs::path p = path_ / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    fs::path path_;
};

// Puts the device profile back when the test ends.
class ProfileGuard {
public:
    ProfileGuard() : saved_(rt::device::profile()) {}
    ~ProfileGuard() { rt::device::setProfile(saved_); }
    static void use(const std::string& name, const std::string& language) {
        rt::DeviceProfile p = rt::device::profileFor(name);
        p.language = language;
        rt::device::setProfile(p);
    }
    static void language(const std::string& code) {
        rt::DeviceProfile p = rt::device::profile();
        p.language = code;
        rt::device::setProfile(p);
    }

private:
    rt::DeviceProfile saved_;
};

// Listens weakly, so a long-lived dispatcher (a single object) outlives the log safely.
struct EventLog {
    std::vector<std::string> events;
    std::string lastErrorText;
    rt::Lifetime lifetime;
    void listen(rt::EventDispatcher& d, std::initializer_list<const char*> types) {
        for (const char* t : types)
            d.addEventListener(
                t,
                [this](rt::Event& e) {
                    events.push_back(e.type());
                    if (auto* err = e.as<rt::ErrorEvent>()) lastErrorText = err->text;
                },
                lifetime);
    }
    std::string joined() const {
        std::string out;
        for (const std::string& e : events) out += (out.empty() ? "" : ",") + e;
        return out;
    }
};

}  // namespace shelltest
