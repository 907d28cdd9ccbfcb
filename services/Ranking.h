// The two leaderboards of the games service: total score and solved puzzles. Posts reach
// the service only on Android while the player is signed in; everything else is dropped.
#pragma once

#include <memory>
#include <string>

#include "core/Singleton.h"

namespace rt {
class ExtensionContext;
}

class Ranking : public Singleton<Ranking> {
public:
    static constexpr const char* EXTENSION_ID = "GooglePlayGames";
    // Board ids issued by the games service for this game.
    static constexpr const char* SCORE_BOARD_ID = "CgkI4rXm2aUeEAIQAQ";
    static constexpr const char* SOLVED_BOARD_ID = "CgkI4rXm2aUeEAIQAg";

    Ranking();
    ~Ranking();

    // Set when the object is made on Android; empty elsewhere.
    std::string SCORE_BOARD;
    std::string SOLVED_BOARD;

    // The service is supported and the player signed in (Android only).
    static bool checkSignedIn();
    void postScore(long long score);
    void postSolved(long long solvedNum);

    // "and" from the runtime version: the games service exists only there.
    static bool isAndroid();
    // Opens a connection to the games service and logs its notices; null when it cannot.
    static std::shared_ptr<rt::ExtensionContext> connect(bool onlyWhenSupported);

private:
    void submit(const std::string& board, long long value);
    std::shared_ptr<rt::ExtensionContext> service_;
};
