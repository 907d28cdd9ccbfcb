// The achievements of the games service. Unlocks reach the service only on Android while the
// player is signed in; the ids are set when the object is made on Android.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/Singleton.h"

namespace rt {
class ExtensionContext;
}

class Achievement : public Singleton<Achievement> {
public:
    static std::string USE_HINT;
    static std::string REGISTERED_RANKING;
    static std::string SOLVED10, SOLVED30, SOLVED50;
    static std::string MINIMUM_LABOR10, MINIMUM_LABOR30, MINIMUM_LABOR100;
    static std::string MAX_STAR1, MAX_STAR10, MAX_STAR30, MAX_STAR100;
    // Difficulty level 1..10 -> the id for clearing every puzzle of that level.
    static std::map<int, std::string> levelMaps;

    Achievement();
    ~Achievement();

    // Greets the games service (makes the object) at start-up.
    static void hello() { instance(); }
    void hasBadge(const std::string& id);

private:
    std::shared_ptr<rt::ExtensionContext> service_;
};
