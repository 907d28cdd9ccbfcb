/*
 * Drives the ad mediation manager through fake network adapters and checks which item serves each
 * request, what a network's event does to items and tasks, and when the banner and web view give
 * way to a full-screen ad. The fixture configures the manager, records the events it dispatches
 * and then empties the adapters' call logs, so a test reads just the calls it caused. The usual
 * path is to queue a random draw where the choice needs one, make a request, let 500 ms pass, send
 * a network event and look at the task, the item and the logs. Item statuses, the task records and
 * the shell's preference flag carry over from one request to the next within a test, so the order
 * of the steps matters.
 */
#include <gtest/gtest.h>

#include "ads/AdMangerEvent.h"
#include "runtime/AppLife.h"
#include "tests/ads/AdsFixture.h"

namespace {

class MediationTest : public AdsTest {
protected:
    void SetUp() override {
        AdsTest::SetUp();
        manager().configPlatforms(net.items());
        shell().adManager = &manager();
        // The callback reads the field when the manager asks, so a test can change the answer
        // between two requests without installing it again.
        manager().hadShowEvaluate = [this] { return evaluateAccepted; };
        manager().addEventListener(AdMangerEvent::GENERIC, [this](rt::Event& e) {
            // The cast is unchecked: it holds only while GENERIC is dispatched with an
            // AdMangerEvent.
            generic.push_back(static_cast<AdMangerEvent&>(e).eventType);
        });
        // Both listeners append to one string so that order is checked along with the count: "HS"
        // means hidden, then given back.
        manager().addEventListener(AdManager::HIDE_WEB_VIEW, [this](rt::Event&) { webViews += "H"; });
        manager().addEventListener(AdManager::SHOW_WEB_VIEW, [this](rt::Event&) { webViews += "S"; });
        // Has to come last: opening the adapters during configuration leaves calls in their logs,
        // which would spoil the counts and the checks for an empty log.
        net.clear();
    }

    // The item the next request of that type is served by (after its 500 ms), by name.
    std::string request(const std::string& type, bool useOpts = false, const std::string& prefer = "") {
        // Flag and preference are both written on each call, so a request with the default
        // arguments also wipes what an earlier one set.
        shell().useOpts = useOpts;
        manager().opts.prefer = prefer;
        manager().showInterstitialOrCache(type);
        const AdManager::AdTask* t = manager().task(type);
        // A freed task keeps its item, so isTask must be tested as well; otherwise a request that
        // found nothing would report the item of the previous one.
        return t && t->isTask && t->adItem ? t->adItem->name : "";
    }
    AdManager::ItemPtr item(const std::string& name, const std::string& type) {
        return manager().findAdItemByName_AdType(name, type);
    }

