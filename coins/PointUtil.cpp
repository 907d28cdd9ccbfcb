/*
 * Keeps a point balance usable without a connection by changing it locally and settling with the
 * service later. A charge looks its item up in the menu, changes the stored balance and queues a
 * log in the same flush; the timer or a network change then sends the queue, and the reply takes
 * the sent logs out. Menu and upload replies may also bring a balance, taken only with a newer
 * version and no local change outstanding. The methods share the store, where put() calls belong
 * together until one commit(), and uploading_, which marks a batch in flight.
 */
#include "coins/PointUtil.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "coins/DeviceKey.h"
#include "coins/PointErrorEvent.h"
#include "coins/PointEvent.h"
#include "runtime/Device.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "runtime/NetworkInfo.h"
#include "runtime/Url.h"

namespace {

// An empty function means no replacement clock, which dateNow() tests for. The static inside the
// function is built on first use, so no start-up order matters.
std::function<double()>& dateClock() {
    static std::function<double()> clock;
    return clock;
}

void note(const std::string& op, rt::Record fields = {}) {
    rt::Record r{{"op", op}};
    for (auto& f : fields) r.set(f.first, std::move(f.second));
    rt::log::record("coins", r);
}

// A consume log the service can take: a record with a date and a menu id.
bool wellFormedLog(const rt::Value& log) {
    // nextLogDate() also relies on the numeric date of the last log. The resource id is not
    // checked because null is a valid value for it.
    return log.isRecord() && log["date"].isNumeric() && log["menu_id"].isText();
}

}  // namespace

// The refresh period is 600 * 1000 = 600000 ms, ten minutes; the upload period is already in
// milliseconds, one minute. Both constants are declared before the timers in the class, so they
// are initialised by the time the timers read them.
PointUtil::PointUtil() : refreshTimer_(cacheLifetime * 1000), uploadTimer_(consumeLogTimerDelay) {
    // The refresh flag skips the cache test. With no callback, the reply only updates the store.
    refreshTimer_.addEventListener(rt::ev::TIMER, [this](rt::Event&) { getMenuListWithCallback(true, nullptr); });
    uploadTimer_.addEventListener(rt::ev::TIMER, [this](rt::Event&) { sendConsumeLogs(); });
    refreshTimer_.start();
    uploadTimer_.start();
    // The id is kept so that stop() can remove this one listener while the client still exists.
    networkListener_ = rt::NetworkInfo::instance().addEventListener(
        rt::ev::NETWORK_CHANGE, [this](rt::Event&) { onNetworkChange(); }, lifetime_);
}

PointUtil::~PointUtil() = default;

void PointUtil::stop() {
    refreshTimer_.stop();
    uploadTimer_.stop();
    rt::NetworkInfo::instance().removeEventListener(networkListener_);
}

// --- clock ---

