/*
 * Simulates a games service whose outcomes are decided by the flags in SimGames. install()
 * registers a factory, and the half it builds handles connection, sign-in, score and achievement
 * calls. Connecting, submitting and unlocking log a record and then dispatch a status event, which
 * is how the script learns the result, as the calls themselves return an empty value.
 */
#include "runtime/sim/SimGames.h"

#include <memory>
#include <stdexcept>

#include "runtime/Log.h"
#include "runtime/NativeExtension.h"
#include "runtime/Singletons.h"

namespace rt::sim {
namespace {

std::string arg(const std::vector<Value>& args, std::size_t i) {
    return i < args.size() ? args[i].asText() : std::string();
}

class GamesHalf : public NativeHalf {
public:
    GamesHalf() {
        SimGames& sim = SimGames::instance();
        define("isSupported", [&sim](const std::vector<Value>&) { return Value(sim.supported); });
        // One connection at a time: a second call throws until reset() clears the flag. The flag
        // is set before the status goes out, so a listener already sees the connection as made.
        define("createConnection", [this, &sim](const std::vector<Value>&) {
            if (!sim.supported) throw std::runtime_error("games service not supported");
            if (sim.connected) throw std::runtime_error("connection exists already");
            sim.connected = true;
            log::record("games.native", Record{{"call", "createConnection"}});
            dispatchStatus(sim.signedIn ? "signedIn" : "signedOut", "SIGN_IN_STATE");
            return Value();
        });
        define("isSignedIn", [&sim](const std::vector<Value>&) { return Value(sim.supported && sim.signedIn); });
        define("submitScore", [this, &sim](const std::vector<Value>& args) {
            std::string board = arg(args, 0);
            // A missing score counts as 0.
            std::int64_t score = args.size() > 1 ? args[1].asInt() : 0;
            log::record(
                "games.native",
                Record{{"call", "submitScore"}, {"board", board}, {"score", score}, {"signedIn", sim.signedIn}});
            report(sim, "SUBMIT_SCORE", board);
            return Value();
        });
        define("unlockAchievement", [this, &sim](const std::vector<Value>& args) {
            std::string id = arg(args, 0);
            log::record("games.native", Record{{"call", "unlockAchievement"}, {"id", id}, {"signedIn", sim.signedIn}});
            report(sim, "UNLOCK_ACHIEVEMENT", id);
            return Value();
        });
    }

private:
    // Sends the board or achievement id as the first argument and the outcome as the second. For
    // board "b1" with all three flags true that is "b1" and "SUBMIT_SCORE_COMPLETE"; if one flag
    // is false, the second becomes "SUBMIT_SCORE_ERROR".
    void report(const SimGames& sim, const std::string& what, const std::string& id) {
        bool ok = sim.supported && sim.signedIn && sim.succeed;
        dispatchStatus(id, what + (ok ? "_COMPLETE" : "_ERROR"));
    }
};

}  // namespace

SimGames& SimGames::instance() {
    static SimGames* one = Singletons::made(new SimGames, &SimGames::reset);
    return *one;
}

void SimGames::install() {
#ifdef __EMSCRIPTEN__
    return;  // a browser has no games service
#endif
    NativeRegistry::add(EXTENSION_ID, [](const std::string&) { return std::make_shared<GamesHalf>(); });
}

void SimGames::uninstall() { NativeRegistry::remove(EXTENSION_ID); }

// Restores the flags in place, so halves already holding a reference follow the defaults and a new
// connection can be created.
void SimGames::reset() { *this = SimGames(); }

}  // namespace rt::sim