    FakeNetworks net;
    bool evaluateAccepted = false;
    std::vector<std::string> generic;
    std::string webViews;
};

TEST(AdItemTest, StatusWritesCountFailuresInARow) {
    struct Case {
        std::vector<const char*> writes;
        int failTry;
    };
    // A retry passes through loading, so that status must leave the count alone, while loaded and
    // idle end the run: failed, loading, failed gives 2, but failed, failed, idle gives 0.
    const Case cases[] = {
        {{"failed", "failed"}, 2}, {{"failed", "loading", "failed"}, 2},
        {{"failed", "loaded"}, 0}, {{"failed", "failed", "idle"}, 0},
        {{"loaded", "failed"}, 1},
    };
    for (const Case& c : cases) {
        AdItem item(nullptr);
        for (const char* s : c.writes) item.setStat(s);
        EXPECT_EQ(item.failTry(), c.failTry);
        EXPECT_EQ(item.stat(), c.writes.back());
        EXPECT_GT(item.statTime(), 0);
    }
    AdItem defaults(nullptr);
    EXPECT_EQ(defaults.name, "noname");
    EXPECT_EQ(defaults.rate, 10);
    EXPECT_EQ(defaults.type, "BANNER");
    EXPECT_EQ(defaults.maxShowCount, -1);
    EXPECT_EQ(defaults.stat(), "idle");
    // The kind comes from the item's name, so the same network can offer a banner and a
    // full-screen item under two names.
    EXPECT_TRUE(AdItem::work("mopub/interstitial", "interstitial"));
    EXPECT_FALSE(AdItem::work("mopub/banner", "interstitial"));
}

TEST_F(MediationTest, ConfigurationSortsItemsByKindAndSubscribesOncePerAdapter) {
    ASSERT_EQ(manager().bannerPlatforms().size(), 1u);
    EXPECT_EQ(manager().totalBannerRate(), 10);
    // The flip walls offer no full-screen events and stay out of the list.
    EXPECT_EQ(manager().interstitialPlatforms().size(), 8u);
    // The eight weights add up to 50, the total that nextPlatform is later handed together with
    // this list. Adding an item to the fakes changes both this sum and the count above.
    EXPECT_EQ(manager().totalInstialRate(), 10 + 4 + 10 + 10 + 2 + 2 + 10 + 2);
    EXPECT_TRUE(manager().morePagePlatforms().empty());

    // The mopub adapter is shared by several items. One event must give one GENERIC entry, since a
    // subscription per item would repeat it; the ad type sent along then decides which of those
    // items becomes loaded.
    net.mopub.send(AdEvent::onInterstitialReceive, "BACK");
    EXPECT_EQ(generic, std::vector<std::string>{AdEvent::onInterstitialReceive});
    EXPECT_EQ(item("mopub/interstitial", "BACK")->stat(), "loaded");
    EXPECT_EQ(item("mopub/interstitial", "MIDDLE")->stat(), "idle");

    // An adapter the device does not support is not opened at all.
    FakeAdapter unsupported;
    unsupported.device = false;
    // A second configuration replaces the first: its sole item is refused, so the banner list ends
    // up empty instead of keeping the earlier banner.
    manager().configPlatforms({std::make_shared<AdItem>(&unsupported, "x/banner")});
    EXPECT_TRUE(unsupported.calls.empty());
    EXPECT_TRUE(manager().bannerPlatforms().empty());
}

TEST_F(MediationTest, BackPrefersMoPubUntilItFailsAndAgainOnceItLoads) {
    EXPECT_EQ(request("BACK"), "mopub/interstitial");
    // The flag is already up before the 500 ms have passed and with mopub serving, so it cannot be
    // read as a flip wall being on screen.
    EXPECT_TRUE(manager().bBackflipShowing);
    // A single failure is enough to pass BACK on to the next network, and a single load brings
    // mopub back, so the choice follows the latest report and not a history.
    net.mopub.send(AdEvent::onInterstitialFailedReceive, "BACK");
    EXPECT_EQ(item("mopub/interstitial", "BACK")->failTry(), 1);
    EXPECT_EQ(request("BACK"), "beadopt/interstitial");
    net.mopub.send(AdEvent::onInterstitialReceive, "BACK");
    EXPECT_EQ(request("BACK"), "mopub/interstitial");
}

TEST_F(MediationTest, PreferenceIsOneShotAndBeatsALoadedNetwork) {
    net.mopub.send(AdEvent::onInterstitialReceive, "BACK");
    EXPECT_EQ(request("BACK", true, "backflip/interstitial"), "backflip/interstitial");
    // The request itself uses the flag up, which is what makes the preference count once.
    EXPECT_FALSE(shell().useOpts);
    // The flip wall is shown without the mediation taking the screen.
    wait(500);
    EXPECT_TRUE(net.backflip.has("show:BACK"));
    EXPECT_EQ(webViews, "");
    // prefer stays, but without useOpts it is not honoured.
    EXPECT_EQ(request("BACK"), "mopub/interstitial");
}

TEST_F(MediationTest, ExitIsBeadWheneverTheItemExists) {
    EXPECT_EQ(request("EXIT"), "bead/interstitial");
    net.bead.send(AdEvent::onInterstitialFailedReceive, "EXIT");
    EXPECT_EQ(request("EXIT"), "bead/interstitial");

    auto items = net.items();
    // The index relies on the order in which FakeNetworks lists its items; inserting one before it
    // would remove a different item here.
    items.erase(items.begin() + 4);  // no Bead exit item
    manager().configPlatforms(items);
    EXPECT_EQ(request("EXIT"), "mopub/interstitial");
    net.mopub.send(AdEvent::onInterstitialFailedReceive, "EXIT");
    // Frees any task left from the request before, so that an empty result can only mean that the
    // new request found no item.
    manager().rm_Task("EXIT");
    EXPECT_EQ(request("EXIT"), "");
}

TEST_F(MediationTest, MiddleNoticeOrRatingSplitsOnTheDraw) {
    struct Case {
        double draw;
        bool accepted;
        const char* chosen;
    };
    // The draw splits at 0.5: 0.49 still gives the notice and 0.5 already gives the rating. Once
    // the rating was accepted the draw no longer counts, so even 0.99 gives the notice.
    const Case cases[] = {
        {0.0, false, "localnotif/interstitial"}, {0.49, false, "localnotif/interstitial"},
        {0.5, false, "evaluate/interstitial"},   {0.99, false, "evaluate/interstitial"},
        {0.99, true, "localnotif/interstitial"},
    };
    for (const Case& c : cases) {
        evaluateAccepted = c.accepted;
        // Must be queued before the request, because the choice is made inside it.
        AdRandom::instance().queue(c.draw);
        EXPECT_EQ(request("MIDDLE", true, "localnotif/interstitial"), c.chosen) << c.draw;
        EXPECT_FALSE(shell().useOpts);
        // Either item may be the one serving, so both networks report their end. Otherwise the
        // MIDDLE task and the screen it holds would carry over into the next case.
        net.evaluate.send(AdEvent::onInterstitialClosed, "MIDDLE");
        net.localnotif.send(AdEvent::onInterstitialClosed, "MIDDLE");
    }
}

TEST_F(MediationTest, RatingChoiceRegistersItsTaskOnlyThroughTheRequest) {
    AdRandom::instance().queue(0.9);
    shell().useOpts = true;
    manager().opts.prefer = "localnotif/interstitial";
    // Calls the choosing step alone. The draw of 0.9 turns the preferred notice into the rating,
    // yet no task appears: choosing must stay free of registration, which belongs to the request
    // around it.
    auto chosen = manager().nextPlatform("MIDDLE", manager().totalInstialRate(), &manager().interstitialPlatforms());
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->name, "evaluate/interstitial");
    EXPECT_FALSE(manager().get_isTask("MIDDLE"));
}

