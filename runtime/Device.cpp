#include "runtime/Device.h"

#include <ctime>
#include <stdexcept>
#include <utility>

namespace rt::device {
namespace {

const char* kRuntimeVersion = "33,1,1,889";

DeviceProfile make(std::string os, const std::string& platform, double dpi, int w, int h, std::string maker,
                   std::string cpu) {
    DeviceProfile p;
    p.os = std::move(os);
    p.runtimeVersion = platform + " " + kRuntimeVersion;
    p.language = "en";
    p.preferredLanguages = {"en-US"};
    p.dpi = dpi;
    p.screenW = w;
    p.screenH = h;
    p.manufacturer = std::move(maker);
    p.cpuArchitecture = std::move(cpu);
    p.utcOffsetSeconds = hostUtcOffsetSeconds();
    return p;
}

DeviceProfile& current() {
    static DeviceProfile p = profileFor("desktop");
    return p;
}

}  // namespace

DeviceProfile profileFor(const std::string& name) {
    if (name == "android") return make("Linux 4.19.113-perf", "AND", 480, 1080, 1920, "Android Linux", "ARM");
    if (name == "ios") return make("iPhone OS 15.7 iPhone10,1", "IOS", 326, 750, 1334, "Apple iOS", "ARM");
    if (name == "ipad") return make("iPhone OS 15.7 iPad7,5", "IOS", 264, 1536, 2048, "Apple iOS", "ARM");
    if (name == "desktop") return make("Linux 6.1", "LNX", 160, 640, 960, "Adobe Linux", "x86");
    // A phone's browser: Android's rules (a back key, links opened in another app, no Apple
    // services), so its system reads as Linux, as an Android browser's does; the host replaces
    // screen and density with the page's own.
    if (name == "web") return make("Linux; Android (web browser)", "AND", 480, 1170, 2532, "Web Browser", "wasm32");
    if (name == "windows") return make("Windows 10", "WIN", 96, 640, 960, "Adobe Windows", "x86");
    throw std::invalid_argument("unknown device profile \"" + name + "\"");
}

int hostUtcOffsetSeconds() {
    tzset();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) return 0;
    return static_cast<int>(local.tm_gmtoff);
}

std::vector<std::string> profileNames() { return {"android", "ios", "ipad", "desktop", "windows", "web"}; }

void setProfile(DeviceProfile p) { current() = std::move(p); }

const DeviceProfile& profile() { return current(); }

}  // namespace rt::device
