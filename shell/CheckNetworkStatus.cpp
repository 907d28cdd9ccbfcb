/*
 * Each check of the network ends in either addDialog or removeDialog, which keep the panel and
 * hasDialog in step and announce the result to listeners.
 */
#include "shell/CheckNetworkStatus.h"

#include "runtime/Log.h"
#include "runtime/NetworkInfo.h"
#include "shell/base/Static.h"

namespace {

void announce(rt::EventDispatcher& d, const char* type) {
    rt::log::record("netmonitor", rt::Record{{"event", type}});
    d.dispatchEvent(type);
}

}  // namespace

CheckNetworkStatus::CheckNetworkStatus() : OS(Static::OS()), panel(std::make_shared<NetworkReminder>()) {
    setName("networkWindow");
    rt::NetworkInfo& net = rt::NetworkInfo::instance();
    if (net.isSupported())
        onChange_ = net.addEventListener(
            rt::ev::NETWORK_CHANGE, [this](rt::Event&) { androidNetworkChange(); }, lifetime());
    checkCurrentNetwork();
}

CheckNetworkStatus::~CheckNetworkStatus() {
    if (onChange_) rt::NetworkInfo::instance().removeEventListener(onChange_);
}

bool CheckNetworkStatus::checkNetwork() const {
    rt::NetworkInfo& net = rt::NetworkInfo::instance();
    return net.isSupported() && net.anyActive();
}

void CheckNetworkStatus::checkCurrentNetwork() {
    if (checkNetwork()) removeDialog();
    else addDialog();
}

void CheckNetworkStatus::addDialog() {
    // Repeated checks without a connection announce the loss once, whereas removeDialog announces
    // on each call.
    if (hasDialog || !panel) return;
    addChild(panel);
    hasDialog = true;
    announce(*this, NETWORK_DISCONNECT);
}

bool CheckNetworkStatus::removeDialog() {
    // Taken before the announcement, because a listener may destroy this object; after that no
    // member may be touched.
    std::weak_ptr<const void> alive = lifetime().token();
    announce(*this, NETWORK_CONNECT);
    if (alive.expired()) return false;  // a listener dropped the monitor
    if (hasDialog) {
        hasDialog = false;
        removeChild(panel.get());
    }
    return true;
}

void CheckNetworkStatus::androidNetworkChange() {
    if (OS == "ios") return;
    checkCurrentNetwork();
}

void CheckNetworkStatus::dispose() {
    if (onChange_) rt::NetworkInfo::instance().removeEventListener(onChange_);
    onChange_ = 0;
    // The panel is a member, so it is released only if the object survived. Without it addDialog
    // does nothing.
    if (removeDialog()) panel.reset();
}