double PointUtil::dateNow() {
    if (dateClock()) return dateClock()();
    // The offset between the two clocks is taken once per process. If the system clock reads
    // 1000000 and the loop 400 at the first call, origin is 999600, and at loop time 900 the
    // answer is 1000500. A later change of the system clock is not seen until the next start.
    static const double origin = [] {
        using namespace std::chrono;
        double sys = double(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
        return sys - rt::Loop::instance().now();
    }();
    return origin + rt::Loop::instance().now();
}

void PointUtil::setDateClock(std::function<double()> clock) { dateClock() = std::move(clock); }

// --- store ---

rt::Store& PointUtil::store() { return rt::Store::open(SO_NAME); }

void PointUtil::put(const std::string& key, rt::Value v) { store().set(key, std::move(v)); }

void PointUtil::commit() {
    // A failed flush is logged but not passed on, so callers carry on as if it had been written.
    if (!store().flush()) note("storeError", {{"text", "the point store could not be written"}});
}

// Both parts count as spendable; applyAmount() decides which of them a charge changes.
std::int64_t PointUtil::point() const { return serverPoint() + pendingPoint(); }

std::int64_t PointUtil::serverPoint() const { return store().get("serverPoint").asInt(0); }
void PointUtil::setServerPoint(std::int64_t v) {
    put("serverPoint", v);
    commit();
}
std::int64_t PointUtil::pointVersion() const { return store().get("pointVersion").asInt(0); }
void PointUtil::setPointVersion(std::int64_t v) {
    put("pointVersion", v);
    commit();
}
std::int64_t PointUtil::pendingPoint() const { return store().get("pendingPoint").asInt(0); }
void PointUtil::setPendingPoint(std::int64_t v) {
    put("pendingPoint", v);
    commit();
}

// A missing list and a value of the wrong type are both replaced by a stored empty list, but only
// the second is logged. A read can therefore write and flush, so do not call this between put()
// calls that must reach the disk together.
rt::Value PointUtil::storedList(const char* key) const {
    const rt::Value& v = store().get(key);
    if (v.isArray()) return v;
    if (!v.isUndefined()) note("storeError", {{"text", std::string(key) + " is not a list: " + v.describe()}});
    put(key, rt::Value::newArray());
    commit();
    return rt::Value::newArray();
}

rt::Value PointUtil::menuList() const { return storedList("menuList"); }
void PointUtil::setMenuList(const rt::Value& v) {
    put("menuList", v);
    commit();
}

std::optional<double> PointUtil::menuListUpdated() const {
    const rt::Value& v = store().get("menuListUpdated");
    // No usable time gives no value, which cacheFresh() treats as stale.
    if (!v.isNumeric()) return std::nullopt;
    return v.asNumber();
}
void PointUtil::setMenuListUpdated(double dateMs) {
    // The cast drops the fraction of a millisecond, so the stored time is not ahead of the moment
    // it was taken from and passes the upper bound in cacheFresh().
    put("menuListUpdated", static_cast<std::int64_t>(dateMs));
    commit();
}

rt::Value PointUtil::pendingLogs() const {
    rt::Value logs = storedList("pendingLogs");
    // A damaged entry would make the service refuse every batch it is in.
    rt::Value kept = rt::Value::newArray();
    // The filtered list is written back only when an entry was dropped, so an intact list costs no
    // flush here.
    for (const rt::Value& log : logs.array()) {
        if (wellFormedLog(log)) kept.push(log);
        else note("storeError", {{"text", "dropped a damaged consume log: " + log.describe()}});
    }
    if (kept.size() != logs.size()) {
        put("pendingLogs", kept);
        commit();
    }
    return kept;
}
void PointUtil::setPendingLogs(const rt::Value& v) {
    put("pendingLogs", v);
    commit();
}

rt::Value PointUtil::acceptedLogs() const { return storedList("acceptedLogs"); }

std::string PointUtil::storedUid() const { return store().get("uid").asText(); }

// A store without an id counts as owned. The answer turns false when another client adopts the
// same store under a different id while this one still has replies to come.
bool PointUtil::ownsStore() const {
    const std::string stored = storedUid();
    return stored.empty() || stored == uid;
}

// Set keepAcceptedLogs before this call, since it decides below whether the accepted logs survive.
void PointUtil::adoptUid() {
    const std::string stored = storedUid();
    rt::Value accepted = acceptedLogs();
    if (!stored.empty() && stored != uid) {
        // The service holds the accepted logs under the old id only: they are sent again,
        // ahead of the logs not yet sent, and counted under the new id.
        rt::Value pending = pendingLogs();
        rt::Value carried = rt::Value::newArray();
        // An accepted log that is also pending is skipped here, so it goes up once. With accepted
        // A, B and pending B, C the new queue is A, B, C and count is 1.
        for (const rt::Value& log : accepted.array())
            if (wellFormedLog(log) &&
                std::find(pending.array().begin(), pending.array().end(), log) == pending.array().end())
                carried.push(log);
        const std::int64_t count = carried.size();
        for (const rt::Value& log : pending.array()) carried.push(log);
        put("pendingLogs", carried);
        // Versions of the new id would be refused while they were below the old id's number. The
        // balance itself stays until a reply for the new id replaces it.
        put("pointVersion", std::int64_t{0});
        note("carryOver", {{"from", stored},
                           {"to", uid},
                           {"logs", count},
                           {"pending", std::int64_t(carried.size())},
                           {"point", point()}});
        accepted = rt::Value::newArray();
    }
    // This part runs for an unchanged id too. The queue, version, id and accepted logs share the
    // flush below, so a crash cannot store the new id without the logs carried over to it.
    put("uid", uid);
    put("acceptedLogs", keepAcceptedLogs ? accepted : rt::Value::newArray());
    commit();
}

// --- menu ---

const rt::Value* PointUtil::findItem(const rt::Value& menu, const std::string& menuId) {
    // The result points into the caller's menu and is valid only as long as that list lives
    // unchanged.
    if (!menu.isArray()) return nullptr;
    for (const rt::Value& item : menu.array())
        if (item.isRecord() && item["menu_id"].isText() && item["menu_id"].asText() == menuId) return &item;
    return nullptr;
}

bool PointUtil::cacheFresh() const {
    std::optional<double> updated = menuListUpdated();
    if (!updated) return false;
    // Both bounds are inclusive: a menu fetched exactly 600000 ms ago is still fresh, one fetched
    // 600001 ms ago is not.
    double now = dateNow();
    // A time ahead of now means the clock was set back: the age is unknown, so refetch.
    return *updated >= now - cacheLifetime * 1000 && *updated <= now;
}

rt::Value PointUtil::answerMenu(const rt::Value& stored) const {
    // A missing or empty menu gives the fallback, and a fallback that is no list gives an empty
    // list, so callers get a list in every case.
    if (stored.isArray() && stored.size() > 0) return stored;
    return fallbackMenu.isArray() ? fallbackMenu : rt::Value::newArray();
}

PointUtil::MenuResult PointUtil::fromStore() const {
    return MenuResult{answerMenu(menuList()), point(), pointVersion(), true};
}

bool PointUtil::deviceAhead() const { return uploading_ > 0 || pendingLogs().size() > 0; }

// With offlineMode on, the error event is not raised from here, because menuReplied() then answers
// a failure from the store without an error.
void PointUtil::getMenuList(bool refresh) {
    getMenuListWithCallback(refresh, [this](const MenuResult& r, const std::optional<std::string>& error) {
        if (error) {
            PointErrorEvent e(PointErrorEvent::GET_MENU_LIST_ERROR, *error);
            dispatchEvent(e);
            return;
        }
        PointEvent e(PointEvent::GET_MENU_LIST_COMPLETE);
        e.menu = r.menu;
        e.point = r.point;
        e.fromCache = r.fromCache;
        dispatchEvent(e);
    });
}

void PointUtil::getMenuListWithCallback(bool refresh, MenuCallback callback) {
    // Without a refresh a stale cache still goes to the network, so a charge may have to wait for
    // the reply.
    if (!refresh && cacheFresh()) {
        if (callback) callback(fromStore(), std::nullopt);
        return;
    }
    const std::string path = MENUS_PATH + rt::url::query({{"uid", uid}, {"lang", rt::device::profile().language}});
    // The menu and log requests share api_, so the address and headers are set again before each
    // call.
    api_.apiUrlPrefix = apiUrl;
    const std::string key = device_key::forUid(uid);
    api_.headers = device_key::headers(uid);
    // The id and key are copied as they were when sent. If uid changes before the reply, a device
    // key in it is still filed under the id that asked.
    api_.callApi(path, std::nullopt,
                 [this, callback, sentUid = uid, key](const rt::Value& reply, const std::optional<std::string>& error) {
                     if (!error) device_key::take(sentUid, key, reply["response"]["deviceKey"]);
                     menuReplied(reply, error, callback);
                 });
}

void PointUtil::menuReplied(const rt::Value& reply, const std::optional<std::string>& error,
                            const MenuCallback& callback) {
    // A reply of the wrong shape is handled like a failed request: nothing from it reaches the
    // store, and the old menu time stays, so a stale cache is fetched again on the next call.
    std::optional<std::string> bad = error;
    const rt::Value& response = reply["response"];
    if (!bad) {
        if (!response.isRecord()) bad = "response is null";
        else if (!response["menus"].isArray()) bad = "response.menus is null or wrong value";
        else if (!response["point"].isNumeric()) bad = "response.point is null or wrong value";
    }
    if (bad) {
        note("menuError", {{"text", *bad}, {"offlineMode", offlineMode}});
        if (!callback) return;
        if (offlineMode) callback(fromStore(), std::nullopt);
        else callback(MenuResult{}, bad);
        return;
    }

    const std::int64_t servicePoint = response["point"].asInt();
    // A reply without a version counts as version 0, which is not greater than a stored version of
    // 0 or more, so its balance is not applied.
    const std::int64_t serviceVersion = response["pointVersion"].isNumeric() ? response["pointVersion"].asInt() : 0;
    bool applied = false;
    // A balance of an id the wallet has moved on from is not this store's.
    if (ownsStore() && !deviceAhead() && serviceVersion > pointVersion()) {
        put("serverPoint", servicePoint);
        put("pointVersion", serviceVersion);
        applied = true;
    }
    // The menu is stored even when the balance was refused. An empty list is stored as it came;
    // only the answer to the callback uses the fallback.
    put("menuList", response["menus"]);
    put("menuListUpdated", static_cast<std::int64_t>(dateNow()));
    commit();
    note("menu", {{"point", point()},
                  {"pointVersion", pointVersion()},
                  {"servicePoint", servicePoint},
                  {"serviceVersion", serviceVersion},
                  {"applied", applied}});
    if (callback) callback(MenuResult{answerMenu(response["menus"]), point(), pointVersion(), false}, std::nullopt);
}

bool PointUtil::updateServerPoint(std::int64_t point, std::int64_t version) {
    // With version 7 stored, 7 is refused and 8 is applied. Only the version is tested here, so
    // the caller has to consider logs not yet sent.
    if (version <= pointVersion()) return false;
    put("serverPoint", point);
    put("pointVersion", version);
    commit();
    return true;
}

// --- charges ---

void PointUtil::applyAmount(std::int64_t addPoint) {
    // A charge comes off serverPoint first and the shortfall off pendingPoint. With server 3,
    // pending 4 and a charge of -5, pending becomes 4 + 3 - 5 = 2 and server 0, so the sum goes
    // from 7 to 2. The caller checks that the sum stays at 0 or above, and commits.
    const std::int64_t server = serverPoint();
    if (server + addPoint < 0) {
        put("pendingPoint", pendingPoint() + server + addPoint);
        put("serverPoint", std::int64_t{0});
    } else {
        put("serverPoint", server + addPoint);
    }
}

double PointUtil::nextLogDate() const {
    // Strictly after every earlier log: the service tells logs apart by date and menu id.
    double date = std::max(dateNow(), lastLogDate_ + 1);
    // lastLogDate_ covers logs of this run that have already left the queue; the last pending log
    // covers earlier runs and a clock set back. At 1000 with a last pending date of 1500 the
    // result is 1501.
    rt::Value logs = pendingLogs();
    if (logs.size() > 0) date = std::max(date, logs.array().back()["date"].asNumber() + 1);
    lastLogDate_ = date;
    return date;
}

void PointUtil::chargePoint(const std::string& menuId, const std::optional<std::string>& resourceId) {
    rt::Value resource = resourceId ? rt::Value(*resourceId) : rt::Value::null();
    // This record, with its own key names, is only for the events; the queued log is built
    // separately below.
    rt::Value log(rt::Record{{"menuId", menuId}, {"resourceId", resource}});
    getMenuListWithCallback(
        false, [this, menuId, resource, log](const MenuResult& r, const std::optional<std::string>& error) {
            auto refuse = [&](const std::string& text, int code) {
                note("chargeError", {{"menu_id", menuId}, {"code", code}, {"text", text}});
                PointErrorEvent e(PointErrorEvent::CHARGE_POINT_ERROR, text, code);
                e.log = log;
                dispatchEvent(e);
            };
            if (error) return refuse(*error, PointErrorEvent::CODE_MENU_FAILED);
            const rt::Value* item = findItem(r.menu, menuId);
            if (!item) return refuse("menuId(" + menuId + ") was not found.", PointErrorEvent::CODE_MENU_NOT_FOUND);
            // A negative add_point spends and a positive one earns. The balance is read now rather
            // than when the charge was asked for, since a menu fetch may lie between. With 5
            // points, -5 passes and -6 is refused.
            const std::int64_t add = (*item)["add_point"].asInt(0);
            if (point() + add < 0) return refuse("point was not enough.", PointErrorEvent::CODE_NOT_ENOUGH);

            // The amount and its log go out in one flush: a crash keeps both or neither.
            rt::Value logs = pendingLogs();
            logs.push(rt::Record{
                {"date", static_cast<std::int64_t>(nextLogDate())}, {"menu_id", menuId}, {"resource_id", resource}});
            applyAmount(add);
            put("pendingLogs", logs);
            commit();
            note("charge",
                 {{"menu_id", menuId}, {"add_point", add}, {"point", point()}, {"pending", std::int64_t(logs.size())}});

            // The event goes out after the commit, so a listener that reads the balance sees the
            // new one.
            PointEvent e(PointEvent::CHARGE_POINT_COMPLETE);
            e.point = point();
            e.log = log;
            dispatchEvent(e);
        });
}

// --- upload ---

void PointUtil::sendConsumeLogs() {
    // A second batch would contain the same logs again, since they stay in the queue until the
    // reply.
    if (uploading_ > 0) return;
    rt::Value batch = pendingLogs();
    if (batch.size() == 0) return;
    // Set before the request starts; until the reply clears it, deviceAhead() keeps menu replies
    // from replacing the balance.
    uploading_ = batch.size();
    note("upload", {{"logs", std::int64_t(batch.size())}});
    api_.apiUrlPrefix = apiUrl;
    const std::string key = device_key::forUid(uid);
    api_.headers = device_key::headers(uid);
    api_.callApi(LOGS_PATH, rt::Value(rt::Record{{"uid", uid}, {"logs", batch}}),
                 [this, batch, sentUid = uid, key](const rt::Value& reply, const std::optional<std::string>& error) {
                     if (!error) device_key::take(sentUid, key, reply["response"]["deviceKey"]);
                     uploadReplied(batch, reply, error);
                 });
}

void PointUtil::uploadReplied(const rt::Value& batch, const rt::Value& reply, const std::optional<std::string>& error) {
    // Cleared ahead of every return below; left set, it would block all later uploads. After a
    // failure the next timer tick or network change tries again.
    uploading_ = 0;
    const rt::Value& response = reply["response"];
    if (error || !response.isRecord()) {
        // The batch never left the front of the list, ahead of the logs added meanwhile.
        note("uploadError", {{"logs", std::int64_t(batch.size())}, {"text", error ? *error : "response is null"}});
        return;
    }
    if (!ownsStore()) {
        // Accepted under an id the wallet has moved on from: the logs stay pending and go to
        // the new id, which has not counted them.
        note("uploadedForOldUid", {{"logs", std::int64_t(batch.size())}, {"uid", uid}});
        return;
    }
    rt::Value logs = pendingLogs();
    rt::Array& list = logs.array();
    // Sent logs are removed by value instead of emptying the list, because charges may have been
    // added during the upload. Batch A, B and queue A, B, C leave C.
    for (const rt::Value& sent : batch.array()) {
        auto it = std::find(list.begin(), list.end(), sent);
        if (it != list.end()) list.erase(it);
    }
    put("pendingLogs", logs);
    if (keepAcceptedLogs) {
        rt::Value accepted = acceptedLogs();
        for (const rt::Value& sent : batch.array()) accepted.push(sent);
        put("acceptedLogs", accepted);
    }
    bool applied = false;
    // The service's balance does not include a log still queued, so taking it now would lose that
    // charge locally. list refers to the array inside logs and already shows the removals.
    if (list.empty() && response["point"].isNumeric()) {
        const std::int64_t version = response["pointVersion"].isNumeric() ? response["pointVersion"].asInt() : 0;
        if (version > pointVersion()) {
            put("serverPoint", response["point"].asInt());
            put("pointVersion", version);
            applied = true;
        }
    }
    // The shortened queue, the accepted logs and the new balance go out together, so a crash
    // cannot drop the sent logs without also keeping the balance that counts them.
    commit();
    note("uploaded", {{"logs", std::int64_t(batch.size())},
                      {"servicePoint", response["point"]},
                      {"serviceVersion", response["pointVersion"]},
                      {"applied", applied},
                      {"point", point()},
                      {"pending", std::int64_t(list.size())}});
}

void PointUtil::onNetworkChange() {
    // Losing the network needs no action. When it is back, the menu is fetched only if stale,
    // while the logs go up without waiting for the timer.
    if (!rt::NetworkInfo::instance().anyActive()) return;
    getMenuListWithCallback(false, nullptr);
    sendConsumeLogs();
}
