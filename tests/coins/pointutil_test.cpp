// The point client against the maker-services program: menu and balance, the version rule,
// charges and their refusals, the consume-log upload with its failures, timers and network
// changes; and the reply checks and request forms over the scripted transport.
#include "coins/PointUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "coins/ApiClient.h"
#include "coins/PointErrorEvent.h"
#include "coins/PointEvent.h"
#include "runtime/HttpFake.h"
#include "runtime/Json.h"
#include "runtime/Loop.h"
#include "runtime/Singletons.h"
#include "tests/coins/PointService.h"

using coins_test::PointServiceTest;
using coins_test::run;
using coins_test::settle;
using rt::Value;

namespace {

// What a client reported.
struct Reports {
    // Events are kept as copies in the order reported, so a test can look at them after the
    // dispatch is over.
    std::vector<PointEvent> menus, charges;
    std::vector<PointErrorEvent> menuErrors, chargeErrors;

    // The listeners hold this object's address, so it must stay in place while the client can
    // still report. Tests attach after fetched(), which keeps the first menu fetch out of the
    // lists.
    void attach(PointUtil& c) {
        c.addEventListener(PointEvent::GET_MENU_LIST_COMPLETE,
                           [this](rt::Event& e) { menus.push_back(*e.as<PointEvent>()); });
        c.addEventListener(PointEvent::CHARGE_POINT_COMPLETE,
                           [this](rt::Event& e) { charges.push_back(*e.as<PointEvent>()); });
        c.addEventListener(PointErrorEvent::GET_MENU_LIST_ERROR,
                           [this](rt::Event& e) { menuErrors.push_back(*e.as<PointErrorEvent>()); });
        c.addEventListener(PointErrorEvent::CHARGE_POINT_ERROR,
                           [this](rt::Event& e) { chargeErrors.push_back(*e.as<PointErrorEvent>()); });
    }
};

// Keeps the queue's order, so a comparison with a list of ids also checks that no log has changed
// its place.
std::vector<std::string> menuIds(const Value& logs) {
    std::vector<std::string> out;
    for (const Value& l : logs.array()) out.push_back(l["menu_id"].asText());
    return out;
}

// Takes the expected error text from the parser itself, so the tests do not depend on its wording.
// Text that parses gives an empty string.
std::string decoderMessage(const std::string& text) {
    try {
        rt::json::parse(text);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

class PointUtilTest : public PointServiceTest {
protected:
    // A client that has fetched its first menu: 30 coins (the service's grant), version 1.
    // The store starts empty, as on a new device.
    std::unique_ptr<PointUtil> fetched(const std::string& uid, bool offlineMode = true) {
        // Some tests call this several times, and the clients share one store. Without the
        // clearing, a new client would start with the menu, balance and logs of the one before.
        rt::Store& s = rt::Store::open(PointUtil::SO_NAME);
        s.clear();
        s.flush();
        auto c = client(uid, offlineMode);
        c->getMenuList(true);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(settle());
        EXPECT_EQ(c->point(), 30);
        EXPECT_EQ(c->pointVersion(), 1);
        return c;
    }
};

TEST_F(PointUtilTest, ApiClientPassesTheEnvelopeOrOneErrorText) {
    struct Case {
        const char* name;
        rt::Record fault;  // on the menu path, when set
        std::string prefix;
        std::string path;
        std::function<void(const Value&, const std::optional<std::string>&)> check;
    };
    const std::string api = coins_test::apiUrl();
    const std::string menus = "/point/getConsumeMenus?uid=api1&lang=en";
    std::vector<Case> cases = {
        {"success",
         {},
         api,
         menus,
         [](const Value& r, const std::optional<std::string>& e) {
             EXPECT_FALSE(e);
             EXPECT_EQ(r["meta"]["status"].asInt(), 200);
             EXPECT_EQ(r["response"]["point"].asInt(), 30);
         }},
        {"refused connection",
         {},
         "http://127.0.0.1:" + std::to_string(coins_test::closedPort()),
         menus,
         [](const Value& r, const std::optional<std::string>& e) {
             // A connection failure gives no reply value at all, only the fixed text load_error.
             EXPECT_TRUE(r.isUndefined());
             EXPECT_EQ(e, "load_error");
         }},
        {"status 500",
         {{"mode", "status"}, {"status", 500}},
         api,
         menus,
         [](const Value&, const std::optional<std::string>& e) { EXPECT_EQ(e, "injected fault"); }},
        {"dropped connection",
         {{"mode", "drop"}},
         api,
         menus,
         [](const Value&, const std::optional<std::string>& e) { EXPECT_EQ(e, "load_error"); }},
        {"garbled body",
         {{"mode", "garbled"}},
         api,
         menus,
         [](const Value& r, const std::optional<std::string>& e) {
             EXPECT_TRUE(r.isUndefined());
             ASSERT_TRUE(e);
             EXPECT_FALSE(e->empty());
             // The text comes from the decoder and its wording is not fixed here. It only has to
             // differ from the transport's error and from the one for a reply without meta.
             EXPECT_NE(*e, "load_error");
             EXPECT_NE(*e, "Unknown error");
         }},
        {"no meta",
         {},
         api,
         "/boot?bundleId=x&version=1",
         [](const Value&, const std::optional<std::string>& e) { EXPECT_EQ(e, "Unknown error"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fault set without a count would otherwise stay on for the next case.
        service_.clearFaults();
        if (!c.fault.empty()) {
            // The case is const, so the path is added to a copy.
            rt::Record f = c.fault;
            f.set("path", "/point/getConsumeMenus");
            service_.fault(f);
        }
        ApiClient client(c.prefix);
        int calls = 0;
        client.callApi(c.path, std::nullopt, [&](const Value& r, const std::optional<std::string>& e) {
            ++calls;
            c.check(r, e);
        });
        // The callback must come from the loop and not from within callApi, so a caller can finish
        // its own work before the answer arrives.
        EXPECT_EQ(calls, 0) << "answered inside callApi";
        ASSERT_TRUE(settle());
        // 40 more seconds on the virtual clock would reveal a second answer, for instance from a
        // timeout that was left running after the reply.
        run(40000);
        EXPECT_EQ(calls, 1);
    }
}

TEST_F(PointUtilTest, ApiClientPostsDataAsJson) {
    ApiClient client(coins_test::apiUrl());
    Value body(rt::Record{
        {"uid", "poster"},
        {"logs",
         Value(rt::Array{Value(rt::Record{{"date", 1}, {"menu_id", "get_star1"}, {"resource_id", nullptr}})})}});
    // Starts with a value, so the check below also fails when the callback is never called.
    std::optional<std::string> error = "not called";
    Value reply;
    client.callApi(PointUtil::LOGS_PATH, body, [&](const Value& r, const std::optional<std::string>& e) {
        reply = r;
        error = e;
    });
    ASSERT_TRUE(settle());
    EXPECT_FALSE(error);
    // The new player's grant of 30 and one star make 31.
    EXPECT_EQ(reply["response"]["point"].asInt(), 31);
    Value seen = service_.requests(PointUtil::LOGS_PATH);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["method"].asText(), "POST");
    // The body must arrive unchanged, including the null resource_id, which must not be dropped.
    EXPECT_EQ(seen[0]["body"], body);
}

TEST_F(PointUtilTest, MenuFetchStoresMenuAndBalanceAndServesTheCacheFor600Seconds) {
    auto c = client("fresh-user");
    Reports r;
    r.attach(*c);
    // The cache is allowed here, but the store holds no menu yet, so the request goes out all the
    // same.
    c->getMenuList(false);
    ASSERT_TRUE(settle());
    ASSERT_EQ(r.menus.size(), 1u);
    EXPECT_FALSE(r.menus[0].fromCache);
    EXPECT_EQ(r.menus[0].point, 30);
    EXPECT_EQ(r.menus[0].menu.size(), 6u);
    EXPECT_EQ(c->menuList(), r.menus[0].menu);
    EXPECT_EQ(c->serverPoint(), 30);
    EXPECT_EQ(c->pointVersion(), 1);
    EXPECT_EQ(c->menuListUpdated(), PointUtil::dateNow());

    struct Age {
        double ms;
        bool cached;
    };
    // The limit is inclusive: 600000 ms still counts as fresh, 600001 does not. An age of -1000 is
    // a stamp in the future, as after the clock was set back, and it leads to a fetch instead of a
    // menu that stays fresh for too long.
    for (Age a : {Age{0, true}, Age{600000, true}, Age{600001, false}, Age{-1000, false}}) {
        SCOPED_TRACE(a.ms);
        c->setMenuListUpdated(PointUtil::dateNow() - a.ms);
        const std::size_t before = service_.requests("/point/getConsumeMenus").size();
        // Stays empty until the callback runs, which tells a missing answer apart from an answer
        // with false.
        std::optional<bool> fromCache;
        c->getMenuListWithCallback(false, [&](const PointUtil::MenuResult& m, const std::optional<std::string>& e) {
            EXPECT_FALSE(e);
            fromCache = m.fromCache;
        });
        // Checked before settle(): a cached answer arrives inside the call, a fetched one only
        // after the loop has run.
        EXPECT_EQ(fromCache.has_value(), a.cached) << "a cached answer comes at once";
        ASSERT_TRUE(settle());
        EXPECT_EQ(fromCache, a.cached);
        // Shows that the cached cases send nothing and the others send exactly one request.
        EXPECT_EQ(service_.requests("/point/getConsumeMenus").size(), before + (a.cached ? 0 : 1));
    }
}

TEST_F(PointUtilTest, MenuReplyWithEqualVersionKeepsTheBalance) {
    auto c = fetched("equal-version");
    // 99 differs from the service's 30 while both sides are at version 1. The reply's version is
    // not newer, so its balance must not replace the device's.
    c->setServerPoint(99);
    Reports r;
    r.attach(*c);
    c->getMenuList(true);
    ASSERT_TRUE(settle());
    ASSERT_EQ(r.menus.size(), 1u);
    // The menu did come from the service; only the balance was kept.
    EXPECT_FALSE(r.menus[0].fromCache);
    EXPECT_EQ(r.menus[0].point, 99);
    EXPECT_EQ(c->point(), 99);
    // Confirms that the service really answers 30, so the 99 above cannot have come from it.
    EXPECT_EQ(service_.get("/point/getConsumeMenus?uid=equal-version")["response"]["point"].asInt(), 30);
}

TEST_F(PointUtilTest, OfflineHintFromATwentyMinuteOldMenuIsUploadedWhenTheNetworkReturns) {
    auto c = fetched("offline-hint");
    Reports r;
    r.attach(*c);
    offline();
    // 20 minutes are beyond the 600 seconds a menu stays fresh. The charge therefore tries a
    // fetch, which fails offline, and then falls back on the stored menu.
    run(20 * 60 * 1000);
    c->chargePoint("use_hint");
    ASSERT_TRUE(settle());
    ASSERT_EQ(r.charges.size(), 1u);
    // The stored menu still prices the hint at 30, so 30 - 30 = 0.
    EXPECT_EQ(r.charges[0].point, 0);
    EXPECT_EQ(r.charges[0].log, Value(rt::Record{{"menuId", "use_hint"}, {"resourceId", nullptr}}));
    EXPECT_EQ(c->point(), 0);
    EXPECT_EQ(menuIds(c->pendingLogs()), std::vector<std::string>{"use_hint"});

    // The service now charges 20 for a hint, so its balance differs from the device's.
    Value menus = service_.get("/_admin/content")["response"]["point"]["menus"];
    for (Value& m : menus.array())
        if (m["menu_id"].asText() == "use_hint") m["add_point"] = -20;
    service_.patchContent(Value(rt::Record{{"point", Value(rt::Record{{"menus", menus}})}}));

    online();
    ASSERT_TRUE(settle());
    Value ledger = service_.ledger("offline-hint");
    EXPECT_EQ(ledger["count"].asInt(), 1);
    // The service applies its own price to the log: 30 - 20 = 10. The log carries only the item's
    // id, not an amount.
    EXPECT_EQ(ledger["point"].asInt(), 10);
    EXPECT_EQ(c->pendingLogs().size(), 0u);
    // Nothing is pending any more and the reply's version is newer, so the device gives up its 0
    // for the service's 10.
    EXPECT_EQ(c->point(), 10);
    EXPECT_EQ(c->pointVersion(), ledger["pointVersion"].asInt());
}

TEST_F(PointUtilTest, FailedUploadOfThreeWithOneAddedMeanwhileKeepsFourInOrder) {
    auto c = fetched("failed-upload");
    for (int i = 0; i < 3; ++i) c->chargePoint("get_star1");
    // The failure comes after 300 ms, which leaves room to charge during the upload, and only
    // once, so that the later retry succeeds.
    service_.fault({{"path", PointUtil::LOGS_PATH}, {"mode", "status"}, {"status", 500}, {"ms", 300}, {"count", 1}});
    c->sendConsumeLogs();
    // The batch is fixed at the three logs that were pending when it was sent.
    ASSERT_EQ(c->uploadInFlight(), 3u);
    c->chargePoint("get_star2");
    c->sendConsumeLogs();  // one batch at a time
    ASSERT_TRUE(settle());

    Value logs = c->pendingLogs();
    EXPECT_EQ(menuIds(logs), (std::vector<std::string>{"get_star1", "get_star1", "get_star1", "get_star2"}));
    // The charges were made one after another without running the loop, yet each date is greater
    // than the one before. The service needs this to tell equal items apart.
    for (std::size_t i = 1; i < logs.size(); ++i) EXPECT_LT(logs[i - 1]["date"].asNumber(), logs[i]["date"].asNumber());
    // 30 + 3 * 1 + 2 = 35; a failed upload does not touch the balance.
    EXPECT_EQ(c->point(), 35);
    // The second sendConsumeLogs() call sent nothing, as a batch was already on its way.
    EXPECT_EQ(service_.requests(PointUtil::LOGS_PATH).size(), 1u);

    c->sendConsumeLogs();
    ASSERT_TRUE(settle());
    Value ledger = service_.ledger("failed-upload");
    // With equal dates the three get_star1 logs would look like one log sent again, and the count
    // would fall short of 4.
    EXPECT_EQ(ledger["count"].asInt(), 4) << "logs of one moment are told apart";
    EXPECT_EQ(ledger["point"].asInt(), 35);
    EXPECT_EQ(c->point(), 35);
    EXPECT_EQ(c->pendingLogs().size(), 0u);
}

TEST_F(PointUtilTest, RefusedChargesChangeNothing) {
    struct Case {
        const char* name;
        std::string menuId;
        bool offlineMode;
        std::function<void(PointUtil&)> arrange;
        int code;
        std::string text;
        std::int64_t point;
    };
    std::vector<Case> cases = {
        {"-50 with 49", "unlock_stage", true, [](PointUtil& c) { c.setServerPoint(49); }, 3, "point was not enough.",
         49},
        {"unknown item", "buy_gold", true, [](PointUtil&) {}, 2, "menuId(buy_gold) was not found.", 30},
        {"menu failed, offline mode off", "get_star1", false,
         [this](PointUtil& c) {
             // The stamp of 0 makes the stored menu too old and the lost network makes the fetch
             // fail. With the offline mode off the stored menu is then not used, so the charge
             // ends with the fetch's error.
             c.setMenuListUpdated(0);
             offline();
         },
         1, "load_error", 30},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The last case leaves the network off, so it is switched on before a client fetches.
        online();
        // A new id for each case gives it its own grant of 30 on the service.
        auto c = fetched("refused-" + std::to_string(n++), k.offlineMode);
        Reports r;
        r.attach(*c);
        k.arrange(*c);
        c->chargePoint(k.menuId);
        ASSERT_TRUE(settle());
        EXPECT_TRUE(r.charges.empty());
        // One error and no completion: a refused charge reports exactly once.
        ASSERT_EQ(r.chargeErrors.size(), 1u);
        EXPECT_EQ(r.chargeErrors[0].code, k.code);
        EXPECT_EQ(r.chargeErrors[0].text, k.text);
        // The error names the charge it belongs to in the same form as a successful one.
        EXPECT_EQ(r.chargeErrors[0].log, Value(rt::Record{{"menuId", k.menuId}, {"resourceId", nullptr}}));
        EXPECT_EQ(c->point(), k.point);
        EXPECT_EQ(c->pendingLogs().size(), 0u);
    }
}

TEST_F(PointUtilTest, BadMenuRepliesAreAnsweredFromTheStoreInOfflineMode) {
    struct Case {
        const char* name;
        rt::Record fault;
        std::optional<std::string> text;  // the error with the offline mode off; none: any text
    };
    std::vector<Case> cases = {
        {"status 500", {{"mode", "status"}, {"status", 500}}, "injected fault"},
        {"garbled", {{"mode", "garbled"}}, std::nullopt},
        {"truncated", {{"mode", "truncated"}}, "load_error"},
        {"dropped", {{"mode", "drop"}}, "load_error"},
    };
    int n = 0;
    for (const Case& k : cases) {
        for (bool offlineMode : {true, false}) {
            SCOPED_TRACE(std::string(k.name) + (offlineMode ? " offline mode" : ""));
            service_.clearFaults();
            auto c = fetched("bad-reply-" + std::to_string(n++), offlineMode);
            // 42 is neither the grant of 30 nor 0, so it shows that the balance in the answer came
            // from the store.
            c->setServerPoint(42);
            rt::Record f = k.fault;
            f.set("path", "/point/getConsumeMenus");
            service_.fault(f);
            Reports r;
            r.attach(*c);
            // The forced fetch passes over the fresh cache; otherwise the fault would never be
            // met.
            c->getMenuList(true);
            ASSERT_TRUE(settle());
            if (offlineMode) {
                ASSERT_EQ(r.menus.size(), 1u);
                // In offline mode the failed fetch is reported as a completion with stored data,
                // and only this flag shows it.
                EXPECT_TRUE(r.menus[0].fromCache);
                EXPECT_EQ(r.menus[0].point, 42);
                EXPECT_EQ(r.menus[0].menu, c->menuList());
                EXPECT_EQ(r.menus[0].menu.size(), 6u);
            } else {
                ASSERT_EQ(r.menuErrors.size(), 1u);
                // The garbled reply has no fixed text, so for it only a non-empty message is asked
                // for.
                if (k.text) {
                    EXPECT_EQ(r.menuErrors[0].text, *k.text);
                }
                EXPECT_FALSE(r.menuErrors[0].text.empty());
            }
            // Holds in both modes: a failed fetch leaves the stored balance alone.
            EXPECT_EQ(c->point(), 42);
        }
    }
}

TEST_F(PointUtilTest, LostUploadReplyIsResentAndCountedOnce) {
    auto c = fetched("lost-reply");
    c->chargePoint("get_star3");
    // The service takes the batch, the answer never arrives.
    // (Twice: the transport may retry once on a reused connection.)
    service_.fault({{"path", PointUtil::LOGS_PATH}, {"mode", "drop"}, {"process", true}, {"count", 2}});
    c->sendConsumeLogs();
    ASSERT_TRUE(settle());
    service_.clearFaults();
    // The service already counts 30 + 3 = 33, while the device cannot know this and keeps the log
    // pending.
    EXPECT_EQ(service_.ledger("lost-reply")["point"].asInt(), 33);
    EXPECT_EQ(c->pendingLogs().size(), 1u);

    c->chargePoint("get_star1");
    // The service's newer balance lacks the pending log: the device keeps its own.
    c->getMenuList(true);
    ASSERT_TRUE(settle());
    // 30 + 3 + 1 = 34. Taking the service's 33 here would lose the star that has not been
    // uploaded.
    EXPECT_EQ(c->point(), 34);

    c->sendConsumeLogs();
    ASSERT_TRUE(settle());
    Value ledger = service_.ledger("lost-reply");
    // Both logs are sent, the first for the second time. The service knows it by its date and
    // item, so it counts 2 and not 3.
    EXPECT_EQ(ledger["count"].asInt(), 2);
    EXPECT_EQ(ledger["point"].asInt(), 34);
    EXPECT_EQ(c->point(), 34);
    EXPECT_EQ(c->pointVersion(), ledger["pointVersion"].asInt());
    EXPECT_EQ(c->pendingLogs().size(), 0u);
}

TEST_F(PointUtilTest, AChargeTheServiceCannotCoverDoesNotHoldBackLaterLogs) {
    // The device believes in more coins than the service holds (as after play on another
    // device with the same id): the service refuses the hint, the queue must still move.
    auto c = fetched("overspent");
    // On the device 80 - 50 + 2 = 32. On the service 30 - 50 is refused and 30 + 2 = 32, so the
    // amounts meet again after the upload.
    c->setServerPoint(80);
    c->chargePoint("unlock_stage");
    c->chargePoint("get_star2");
    ASSERT_EQ(c->point(), 32);
    c->sendConsumeLogs();
    ASSERT_TRUE(settle());
    Value ledger = service_.ledger("overspent");
    EXPECT_EQ(ledger["refused"].asInt(), 1);
    EXPECT_EQ(ledger["point"].asInt(), 32);
    // The refused log leaves the queue as well; if it stayed, it would be sent again with each
    // later batch.
    EXPECT_EQ(c->pendingLogs().size(), 0u);
    EXPECT_EQ(c->point(), 32);
    EXPECT_EQ(c->pointVersion(), ledger["pointVersion"].asInt());

    // A further charge shows that the queue still moves after a refusal: 32 + 1 = 33.
    c->chargePoint("get_star1");
    c->sendConsumeLogs();
    ASSERT_TRUE(settle());
    EXPECT_EQ(service_.ledger("overspent")["point"].asInt(), 33);
    EXPECT_EQ(c->point(), 33);
    EXPECT_EQ(c->pendingLogs().size(), 0u);
}

TEST_F(PointUtilTest, ChargeDuringAnUploadIsNotUndoneByItsReply) {
    auto c = fetched("charge-meanwhile");
    c->chargePoint("get_star3");
    // The delay keeps the first batch in flight while the hint is charged.
    service_.fault({{"path", PointUtil::LOGS_PATH}, {"mode", "delay"}, {"ms", 300}, {"count", 1}});
    c->sendConsumeLogs();
    c->chargePoint("use_hint");
    // 30 + 3 - 30 = 3. The hint is not part of the batch already sent.
    ASSERT_EQ(c->point(), 3);
    ASSERT_TRUE(settle());
    EXPECT_EQ(service_.ledger("charge-meanwhile")["point"].asInt(), 33);
    // The reply says 33, which is newer by version but lacks the pending hint; taking it would
    // give the 30 coins back.
    EXPECT_EQ(c->point(), 3) << "the reply knows nothing of the hint";
    // Only the log that was in the batch is removed, not the whole queue.
    EXPECT_EQ(menuIds(c->pendingLogs()), std::vector<std::string>{"use_hint"});

    c->sendConsumeLogs();
    ASSERT_TRUE(settle());
    // The second batch brings the service to 33 - 30 = 3, and both sides agree.
    EXPECT_EQ(service_.ledger("charge-meanwhile")["point"].asInt(), 3);
    EXPECT_EQ(c->point(), 3);
    EXPECT_EQ(c->pendingLogs().size(), 0u);
}

TEST_F(PointUtilTest, TimersRefreshTheMenuAndUploadTheLogs) {
    auto c = fetched("timers");
    c->chargePoint("get_star2");
    // One second short of the upload timer, to show that nothing goes out early.
    run(59000);
    EXPECT_EQ(service_.logCount("timers"), 0);
    run(1000);
    EXPECT_EQ(service_.ledger("timers")["count"].asInt(), 1);
    EXPECT_EQ(c->point(), 32);

    const std::size_t menus = service_.requests("/point/getConsumeMenus").size();
    // 60 seconds have passed already, so 540 more reach the menu timer at 600. The count was taken
    // just before, so exactly one refresh is allowed.
    run(540000);
    EXPECT_EQ(service_.requests("/point/getConsumeMenus").size(), menus + 1) << "refresh at 600 s";
}

TEST_F(PointUtilTest, NetworkComingBackUploadsAtOnce) {
    auto c = fetched("network-change");
    offline();
    c->chargePoint("get_star1");
    ASSERT_TRUE(settle());
    // The menu is still fresh, so the charge works offline without a fetch and its log waits in
    // the queue.
    EXPECT_EQ(c->pendingLogs().size(), 1u);

    rt::NetworkInfo::instance().setOnline(false);  // a change with no interface up sends nothing
    ASSERT_TRUE(settle());
    EXPECT_EQ(c->pendingLogs().size(), 1u);

    // No time is run here: the upload must come from the network change and not from the 60-second
    // timer.
    online();
    ASSERT_TRUE(settle());
    EXPECT_EQ(service_.ledger("network-change")["count"].asInt(), 1);
    EXPECT_EQ(c->pendingLogs().size(), 0u);
    // 30 + 1 = 31, the same before and after the upload.
    EXPECT_EQ(c->point(), 31);
}

TEST_F(PointUtilTest, DamagedStoreValuesReadAsEmpty) {
    auto c = client("damaged");
    rt::Store& s = rt::Store::open(PointUtil::SO_NAME);
    // A text where a list belongs is read as an empty list instead of being passed on.
    s.set("menuList", "junk");
    // Damage to one entry must not cost the others: the readable log has to survive next to the
    // junk.
    s.set("pendingLogs",
          Value(rt::Array{Value(rt::Record{{"date", 5}, {"menu_id", "get_star1"}, {"resource_id", nullptr}}),
                          Value("junk")}));
    s.flush();
    EXPECT_EQ(c->menuList(), Value::newArray());
    EXPECT_EQ(menuIds(c->pendingLogs()), std::vector<std::string>{"get_star1"});
    // Looks at the store itself: the junk entry is gone from it too, not just left out of the
    // returned list.
    EXPECT_EQ(rt::Store::open(PointUtil::SO_NAME).get("pendingLogs").size(), 1u);
}

// --- over the scripted transport: exact request forms and replies the service never sends ---

class PointUtilFakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::Singletons::resetAll();
        // Open stores are closed before the root changes, so none of them stays tied to the last
        // test's directory.
        rt::Store::closeAll();
        rt::Store::setRoot(dir_.path());
        rt::NetworkInfo::instance().setScripted(true);
        fake_ = rt::FakeHttpTransport::install();
        // Dates follow the virtual clock, so advancing the loop also moves the dates of logs and
        // menus.
        PointUtil::setDateClock([] { return 1.7e12 + rt::Loop::instance().now(); });
    }
    void TearDown() override {
        rt::http::setTransport(nullptr);
        rt::Singletons::resetAll();
        // The date clock is static and outlives the fixture, so it is taken back here.
        PointUtil::setDateClock(nullptr);
        // TearDown runs before the members are destroyed, so the stores are closed while dir_
        // still exists.
        rt::Store::closeAll();
    }
    coins_test::TempDir dir_;
    std::shared_ptr<rt::FakeHttpTransport> fake_;
};

TEST_F(PointUtilFakeTest, RequestsCarryEncodedQueryAndJsonBody) {
    rt::DeviceProfile p = rt::device::profileFor("android");
    p.language = "zh-CN";
    rt::device::setProfile(p);
    PointUtil c;
    c.apiUrl = "http://api.maker.test";
    // The space, the ampersand, the slash and the non-ASCII letter each need escaping in a query.
    c.uid = "a b&c/é";
    c.offlineMode = true;
    c.fallbackMenu = Value(rt::Array{Value(rt::Record{{"menu_id", "get_star1"}, {"name", "x"}, {"add_point", 1}})});
    fake_->route("http://api.maker.test/point/", rt::FakeHttpTransport::Reply::failure("refused"));
    c.getMenuList(true);
    rt::Loop::instance().advance(10);
    const rt::HttpExchange* get = fake_->lastSent();
    ASSERT_NE(get, nullptr);
    EXPECT_EQ(get->method, "GET");
    // An unescaped & would end the uid parameter early. The é becomes two escapes, as it is two
    // bytes in UTF-8.
    EXPECT_EQ(get->url, "http://api.maker.test/point/getConsumeMenus?uid=a%20b%26c%2F%C3%A9&lang=zh-CN");

    c.chargePoint("get_star1");  // no menu received: the fallback menu
    rt::Loop::instance().advance(10);
    // No balance was ever received, so the single star gives 0 + 1 = 1.
    EXPECT_EQ(c.point(), 1);
    // Without a route the POST stays unanswered, which is enough to look at what was sent.
    fake_->clearRoutes();
    c.sendConsumeLogs();
    const rt::HttpExchange* post = fake_->lastSent();
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(post->method, "POST");
    EXPECT_EQ(post->url, "http://api.maker.test/point/addConsumeLog");
    EXPECT_EQ(post->contentType, "application/json");
    Value body = rt::json::parse(post->body);
    // In the JSON body the id stands as it is; the escaping belongs to the query only.
    EXPECT_EQ(body["uid"].asText(), "a b&c/é");
    ASSERT_EQ(body["logs"].size(), 1u);
    const Value& log = body["logs"][0];
    // Exactly three fields, so a new field in the request would be noticed here.
    ASSERT_EQ(log.size(), 3u);
    // The date must be a whole number of milliseconds and lie between the clock's start and now.
    EXPECT_TRUE(log["date"].isInt());
    EXPECT_GE(log["date"].asNumber(), 1.7e12);
    EXPECT_LE(log["date"].asNumber(), PointUtil::dateNow());
    EXPECT_EQ(log["menu_id"].asText(), "get_star1");
    EXPECT_TRUE(log["resource_id"].isNull());
    // The language would otherwise carry over into later tests.
    rt::device::setProfile(rt::device::profileFor("android"));
}

TEST_F(PointUtilFakeTest, BadMenuReplyTexts) {
    struct Case {
        const char* name;
        rt::FakeHttpTransport::Reply reply;
        std::string text;
    };
    // An opened envelope with a good status; each case adds its response and the closing brace, so
    // that only the response is wrong.
    const std::string ok = R"({"meta":{"status":200,"msg":""},)";
    std::vector<Case> cases = {
        {"no response", {200, R"({"meta":{"status":200,"msg":""}})", {}}, "response is null"},
        {"null response", {200, ok + R"("response":null})", {}}, "response is null"},
        {"menus not a list",
         {200, ok + R"("response":{"menus":{},"point":1,"pointVersion":9}})", {}},
         "response.menus is null or wrong value"},
        {"menus missing", {200, ok + R"("response":{"point":1}})", {}}, "response.menus is null or wrong value"},
        {"point a text",
         {200, ok + R"("response":{"menus":[],"point":"1","pointVersion":9}})", {}},
         "response.point is null or wrong value"},
        {"status in meta", {200, R"({"meta":{"status":503,"msg":"busy"}})", {}}, "busy"},
        {"status without text", {500, R"({"meta":{"status":500}})", {}}, "Unknown error"},
        {"no meta", {200, R"({"response":{"menus":[],"point":1}})", {}}, "Unknown error"},
        {"not an object", {200, "[1,2]", {}}, "Unknown error"},
        {"null", {200, "null", {}}, "Unknown error"},
        {"a number", {200, "22", {}}, "Unknown error"},
        {"meta a text", {200, R"({"meta":"busy"})", {}}, "Unknown error"},
        {"response a list", {200, ok + R"("response":[{"menus":[],"point":1}]})", {}}, "response is null"},
        {"not JSON", {200, "<html>", {}}, decoderMessage("<html>")},
        {"transport", rt::FakeHttpTransport::Reply::failure("refused"), "load_error"},
    };
    const Value stored(rt::Array{Value(rt::Record{{"menu_id", "use_hint"}, {"name", "h"}, {"add_point", -30}})});
    for (const Case& k : cases) {
        for (bool offlineMode : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (offlineMode ? " offline mode" : ""));
            fake_->clearRoutes();
            fake_->route("http://api.maker.test/", k.reply);
            PointUtil c;
            c.apiUrl = "http://api.maker.test";
            c.uid = "u";
            c.offlineMode = offlineMode;
            // Balance 7 at version 1 is the state to be kept. Some of the bad replies carry
            // version 9, which would win if the version were looked at before the shape was
            // checked.
            c.setServerPoint(7);
            c.setPointVersion(1);
            c.setMenuList(stored);
            std::optional<std::string> error;
            std::optional<PointUtil::MenuResult> result;
            int calls = 0;
            // Forced, so that the stored menu cannot answer before the reply has been examined.
            c.getMenuListWithCallback(true, [&](const PointUtil::MenuResult& r, const std::optional<std::string>& e) {
                ++calls;
                error = e;
                result = r;
            });
            rt::Loop::instance().advance(10);
            EXPECT_EQ(calls, 1);
            if (offlineMode) {
                // In offline mode the reason for the failure is not passed on; the caller gets the
                // stored menu and balance without an error.
                EXPECT_EQ(error, std::nullopt);
                ASSERT_TRUE(result);
                EXPECT_TRUE(result->fromCache);
                EXPECT_EQ(result->point, 7);
                EXPECT_EQ(result->menu, stored);
            } else {
                EXPECT_EQ(error, k.text);
            }
            // Whatever the mode, a bad reply must not be stored in part: balance, version and menu
            // all stay as set.
            EXPECT_EQ(c.point(), 7);
            EXPECT_EQ(c.pointVersion(), 1);
            EXPECT_EQ(c.menuList(), stored);
        }
    }
}

// An upload answered with JSON of the wrong shape is a failed upload: the logs stay pending
// in order and the balance is the device's own.
TEST_F(PointUtilFakeTest, UploadRepliesOfTheWrongShapeKeepTheLogs) {
    const std::string ok = R"({"meta":{"status":200,"msg":""},)";
    const std::string shapes[] = {
        "null",
        "[]",
        "22",
        R"({"meta":"busy"})",
        ok + R"("response":null})",
        ok + R"("response":[5]})",
        ok + R"("response":"ok"})",
    };
    for (const std::string& body : shapes) {
        SCOPED_TRACE(body);
        // The logs of the last shape are still in the store and would make the count below 4 and
        // not 2.
        rt::Store::open(PointUtil::SO_NAME).clear();
        fake_->clearRoutes();
        PointUtil c;
        c.apiUrl = "http://api.maker.test";
        c.uid = "u";
        c.offlineMode = true;
        c.fallbackMenu = Value(rt::Array{Value(rt::Record{{"menu_id", "get_star3"}, {"name", "x"}, {"add_point", 3}})});
        // The refused menu fetch makes the charges use the fallback menu, so each adds 3 coins.
        fake_->route("http://api.maker.test/point/getConsumeMenus", rt::FakeHttpTransport::Reply::failure("refused"));
        c.chargePoint("get_star3");
        c.chargePoint("get_star3");
        rt::Loop::instance().advance(10);
        ASSERT_EQ(c.pendingLogs().size(), 2u);
        // A copy from before the upload, so the comparison covers dates and order as well as the
        // number of logs.
        Value logs = c.pendingLogs();
        fake_->route("http://api.maker.test/point/addConsumeLog", 200, body);
        // The reply is handled inside advance(), so an exception caused by the wrong shape would
        // come out here.
        EXPECT_NO_THROW({
            c.sendConsumeLogs();
            rt::Loop::instance().advance(10);
        });
        // The batch must be given up, as a client that still counts it as in flight would send no
        // further one.
        EXPECT_EQ(c.uploadInFlight(), 0u);
        EXPECT_EQ(c.pendingLogs(), logs);
        // 3 + 3 = 6, the device's own sum.
        EXPECT_EQ(c.point(), 6);
    }
}

// A new user id takes over what the service accepted under the old one and what is still
// pending, including a batch whose upload under the old id ends after the change.
TEST_F(PointUtilFakeTest, ANewUserIdTakesOverAcceptedAndPendingLogs) {
    // Makes a client as the game would start it for an id. All clients share the store;
    // provisional ones also keep the logs the service has accepted, so that a later id can take
    // them over.
    auto client = [](const std::string& uid, bool provisional) {
        auto c = std::make_unique<PointUtil>();
        c->apiUrl = "http://api.maker.test";
        c->uid = uid;
        c->offlineMode = true;
        c->keepAcceptedLogs = provisional;
        c->fallbackMenu =
            Value(rt::Array{Value(rt::Record{{"menu_id", "get_star3"}, {"name", "x"}, {"add_point", 3}})});
        // Comes after the id is set, as it compares that id with the one the store belongs to.
        c->adoptUid();
        return c;
    };
    const std::string accepted = R"({"meta":{"status":200,"msg":""},"response":{"point":33,"pointVersion":5}})";
    fake_->route("http://api.maker.test/point/getConsumeMenus", rt::FakeHttpTransport::Reply::failure("refused"));
    auto local = client("local", true);
    local->chargePoint("get_star3");
    rt::Loop::instance().advance(10);
    fake_->route("http://api.maker.test/point/addConsumeLog", 200, accepted);
    local->sendConsumeLogs();
    rt::Loop::instance().advance(10);
    ASSERT_EQ(local->pendingLogs().size(), 0u);
    // The accepted log moved from the pending list to the accepted one instead of being dropped.
    ASSERT_EQ(local->acceptedLogs().size(), 1u);
    ASSERT_EQ(local->pointVersion(), 5);

    // A second log goes up under the old id and is still in flight when the id changes.
    local->chargePoint("get_star3");
    rt::Loop::instance().advance(10);
    // Without a route the next upload stays open until the test answers it by hand.
    fake_->clearRoutes();
    local->sendConsumeLogs();
    const std::size_t inFlight = fake_->sent().size() - 1;
    // The old client stays alive beside the new one, so its late reply really reaches the shared
    // store.
    auto issued = client("issued", false);
    EXPECT_EQ(issued->pointVersion(), 0) << "versions of the new id start afresh";
    // One log accepted under the old id and one still in flight: the new id has to send both, as
    // its ledger knows neither.
    EXPECT_EQ(issued->pendingLogs().size(), 2u);
    EXPECT_EQ(issued->acceptedLogs().size(), 0u);
    // 33 from the first reply and 3 for the second star make 36.
    EXPECT_EQ(issued->point(), 36) << "the balance the player sees stays";
    // The reply to the old client's batch, with 33 coins at version 5, arrives when the store
    // already belongs to the new id.
    fake_->answer(inFlight, 200, accepted);
    rt::Loop::instance().advance(10);
    EXPECT_EQ(issued->pendingLogs().size(), 2u) << "accepted under the old id only";
    EXPECT_EQ(issued->point(), 36);

    // Version 2 is below the old id's 5; it is taken only because the version was set back to 0 at
    // the change.
    fake_->route("http://api.maker.test/point/addConsumeLog", 200,
                 R"({"meta":{"status":200,"msg":""},"response":{"point":39,"pointVersion":2}})");
    issued->sendConsumeLogs();
    rt::Loop::instance().advance(10);
    const Value body = rt::json::parse(fake_->lastSent("http://api.maker.test/point/addConsumeLog")->body);
    EXPECT_EQ(body["uid"].asText(), "issued");
    EXPECT_EQ(body["logs"].size(), 2u);
    EXPECT_EQ(issued->pendingLogs().size(), 0u);
    EXPECT_EQ(issued->point(), 39) << "the new id's balance, with both logs";
    EXPECT_EQ(issued->acceptedLogs().size(), 0u) << "a final id keeps nothing";

    // The same id again carries nothing over.
    auto again = client("issued", false);
    EXPECT_EQ(again->pendingLogs().size(), 0u);
    // Adopting an unchanged id leaves the version at 2; only a different id sets it back.
    EXPECT_EQ(again->pointVersion(), 2);
}

TEST_F(PointUtilFakeTest, ApplyingAnAmountAcrossZeroMovesTheRestToPendingPoint) {
    struct Case {
        std::int64_t server, pending, add, wantServer, wantPending;
    };
    // A cost comes out of the server balance first and the rest out of the pending one. For 3 and
    // 10 with -8, the 3 go to 0 and the missing 5 leave 10 - 5 = 5; for 0 and 4 with -1, only the
    // pending part falls, to 3.
    for (Case k : {Case{10, 0, -3, 7, 0}, Case{10, 0, 5, 15, 0}, Case{3, 5, -8, 0, 0}, Case{3, 10, -8, 0, 5},
                   Case{0, 4, -1, 0, 3}}) {
        SCOPED_TRACE(std::to_string(k.server) + "+" + std::to_string(k.pending) + " add " + std::to_string(k.add));
        PointUtil c;
        c.offlineMode = true;
        c.apiUrl = "http://api.maker.test";
        c.setMenuList(Value(rt::Array{Value(rt::Record{{"menu_id", "m"}, {"name", "m"}, {"add_point", k.add}})}));
        // A fresh stamp lets the charge apply at once, so the loop need not run and no route is
        // set up.
        c.setMenuListUpdated(PointUtil::dateNow());
        c.setServerPoint(k.server);
        c.setPendingPoint(k.pending);
        c.chargePoint("m");
        EXPECT_EQ(c.serverPoint(), k.wantServer);
        EXPECT_EQ(c.pendingPoint(), k.wantPending);
        // However the amount is split, the visible balance changes by exactly the amount.
        EXPECT_EQ(c.point(), k.server + k.pending + k.add);
        // The cases share one store, so the log is taken out before the next client starts.
        c.setPendingLogs(Value::newArray());
    }
}

}  // namespace
