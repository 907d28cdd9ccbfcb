// Client of the point service: the balance, the menu and the consume logs mirrored in the
// local store "PointUtil", the menu refresh and log upload timers, and the reaction to
// network changes.
//
// Every change is applied locally at once and queued as a consume log; the logs go up in
// one batch and stay in the store until the service has accepted them, so a process that
// dies mid-upload sends them again (the service skips a log it already has). The
// service's balance replaces the local one (newer version only) when the device holds no
// change the service may not have seen: no log pending and no upload in flight.
//
// The store also names the user id its balance and logs belong to. While that id may still
// be replaced by the profile service, the logs the service accepted under it are kept; when
// a client starts for another id, they go back to the front of the pending logs, so that
// everything earned under the old id is counted under the new one (the service counts a
// log once per user id), and the version starts again from 0 in the new id's sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "coins/ApiClient.h"
#include "runtime/Events.h"
#include "runtime/Store.h"
#include "runtime/Timer.h"
#include "runtime/Value.h"

class PointUtil : public rt::EventDispatcher {
public:
    static constexpr const char* SO_NAME = "PointUtil";
    static constexpr const char* MENUS_PATH = "/point/getConsumeMenus?";
    static constexpr const char* LOGS_PATH = "/point/addConsumeLog";

    struct MenuResult {
        rt::Value menu;  // list of menu items
        std::int64_t point = 0;
        std::int64_t pointVersion = 0;
        bool fromCache = false;
    };
    using MenuCallback = std::function<void(const MenuResult&, const std::optional<std::string>& error)>;

    // Starts the two repeating timers and listens for network changes.
    PointUtil();
    ~PointUtil() override;

    std::string apiUrl;  // base address of the service
    std::string uid;
    bool offlineMode = false;
    const double cacheLifetime = 600;           // seconds
    const double consumeLogTimerDelay = 60000;  // milliseconds
    // Answered in place of a menu list that would be empty (never stored).
    rt::Value fallbackMenu = rt::Value::newArray();
    // The user id may still change: logs the service accepts are kept for a carry-over.
    bool keepAcceptedLogs = false;

    // Makes `uid` the owner of the stored balance and logs; when the store belonged to
    // another id, carries what was earned under it over. Call once `uid` is set.
    void adoptUid();

    // The menu by GET_MENU_LIST_COMPLETE (PointEvent) or GET_MENU_LIST_ERROR (PointErrorEvent).
    void getMenuList(bool refresh);
    // The same by callback; a fresh cache answers before this returns. `callback` may be empty.
    void getMenuListWithCallback(bool refresh, MenuCallback callback);
    // Applies one menu item: CHARGE_POINT_COMPLETE or CHARGE_POINT_ERROR (codes 1 to 3).
    void chargePoint(const std::string& menuId, const std::optional<std::string>& resourceId = std::nullopt);
    // Uploads every pending log in one batch; nothing while a batch is in flight.
    void sendConsumeLogs();
    // The version rule: a newer version replaces serverPoint and pointVersion. True when applied.
    bool updateServerPoint(std::int64_t point, std::int64_t version);

    // serverPoint + pendingPoint.
    std::int64_t point() const;

    // The store keys; each writer flushes at once.
    std::int64_t serverPoint() const;
    void setServerPoint(std::int64_t v);
    std::int64_t pointVersion() const;
    void setPointVersion(std::int64_t v);
    std::int64_t pendingPoint() const;
    void setPendingPoint(std::int64_t v);
    rt::Value menuList() const;  // an empty list is created and stored on first read
    void setMenuList(const rt::Value& v);
    std::optional<double> menuListUpdated() const;
    void setMenuListUpdated(double dateMs);
    // Oldest first; a batch in flight stays at the front until the service accepts it.
    rt::Value pendingLogs() const;  // an empty list is created and stored on first read
    void setPendingLogs(const rt::Value& v);

    // Logs the service accepted under the stored user id, kept while that id may change.
    rt::Value acceptedLogs() const;  // an empty list is created and stored on first read
    // The user id the store belongs to; empty before the first adoptUid().
    std::string storedUid() const;

    // Logs of the batch in flight (at the front of pendingLogs), 0 when none is.
    std::size_t uploadInFlight() const { return uploading_; }
    // Stops the timers and the network reaction; requests in flight still end normally.
    void stop();
    // A request is in flight.
    bool busy() const { return api_.inFlight() > 0; }

    // Milliseconds since 1970-01-01 UTC: the system clock when first asked, moved on with
    // the loop's clock (so headless runs keep their virtual time).
    static double dateNow();
    // Replaces the clock (tests); an empty function restores the default.
    static void setDateClock(std::function<double()> clock);

    // The first item of `menu` with that menu_id, or null.
    static const rt::Value* findItem(const rt::Value& menu, const std::string& menuId);

private:
    static rt::Store& store();
    static void put(const std::string& key, rt::Value v);  // in memory; commit() writes out
    static void commit();
    rt::Value storedList(const char* key) const;
    bool cacheFresh() const;
    MenuResult fromStore() const;
    rt::Value answerMenu(const rt::Value& stored) const;
    bool deviceAhead() const;  // a log pending or a batch in flight
    bool ownsStore() const;    // the store still belongs to this client's user id
    void menuReplied(const rt::Value& reply, const std::optional<std::string>& error, const MenuCallback& callback);
    void applyAmount(std::int64_t addPoint);
    void uploadReplied(const rt::Value& batch, const rt::Value& reply, const std::optional<std::string>& error);
    void onNetworkChange();
    double nextLogDate() const;

    std::size_t uploading_ = 0;
    mutable double lastLogDate_ = 0;
    rt::Timer refreshTimer_;
    rt::Timer uploadTimer_;
    ApiClient api_;
    rt::ListenerId networkListener_ = 0;
    rt::Lifetime lifetime_;
};
