/*
 * Sends scores to the games service through a native extension context. The constructor opens one
 * context for posting with connect(), while checkSignedIn() asks through a separate one kept in
 * probe(), so it works without a Ranking object. Both posting methods end in submit(), which
 * checks the sign-in anew for each score and turns exceptions into log records.
 */
#include "services/Ranking.h"

#include <exception>

#include "runtime/Log.h"
#include "runtime/NativeExtension.h"
#include "shell/base/Static.h"

namespace {

// The one context through which checkSignedIn asks.
std::shared_ptr<rt::ExtensionContext>& probe() {
    static auto* p = new std::shared_ptr<rt::ExtensionContext>;
    return *p;
}

}  // namespace

bool Ranking::isAndroid() { return Static::OS() == "and"; }

std::shared_ptr<rt::ExtensionContext> Ranking::connect(bool onlyWhenSupported) {
    auto ctx = rt::ExtensionContext::createExtensionContext(EXTENSION_ID, "");
    if (!ctx) return nullptr;
    try {
        // An unsupported device still gets a non-null context here, but with no connection made
        // and no status listener, so non-null does not prove a connection.
        if (onlyWhenSupported && !ctx->call("isSupported").asBool()) return ctx;
        ctx->call("createConnection");
    } catch (const std::exception& e) {
        // A connection that exists already is fine; anything else is only logged.
        rt::log::record("games", rt::Record{{"event", "connection"}, {"text", e.what()}});
    }
    ctx->addEventListener(rt::ev::STATUS, [](rt::Event& e) {
        if (auto* s = e.as<rt::StatusEvent>())
            rt::log::record("games", rt::Record{{"event", "notice"}, {"level", s->level}, {"code", s->code}});
    });
    return ctx;
}

Ranking::Ranking() : Singleton("Ranking") {
    if (!isAndroid()) return;
    SCORE_BOARD = SCORE_BOARD_ID;
    SOLVED_BOARD = SOLVED_BOARD_ID;
    service_ = connect(true);
}

Ranking::~Ranking() = default;

bool Ranking::checkSignedIn() {
    if (!isAndroid()) return false;
    try {
        // The context is reused between calls and made again only when there is none yet or it has
        // been disposed.
        if (!probe() || probe()->disposed()) probe() = rt::ExtensionContext::createExtensionContext(EXTENSION_ID, "");
        if (!probe()) return false;
        return probe()->call("isSupported").asBool() && probe()->call("isSignedIn").asBool();
    } catch (const std::exception& e) {
        rt::log::record("games", rt::Record{{"event", "signedIn"}, {"text", e.what()}});
        return false;
    }
}

void Ranking::submit(const std::string& board, long long value) {
    // A score that fails this check is dropped, not queued; signing in later does not send it.
    if (!isAndroid() || !service_ || !checkSignedIn()) return;
    try {
        service_->call("submitScore", {board, value});
    } catch (const std::exception& e) {
        rt::log::record("games", rt::Record{{"event", "submitScore"}, {"text", e.what()}});
    }
}

void Ranking::postScore(long long score) { submit(SCORE_BOARD, score); }

void Ranking::postSolved(long long solvedNum) { submit(SOLVED_BOARD, solvedNum); }
