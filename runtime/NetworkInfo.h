// The device's network interfaces with their active state, and a NETWORK_CHANGE notice.
// Real mode reads the system's list (getifaddrs) and, once the list has been asked for,
// looks for changes every couple of seconds; scripted mode serves a list that tests and
// scripts switch on and off.
#pragma once

#include <string>
#include <vector>

#include "runtime/Events.h"
#include "runtime/Loop.h"

namespace rt {

struct NetworkInterface {
    std::string name, displayName;
    bool active = false;  // up and running
    bool loopback = false;
    std::vector<std::string> addresses;  // numeric IPv4 / IPv6

    bool operator==(const NetworkInterface&) const = default;
};

class NetworkInfo : public EventDispatcher {
public:
    static constexpr double kWatchPeriodMs = 2000;

    static NetworkInfo& instance();

    // Whether the platform can list its interfaces at all.
    bool isSupported() const;
    std::vector<NetworkInterface> findInterfaces();
    // True when an interface other than loopback is active.
    bool anyActive();

    // Scripted mode: one interface, "wlan0", online until switched off.
    void setScripted(bool on);
    bool scripted() const { return scripted_; }
    // Switches every scripted interface and dispatches NETWORK_CHANGE (also when nothing
    // changed, as a device does on a reconnection).
    void setOnline(bool online);
    void setScriptedInterfaces(std::vector<NetworkInterface> interfaces);
    // A platform without an interface list: isSupported() false, the list empty.
    void setScriptedSupported(bool supported);

    // For tests: scripted off, the default scripted list, no watch pending.
    void reset();

private:
    NetworkInfo();
    static std::vector<NetworkInterface> systemInterfaces(bool* ok);
    void ensureWatch();
    void watchTick();

    bool scripted_ = false;
    bool scriptedSupported_ = true;
    std::vector<NetworkInterface> scriptedList_;
    std::vector<NetworkInterface> lastSeen_;
    TimerId watch_ = 0;
};

}  // namespace rt
