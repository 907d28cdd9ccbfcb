/*
 * Fills the shared achievement ids on Android and forwards unlocks to the games service. The
 * constructor sets the ids and then connects, so the object has to exist before a caller reads an
 * id; hello() does that at start-up. On other platforms the ids stay empty and no service is held,
 * which hasBadge treats as nothing to do.
 */
#include "services/Achievement.h"

#include <exception>

#include "runtime/Log.h"
#include "runtime/NativeExtension.h"
#include "services/Ranking.h"

std::string Achievement::USE_HINT, Achievement::REGISTERED_RANKING;
std::string Achievement::SOLVED10, Achievement::SOLVED30, Achievement::SOLVED50;
std::string Achievement::MINIMUM_LABOR10, Achievement::MINIMUM_LABOR30, Achievement::MINIMUM_LABOR100;
std::string Achievement::MAX_STAR1, Achievement::MAX_STAR10, Achievement::MAX_STAR30, Achievement::MAX_STAR100;
std::map<int, std::string> Achievement::levelMaps;

Achievement::Achievement() : Singleton("Achievement") {
    if (!Ranking::isAndroid()) return;
    // Ids issued by the games service for this game.
    USE_HINT = "CgkI4rXm2aUeEAIQAw";
    REGISTERED_RANKING = "CgkI4rXm2aUeEAIQBA";
    SOLVED10 = "CgkI4rXm2aUeEAIQBQ";
    SOLVED30 = "CgkI4rXm2aUeEAIQBg";
    SOLVED50 = "CgkI4rXm2aUeEAIQBw";
    MINIMUM_LABOR10 = "CgkI4rXm2aUeEAIQCA";
    MINIMUM_LABOR30 = "CgkI4rXm2aUeEAIQCQ";
    MINIMUM_LABOR100 = "CgkI4rXm2aUeEAIQCg";
    MAX_STAR1 = "CgkI4rXm2aUeEAIQCw";
    MAX_STAR10 = "CgkI4rXm2aUeEAIQDA";
    MAX_STAR30 = "CgkI4rXm2aUeEAIQDQ";
    MAX_STAR100 = "CgkI4rXm2aUeEAIQDg";
    const char* levels[] = {"CgkI4rXm2aUeEAIQDw", "CgkI4rXm2aUeEAIQEA", "CgkI4rXm2aUeEAIQEQ", "CgkI4rXm2aUeEAIQEg",
                            "CgkI4rXm2aUeEAIQEw", "CgkI4rXm2aUeEAIQFA", "CgkI4rXm2aUeEAIQFQ", "CgkI4rXm2aUeEAIQFg",
                            "CgkI4rXm2aUeEAIQFw", "CgkI4rXm2aUeEAIQGA"};
    // Levels count from 1 and the array from 0: level 1 takes levels[0] and level 10 takes
    // levels[9]. The loop bound must match the array's length.
    for (int level = 1; level <= 10; ++level) levelMaps[level] = levels[level - 1];
    service_ = Ranking::connect(false);
}

Achievement::~Achievement() = default;

// Sign-in is checked last, so it is asked only when there is a service and an id. A failed unlock
// is logged and the caller gets no result.
void Achievement::hasBadge(const std::string& id) {
    if (!Ranking::isAndroid() || !service_ || id.empty() || !Ranking::checkSignedIn()) return;
    try {
        service_->call("unlockAchievement", {id});
    } catch (const std::exception& e) {
        rt::log::record("games", rt::Record{{"event", "unlockAchievement"}, {"text", e.what()}});
    }
}