TEST_F(MediationTest, MiddleBeadPreferenceIgnoresMoPubAndLeavesUseOptsToTheShell) {
    net.mopub.send(AdEvent::onInterstitialReceive, "MIDDLE");
    EXPECT_EQ(request("MIDDLE", true, "beadopt/interstitial"), "beadopt/interstitial");
    // Unlike the notice preference, this one leaves the flag up, so a following request would
    // honour it again unless the caller lowers it.
    EXPECT_TRUE(shell().useOpts);
    EXPECT_EQ(request("MIDDLE", false), "mopub/interstitial");
    net.mopub.send(AdEvent::onInterstitialFailedReceive, "MIDDLE");
    // With mopub failed and a preference that matches no item, MIDDLE falls back to its flip wall,
    // and the flag again stays up.
    EXPECT_EQ(request("MIDDLE", true, "something/else"), "middleflip/interstitial");
    EXPECT_TRUE(shell().useOpts);
}

TEST_F(MediationTest, BannerDrawBoundaries) {
    FakeAdapter a, b;
    struct Case {
        int weightA, weightB;
        int draw;
        FakeAdapter* chosen;
    };
    // With weights 3 and 5 there are eight draws, 0 to 7: the first item takes 0 to 3 and the
    // second 4 to 7. The comparison includes the weight itself, which is why 3 still belongs to
    // the first.
    const Case cases[] = {
        {0, 10, 0, &a},                 // weight 0 still wins draw 0
        {0, 10, 1, &b}, {3, 5, 3, &a},  // the first item wins one draw more than its weight
        {3, 5, 4, &b},  {3, 5, 7, &b}, {10, 0, 9, &a},
    };
    for (const Case& c : cases) {
        // The adapters outlive a single case, so both the manager's state and their logs are
        // emptied; a call left from the case before would satisfy has() for the wrong adapter.
        manager().resetForTest();
        a.calls.clear();
        b.calls.clear();
        manager().configPlatforms(
            {std::make_shared<AdItem>(&a, "a/banner", c.weightA), std::make_shared<AdItem>(&b, "b/banner", c.weightB)});
        int total = c.weightA + c.weightB;
        // The added half aims at the middle of a draw's range, out of reach of rounding: draw 3 of
        // 8 queues 0.4375, which scaled by 8 is 3.5 and thus well inside draw 3.
        AdRandom::instance().queue((c.draw + 0.5) / total);
        manager().showBanner(0, 2);
        EXPECT_TRUE(c.chosen->has("showBanner:2")) << c.weightA << "/" << c.weightB << " draw " << c.draw;
        EXPECT_EQ(manager().curBanner(), c.chosen);
    }
    manager().resetForTest();  // before the two adapters go
}

