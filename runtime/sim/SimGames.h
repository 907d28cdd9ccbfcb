// The native half of the games service (leaderboards and achievements) as a phone runs it:
// supported or not, the player signed in or not, every submission and unlock logged
// (kind "games.native"). Notices of the service come back as status events.
#pragma once

#include <string>

namespace rt::sim {

class SimGames {
public:
    static constexpr const char* EXTENSION_ID = "GooglePlayGames";

    static SimGames& instance();
    void install();
    void uninstall();

    bool supported = true;
    bool signedIn = true;
    // False: submissions and unlocks are answered with a failure notice.
    bool succeed = true;
    bool connected = false;  // a connection was created

    void reset();

private:
    SimGames() = default;
};

}  // namespace rt::sim
