/*
 * Lists network interfaces from the system or from a scripted list and announces changes. A
 * real-mode query stores its result as the baseline and starts a timer that renews itself and
 * compares later readings with it. Scripted mode bypasses both, and setOnline sends its event
 * directly. Under Emscripten the system reading is compiled out and reports failure.
 */
#include "runtime/NetworkInfo.h"

#include <algorithm>

#ifndef __EMSCRIPTEN__
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#endif

#include "runtime/Log.h"
#include "runtime/Singletons.h"

namespace rt {

namespace {
std::vector<NetworkInterface> defaultScriptedList() {
    NetworkInterface wlan;
    wlan.name = "wlan0";
    wlan.displayName = "Wireless network";
    wlan.active = true;
    wlan.addresses = {"192.0.2.10"};
    NetworkInterface lo;
    lo.name = lo.displayName = "lo";
    lo.active = lo.loopback = true;
    lo.addresses = {"127.0.0.1"};
    return {lo, wlan};
}
}  // namespace

NetworkInfo::NetworkInfo() : scriptedList_(defaultScriptedList()) {}

NetworkInfo& NetworkInfo::instance() {
    static auto* info = Singletons::made(new NetworkInfo(), &NetworkInfo::reset);
    return *info;
}

// The flag ok tells a failed reading from a system that has no interfaces.
std::vector<NetworkInterface> NetworkInfo::systemInterfaces(bool* ok) {
    std::vector<NetworkInterface> list;
    *ok = false;
#ifndef __EMSCRIPTEN__
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return list;
    *ok = true;
    // getifaddrs gives one entry per address, so entries are merged by name: wlan0 with an IPv4
    // and an IPv6 address becomes one interface with two addresses.
    for (ifaddrs* a = all; a; a = a->ifa_next) {
        if (!a->ifa_name) continue;
        auto it =
            std::find_if(list.begin(), list.end(), [&](const NetworkInterface& n) { return n.name == a->ifa_name; });
        if (it == list.end()) {
            NetworkInterface n;
            n.name = n.displayName = a->ifa_name;
            list.push_back(n);
            // push_back may have moved the storage, so the iterator is taken again.
            it = list.end() - 1;
        }
        it->active = it->active || ((a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING));
        it->loopback = it->loopback || (a->ifa_flags & IFF_LOOPBACK);
        // An entry may carry no address; its interface is still listed with its flags.
        if (!a->ifa_addr) continue;
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = nullptr;
        if (a->ifa_addr->sa_family == AF_INET) raw = &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
        else if (a->ifa_addr->sa_family == AF_INET6)
            raw = &reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr;
        // Other address families leave raw null and add no text.
        if (raw && inet_ntop(a->ifa_addr->sa_family, raw, text, sizeof text)) it->addresses.emplace_back(text);
    }
    freeifaddrs(all);
#endif
    return list;
}

bool NetworkInfo::isSupported() const {
    if (scripted_) return scriptedSupported_;
    bool ok = false;
    systemInterfaces(&ok);
    return ok;
}

std::vector<NetworkInterface> NetworkInfo::findInterfaces() {
    if (scripted_) return scriptedSupported_ ? scriptedList_ : std::vector<NetworkInterface>{};
    bool ok = false;
    auto list = systemInterfaces(&ok);
    // Moving the baseline here keeps the watch from announcing a change this caller has already
    // been given.
    lastSeen_ = list;
    ensureWatch();
    return list;
}

bool NetworkInfo::anyActive() {
    auto list = findInterfaces();
    return std::any_of(list.begin(), list.end(), [](const NetworkInterface& n) { return n.active && !n.loopback; });
}

void NetworkInfo::setScripted(bool on) { scripted_ = on; }

void NetworkInfo::setOnline(bool online) {
    // The list changes before the event goes out, so a handler that queries in scripted mode sees
    // the new state.
    for (auto& n : scriptedList_)
        if (!n.loopback) n.active = online;
    log::record("network", Record{{"online", online}});
    dispatchEvent(ev::NETWORK_CHANGE);
}

void NetworkInfo::setScriptedInterfaces(std::vector<NetworkInterface> interfaces) {
    scriptedList_ = std::move(interfaces);
}

void NetworkInfo::setScriptedSupported(bool supported) { scriptedSupported_ = supported; }

void NetworkInfo::ensureWatch() {
    // Keeps at most one timer. The id alone is not enough: Loop::reset() drops timers without
    // clearing watch_, and the watch would then never start again.
    if (watch_ && Loop::instance().timeoutPending(watch_)) return;
    watch_ = Loop::instance().setTimeout([this] { watchTick(); }, kWatchPeriodMs);
}

void NetworkInfo::watchTick() {
    watch_ = 0;
    if (scripted_) return;  // the watch ends; the next real-mode query starts it again
    // Without a listener the reading is skipped but the timer goes on. The baseline stays old, so
    // a listener added later can still hear of a change made in between.
    if (hasEventListener(ev::NETWORK_CHANGE)) {
        bool ok = false;
        auto now = systemInterfaces(&ok);
        // A failed reading is ignored, not taken as the loss of every interface.
        if (ok && now != lastSeen_) {
            lastSeen_ = now;
            dispatchEvent(ev::NETWORK_CHANGE);
        }
    }
    // Does nothing if a handler's query has already started the next timer.
    ensureWatch();
}

void NetworkInfo::reset() {
    if (watch_) Loop::instance().clearTimeout(watch_);
    watch_ = 0;
    scripted_ = false;
    scriptedSupported_ = true;
    scriptedList_ = defaultScriptedList();
    lastSeen_.clear();
}

}  // namespace rt