TEST_F(MediationTest, FiveBannerFailuresStopTheRedrawsUntilTheNextShowOrLoad) {
    manager().showBanner(0, 2);
    ASSERT_EQ(net.mopub.count("showBanner:2"), 1);
    for (int i = 0; i < 5; ++i) net.mopub.send(AdEvent::onBannerFailedReceive, "BANNER");
    // Failures one to four each bring a new draw and the fifth reaches the limit, so one show and
    // four redraws make five calls. A sixth failure adds nothing.
    EXPECT_EQ(net.mopub.count("showBanner:2"), 1 + 4);
    net.mopub.send(AdEvent::onBannerFailedReceive, "BANNER");
    EXPECT_EQ(net.mopub.count("showBanner:2"), 5);

    // A load sets the count back to 0, so the next failure is a first one again and is allowed its
    // redraw.
    net.mopub.send(AdEvent::onBannerReceive, "BANNER");
    EXPECT_EQ(manager().bannerFailTry, 0);
    net.mopub.send(AdEvent::onBannerFailedReceive, "BANNER");
    EXPECT_EQ(net.mopub.count("showBanner:2"), 6);

    manager().showBannerAbsolute(0, 10.7, 20.2);
    // The fractions are cut off and not rounded: 10.7 becomes 10.
    EXPECT_TRUE(net.mopub.has("showBannerAbs:10,20"));
    manager().hideBanner();
    net.mopub.send(AdEvent::onBannerFailedReceive, "BANNER");
    EXPECT_EQ(net.mopub.count("showBannerAbs:10,20"), 1);  // no draw while hidden
}

