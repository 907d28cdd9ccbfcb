// Watches the device's network during the first run's start-up: shows the
// communication-error panel while no interface is active, and announces "NETWORK_CONNECT"
// whenever a check finds the device connected (on iOS only the first check counts).
#pragma once

#include <memory>
#include <string>

#include "runtime/Display.h"
#include "runtime/Events.h"
#include "shell/NetworkReminder.h"

class CheckNetworkStatus : public rt::Sprite {
public:
    static constexpr const char* NETWORK_CONNECT = "NETWORK_CONNECT";
    static constexpr const char* NETWORK_DISCONNECT = "NETWORK_DISCONNECT";

    // Makes the panel, listens to network changes where interfaces can be listed, and runs
    // the first check at once (before anyone can have subscribed).
    CheckNetworkStatus();
    ~CheckNetworkStatus() override;

    // Whether any interface other than loopback is active; false when none can be listed.
    bool checkNetwork() const;
    void checkCurrentNetwork();
    // Stops listening, removes the panel (announcing "NETWORK_CONNECT") and forgets it.
    void dispose();

    bool hasDialog = false;
    std::string OS;
    std::shared_ptr<NetworkReminder> panel;

private:
    void addDialog();
    // False when a listener of the announcement dropped the monitor.
    bool removeDialog();
    void androidNetworkChange();

    rt::ListenerId onChange_ = 0;
};
