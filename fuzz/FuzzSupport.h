// Shared ground of the fuzz targets: a scratch folder of the process's own, the runtime set up
// once (install folder, stores, a quiet log), and a world of the service clients on a scripted
// transport that answers every request with the input.
#pragma once

#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "runtime/AppLife.h"
#include "runtime/Device.h"
#include "runtime/Files.h"
#include "runtime/HttpFake.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "runtime/Store.h"

namespace fuzz {

inline std::string text(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// An input that starts with "i" is for iOS (the mark is taken off), any other for Android.
inline std::string platformOf(const std::uint8_t*& data, std::size_t& size) {
    if (size == 0 || data[0] != 'i') return "android";
    ++data;
    --size;
    return "ios";
}

// A folder of this process, removed when it ends; in memory where the machine offers it.
inline const std::filesystem::path& scratch() {
    struct Folder {
        std::filesystem::path path;
        Folder() {
            namespace fs = std::filesystem;
            const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
            path = base / ("slideout-fuzz-" + std::to_string(::getpid()));
            fs::remove_all(path);
            fs::create_directories(path);
        }
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Folder folder;
    return folder.path;
}

// The runtime as a test sees it: the shipped install folder, stores in the scratch folder and
// the log kept in memory (cleared on every call so that a long run does not pile it up).
inline void setUpRuntime() {
    static const bool once = [] {
        rt::files::setAppDir(SLIDEOUT_APPDIR);
        rt::Store::setRoot((scratch() / "stores").string());
        rt::log::captureToMemory(true);
        return true;
    }();
    (void)once;
    rt::log::clearCapture();
}

// Fresh stores: nothing of an earlier input is remembered.
inline void freshStores() {
    rt::Store::closeAll();
    std::error_code ec;
    std::filesystem::remove_all(scratch() / "stores", ec);
}

// Loop steps enough for replies, status events and short timers to arrive.
inline void settle(int steps = 12, double ms = 1) {
    for (int i = 0; i < steps; ++i) rt::Loop::instance().advance(ms);
}

// The clients of the maker's services on a fresh loop and fresh stores, every request answered
// by `reply` unless a route says otherwise. Undone by end().
class ServiceWorld {
public:
    explicit ServiceWorld(const std::string& platform = "android") {
        setUpRuntime();
        freshStores();
        rt::Loop::instance().reset();
        // No display here: a frame a second keeps minutes of virtual time cheap.
        rt::Loop::instance().setFrameRate(1);
        rt::AppLife::instance().reset();
        http_ = rt::FakeHttpTransport::install();
        rt::DeviceProfile p = rt::device::profileFor(platform);
        p.preferredLanguages = {"en-US"};
        rt::device::setProfile(p);
    }
    ~ServiceWorld() {
        rt::http::setTransport(nullptr);
        rt::Loop::instance().reset();
        rt::Store::closeAll();
    }
    ServiceWorld(const ServiceWorld&) = delete;
    ServiceWorld& operator=(const ServiceWorld&) = delete;

    rt::FakeHttpTransport& http() { return *http_; }

    // The input as the answer of every request with status 200, or with the status of its
    // first line when that is "!" and three digits ("!500").
    void answerAllWith(const std::uint8_t* data, std::size_t size) {
        std::string body = text(data, size);
        int status = 200;
        if (body.size() >= 4 && body[0] == '!' && std::isdigit(static_cast<unsigned char>(body[1])) &&
            std::isdigit(static_cast<unsigned char>(body[2])) && std::isdigit(static_cast<unsigned char>(body[3]))) {
            status = std::stoi(body.substr(1, 3));
            body.erase(0, body.size() > 4 && body[4] == '\n' ? 5 : 4);
        }
        http_->route("http", status, std::move(body));
    }

private:
    std::shared_ptr<rt::FakeHttpTransport> http_;
};

}  // namespace fuzz