TEST_F(MediationTest, HouseDialogTakesTheScreenAtOnceAndGivesItBackOnClose) {
    manager().showBanner(0, 2);
    net.clear();
    int callbacks = 0;
    // The callback is good for one full-screen end: the close event runs it and clears the slot,
    // so the second close sent at the end finds nothing to run.
    manager().cbs.generic = [&] { ++callbacks; };
    AdRandom::instance().queue(0.1);
    EXPECT_EQ(request("MIDDLE", true, "localnotif/interstitial"), "localnotif/interstitial");
    // Web view and banner go at the request, half a second before the dialog is shown, so neither
    // is in its way while it is being cached.
    EXPECT_EQ(webViews, "H");
    EXPECT_TRUE(net.mopub.has("hideBanner"));
    EXPECT_TRUE(manager().bShowMeOnly());
    EXPECT_TRUE(net.localnotif.has("cache:MIDDLE"));
    EXPECT_FALSE(net.localnotif.has("show:MIDDLE"));
    // 499 ms and then 1 ms pin the delay from both sides: not shown before 500 ms, shown at 500
    // ms.
    wait(499);
    EXPECT_FALSE(net.localnotif.has("show:MIDDLE"));
    wait(1);
    EXPECT_TRUE(net.localnotif.has("show:MIDDLE"));

    net.localnotif.send(AdEvent::onInterstitialClosed, "MIDDLE");
    EXPECT_EQ(webViews, "HS");
    // The banner returns at position 2, the one given to showBanner before the dialog hid it.
    EXPECT_TRUE(net.mopub.has("showBanner:2"));
    EXPECT_EQ(callbacks, 1);
    EXPECT_FALSE(manager().cbs.generic);
    EXPECT_FALSE(manager().get_isTask("MIDDLE"));
    EXPECT_EQ(item("localnotif/interstitial", "MIDDLE")->stat(), "idle");
    net.localnotif.send(AdEvent::onInterstitialClosed, "MIDDLE");
    EXPECT_EQ(callbacks, 1);
}

TEST_F(MediationTest, ReleasingTheExclusiveDisplayShowsABannerAScreenHid) {
    manager().showBanner(0, 8);
    manager().hideBanner();
    net.clear();
    // Releasing does not ask who hid the banner: the last position, 8, is shown again although
    // hideBanner was called on purpose. The web view is given back too, even though no exclusive
    // display had been taken here.
    manager().setBShowMeOnly(false);
    EXPECT_TRUE(net.mopub.has("showBanner:8"));
    EXPECT_EQ(webViews, "S");
}

TEST_F(MediationTest, FailureOfTheServingItemBringsASubstitute) {
    EXPECT_EQ(request("BACK"), "mopub/interstitial");
    wait(500);
    EXPECT_TRUE(net.mopub.has("show:BACK"));
    net.mopub.send(AdEvent::onInterstitialFailedReceive, "BACK");
    // The substitute takes over the same BACK task and starts a delay of its own: it is cached at
    // once and shown only after another 500 ms.
    ASSERT_TRUE(manager().get_isTask2("BACK", item("beadopt/interstitial", "BACK")));
    EXPECT_TRUE(net.bead.has("cache:BACK"));
    EXPECT_FALSE(net.bead.has("show:BACK"));
    wait(500);
    EXPECT_TRUE(net.bead.has("show:BACK"));
}

TEST_F(MediationTest, BackgroundReloadFailureOnlyMarksTheItem) {
    EXPECT_EQ(request("EXIT"), "bead/interstitial");
    wait(500);
    net.clear();
    net.mopub.send(AdEvent::onInterstitialFailedReceive, "EXIT");
    // Twice the show delay, so a substitute started by mistake would have left a call in one of
    // the logs by now.
    wait(1000);
    EXPECT_EQ(item("mopub/interstitial", "EXIT")->stat(), "failed");
    EXPECT_TRUE(manager().get_isTask2("EXIT", item("bead/interstitial", "EXIT")));
    EXPECT_TRUE(net.mopub.calls.empty());
    EXPECT_TRUE(net.bead.calls.empty());
    EXPECT_EQ(generic, std::vector<std::string>{AdEvent::onInterstitialFailedReceive});
}

