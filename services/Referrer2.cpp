/*
 * Polls the push facade until it yields a referrer, stores that text and posts it. The first
 * shared() call builds the object and runs start(), which picks the step from the store: wait,
 * post or nothing. Polling finds the facade only once StateMgr::pushExtension is set, which UidObj
 * does after a completed registration. The stored values carry the progress over to the next
 * start.
 */
#include "services/Referrer2.h"

#include <exception>

#include "ads/AdShell.h"
#include "core/Singleton.h"
#include "runtime/Log.h"
#include "runtime/Singletons.h"
#include "runtime/Store.h"
#include "runtime/Url.h"
#include "services/PushExtension.h"
#include "shell/base/Env.h"
#include "shell/base/GetJsonString.h"
#include "shell/base/StateMgr.h"

namespace {

// Lets the public constructor, which std::make_shared needs, tell shared() from other callers. The
// constructor clears it again, so each permission covers one object.
bool& constructing() {
    static bool on = false;
    return on;
}

std::shared_ptr<Referrer2>& theOne() {
    static auto* one = new std::shared_ptr<Referrer2>;
    return *one;
}

rt::Store& store() { return rt::Store::open(Referrer2::SO_NAME); }

void save(const std::string& key, rt::Value v) {
    rt::Store& s = store();
    s.set(key, std::move(v));
    s.flush();
}

}  // namespace

Referrer2& Referrer2::instance() { return *shared(); }

std::shared_ptr<Referrer2> Referrer2::shared() {
    if (!theOne()) {
        constructing() = true;
        try {
            theOne() = std::make_shared<Referrer2>();
        } catch (...) {
            // If allocation fails, the constructor never ran to clear the flag, and a stray
            // construction would then pass.
            constructing() = false;
            throw;
        }
        rt::Singletons::add(&theOne(), &Referrer2::releaseForTest);
        // Runs after theOne() is filled, so a call to instance() from within start() finds this
        // object and does not build a second.
        theOne()->start();
    }
    return theOne();
}

void Referrer2::releaseForTest() {
    // The local copy keeps the object alive while its parent lets go of it. Timer and request are
    // dropped by hand because other holders of shared() may keep the object longer.
    if (auto one = theOne()) {
        if (one->parent()) one->parent()->removeChild(one.get());
        one->timer_.reset();
        one->fetch_.reset();
    }
    theOne().reset();
}

Referrer2::Referrer2() {
    if (!constructing()) throw SingletonError("Referrer2");
    constructing() = false;
    setName("referrer2");
    setVisible(false);
    setMouseEnabled(false);
}

Referrer2::~Referrer2() = default;

std::string Referrer2::ref() { return store().get("ref").asText(); }
void Referrer2::setRef(const std::string& v) { save("ref", v); }
bool Referrer2::posted() { return store().get("posted").asBool(false); }
void Referrer2::setPosted(bool v) { save("posted", v); }
int Referrer2::postCnt() {
    // A count beyond any real number of posts is damaged and reads as none.
    const std::int64_t n = store().get("postCnt").asInt(0);
    // For example, 999999 is kept, while 1000000 and -1 both give 0.
    return n >= 0 && n < 1000000 ? int(n) : 0;
}
void Referrer2::setPostCnt(int v) { save("postCnt", v); }

void Referrer2::start() {
    AdShell::instance().startEnv.bFirstStart = false;
    store();
    if (ref().empty()) {
        timer_ = std::make_unique<rt::Timer>(TIMER_DELAY);
        timer_->addEventListener(rt::ev::TIMER, [this](rt::Event&) { onTick(); });
        // With no referrer stored, polling starts; with one stored but not posted, a single post
        // goes out at once; with both done, nothing runs.
        timer_->start();
    } else if (!posted()) {
        postReferrer();
    }
}

void Referrer2::onTick() {
    PushExtension* push = StateMgr::pushExtension;
    if (!push) return;
    try {
        std::string referrer = push->referrer();
        if (referrer.empty()) return;
        // Ends the polling, and waiting() turns false. An empty referrer returned earlier, so the
        // timer keeps asking in that case.
        timer_.reset();
        setRef(referrer);
        rt::log::record("referrer", rt::Record{{"event", "received"}});
        postReferrer();
    } catch (const std::exception& e) {
        rt::log::record("referrer", rt::Record{{"event", "error"}, {"text", e.what()}});
    }
}

void Referrer2::postReferrer() {
    fetch_ = std::make_unique<GetJsonString>(Env::REFERRER2_URL + rt::url::encode(ref()));
    fetch_->addEventListener(rt::ev::COMPLETE, [this](rt::Event&) { onPosted(true); });
    fetch_->addEventListener(rt::ev::CLOSE, [this](rt::Event&) { onPosted(false); });
    fetch_->startLoadJson();
}

// Counts failed posts as well as successful ones. After a failure posted() stays false and nothing
// retries in this run; the next start posts the stored referrer again.
void Referrer2::onPosted(bool ok) {
    setPostCnt(postCnt() + 1);
    if (ok) setPosted(true);
    rt::log::record("referrer", rt::Record{{"event", "post"}, {"ok", ok}, {"postCnt", postCnt()}});
    fetch_.reset();
}
