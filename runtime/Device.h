// Facts about the device the runtime reports: system description, runtime version string,
// languages, screen, maker. A host picks a named profile (or fills one in); the game reads it.
#pragma once

#include <string>
#include <vector>

namespace rt {

struct DeviceProfile {
    // System description: "Linux ..." on Android, "iPhone OS <version> <model>" on iPhone and iPad.
    std::string os;
    // Runtime version: three upper-case platform letters, a blank and the version ("AND 33,1,1,889").
    std::string runtimeVersion;
    std::string language;                         // "en", "ja", "zh-CN"
    std::vector<std::string> preferredLanguages;  // tags, most preferred first ("en-US")
    double dpi = 72;
    int screenW = 320;
    int screenH = 480;
    std::string manufacturer;
    std::string cpuArchitecture;
    int utcOffsetSeconds = 0;  // positive east of Greenwich; the host's time zone now
};

namespace device {

// "android", "ios", "ipad", "desktop" (Linux) or "windows"; throws std::invalid_argument otherwise.
DeviceProfile profileFor(const std::string& name);
std::vector<std::string> profileNames();
// The host's offset from universal time at this moment (its time zone, summer time
// included), in seconds, positive east of Greenwich.
int hostUtcOffsetSeconds();

// The current profile; "desktop" until set.
void setProfile(DeviceProfile p);
const DeviceProfile& profile();

}  // namespace device
}  // namespace rt