TEST_F(MediationTest, OnlyTheExitAdTappedThroughQuits) {
    // A tapped-through ad with no exit task registered must not quit, whichever network reports
    // it.
    net.mopub.send(AdEvent::onInterstitialDismiss, "MIDDLE");
    EXPECT_FALSE(rt::AppLife::instance().quitRequested());
    generic.clear();

    EXPECT_EQ(request("EXIT"), "bead/interstitial");
    wait(500);
    // Another ad ending, even tapped through, while the exit task is registered.
    net.mopub.send(AdEvent::onInterstitialClosed, "MIDDLE");
    net.mopub.send(AdEvent::onInterstitialDismiss, "MIDDLE");
    EXPECT_FALSE(rt::AppLife::instance().quitRequested());
    net.bead.send(AdEvent::onInterstitialDismiss, "EXIT");
    EXPECT_TRUE(rt::AppLife::instance().quitRequested());
    // Quitting by this road also ends the session, and does so once.
    EXPECT_EQ(sessionsEnded, 1);
    // Three endings went in since the list was emptied and two entries came out, so a GENERIC
    // listener cannot count on one entry per ending.
    EXPECT_EQ(generic, (std::vector<std::string>{AdEvent::onInterstitialClosed, AdEvent::onInterstitialDismiss}));
}

TEST_F(MediationTest, TheNextFullScreenRequestEndsAnExitTheNetworkNeverReportedGone) {
    for (const char* next : {"BACK", "MIDDLE"}) {
        SCOPED_TRACE(next);
        EXPECT_EQ(request("EXIT"), "bead/interstitial");
        shell().bDoingBeadExit = true;  // as the exit dialog arms it
        wait(500);
        request(next);
        // Without this release the stale exit task would let a late dismissal quit the app in the
        // middle of another ad.
        EXPECT_FALSE(manager().get_isTask("EXIT"));
        EXPECT_FALSE(shell().bDoingBeadExit);
        net.bead.send(AdEvent::onInterstitialDismiss, "EXIT");
        EXPECT_FALSE(rt::AppLife::instance().quitRequested());
        // Lets the show still pending for this request run out before the next round starts.
        wait(500);
    }
}

TEST_F(MediationTest, TasksKeepTheirItemWhenFreed) {
    auto bead = item("bead/interstitial", "EXIT");
    manager().reg_Task("EXIT", bead);
    manager().reg_Task("MIDDLE", item("middleflip/interstitial", "MIDDLE"));
    // A type outside the known ones is ignored: no task is made for it, and its time reads as 0
    // further down.
    manager().reg_Task("NOPE", bead);
    EXPECT_EQ(manager().get_adType(), "EXIT");
    EXPECT_FALSE(manager().get_isTask("NOPE"));
    // The item must match the one registered. A late event from another network thus leaves the
    // serving item's task at "waiting".
    manager().set_stat("EXIT", item("mopub/interstitial", "EXIT"), "showing");
    EXPECT_EQ(manager().get_stat("EXIT"), "waiting");
    manager().set_stat("EXIT", bead, "showing");
    EXPECT_EQ(manager().get_stat("EXIT"), "showing");
    manager().rm_Task("EXIT");
    EXPECT_FALSE(manager().get_isTask2("EXIT", bead));
    // Freeing clears the registration but leaves the item in the record, so whoever reads adItem
    // has to check the registration first.
    EXPECT_EQ(manager().task("EXIT")->adItem, bead);
    EXPECT_EQ(manager().get_adType(), "MIDDLE");
    EXPECT_EQ(manager().get_time("NOPE"), 0);
}

TEST_F(MediationTest, DisposeReleasesEveryItemAndStopsListening) {
    manager().dispose();
    // The adapter is shared but gets one call per item, so an adapter's dispose has to put up with
    // being repeated.
    EXPECT_EQ(net.mopub.count("dispose"), 4);  // once per item
    EXPECT_TRUE(manager().platforms().empty());
    net.mopub.send(AdEvent::onInterstitialReceive, "BACK");
    EXPECT_TRUE(generic.empty());
}

}  // namespace
