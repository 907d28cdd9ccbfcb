// The ad mediation: chooses the item serving each banner and full-screen request, keeps one
// ad task per ad type, replaces an item that fails to load, holds the banner back while one
// of the game's own overlays owns the screen, and passes every adapter event on as one
// generic event ("ADMGenericEvent"). Emits "HideWebView" and "ShowWebView" when the
// exclusive display starts and ends.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ads/AdItem.h"
#include "runtime/Events.h"
#include "runtime/Value.h"

class IAdapter;
class IBanner;
class IInterstitial;
class IMorePage;

class AdManager : public rt::EventDispatcher {
public:
    static constexpr const char* AD_TASK_STAT_WAITING = "waiting";
    static constexpr const char* AD_TASK_STAT_SHOWING = "showing";
    static constexpr const char* AD_TASK_STAT_CLICKED = "clicked";
    static constexpr const char* AD_TASK_STAT_DISSMASS = "dissmass";

    static constexpr const char* HIDE_WEB_VIEW = "HideWebView";
    static constexpr const char* SHOW_WEB_VIEW = "ShowWebView";

    // Delay between choosing a full-screen item and asking its adapter to show it.
    static constexpr double SHOW_DELAY_MS = 500;
    // Banner load failures in a row after which no further draw is made.
    static constexpr int MAX_BANNER_FAIL_TRY = 5;

    struct BannerState {
        static constexpr int RELATION = 0;
        static constexpr int ABS = 1;
        int positionType = RELATION;
        bool isBannerVisible = false;
        int adSize = 0;
        int x = 0, y = 0;
        int relationPosition = 0;
    };

    struct AdTask {
        bool isTask = false;
        std::int64_t time = 0;
        std::string stat = AD_TASK_STAT_WAITING;
        std::shared_ptr<AdItem> adItem;
    };

    struct Opts {
        std::string rule = "default";
        std::string prefer;
    };

    struct Callbacks {
        std::function<void()> generic;  // run once when the next full-screen ad ends
        std::function<void()> evaluate;
        std::function<void()> localnotif;
    };

    using ItemPtr = std::shared_ptr<AdItem>;
    using ItemList = std::vector<ItemPtr>;

    static AdManager& instance();

    void configPlatforms(ItemList items, bool autoCache = false);

    void showInterstitialOrCache(const std::string& adType);
    // The EXIT request, the answer to the player's back key on the home screen: the chosen ad
    // goes up at once, without the show delay. False (and no exit task) when none could be
    // shown, so that the key can leave the app instead.
    bool showExitInterstitial();
    void showBanner(int sizeCode, int position);
    void showBannerAbsolute(int sizeCode, double x, double y);
    void hideBanner();

    void showInterstitial(const ItemPtr& item);
    void cacheInterstitial(const std::string& adType, const ItemPtr& item);
    void openInterstitial(IInterstitial* adapter, const std::string& adType = "");
    void openBanner(IBanner* adapter);
    void closeInterstitial(IAdapter* adapter);
    void closeBanner(IAdapter* adapter);

    void cacheMoreApp();
    bool isMoreAppReady();
    void showMoreApp();

    void setTestingDevice(const std::string& id) { testingDeviceID = id; }
    void reset_opts();

    // Ad tasks: one slot per type BANNER, MIDDLE, BACK, EXIT; other types have none.
    void reg_Task(const std::string& adType, const ItemPtr& item);
    void rm_Task(const std::string& adType, const ItemPtr& item = nullptr);
    bool get_isTask(const std::string& adType) const;
    bool get_isTask2(const std::string& adType, const ItemPtr& item) const;
    std::string get_stat(const std::string& adType) const;
    std::int64_t get_time(const std::string& adType) const;
    void set_stat(const std::string& adType, const ItemPtr& item, const std::string& stat);
    // The first of BACK, EXIT, MIDDLE with a registered task; empty when none.
    std::string get_adType() const;
    const AdTask* task(const std::string& adType) const;

    ItemPtr findAdItemByName_AdType(const std::string& name, const std::string& adType) const;
    ItemPtr findAdItemByAdapter_AdType(const IAdapter* adapter, const std::string& adType) const;

    // Exclusive display: every write acts (true hides the banner and emits "HideWebView",
    // false shows the banner where it was last asked for and emits "ShowWebView").
    bool bShowMeOnly() const { return bShowMeOnly_; }
    void setBShowMeOnly(bool on);
    bool bBackflipShowing = false;
    int bannerFailTry = 0;

    Opts opts;
    Callbacks cbs;
    std::string testingDeviceID;

    // Whether the player has accepted the rating reminder (read at each notice-or-rating
    // choice); false until set.
    std::function<bool()> hadShowEvaluate;

    const ItemList& platforms() const { return platforms_; }
    const ItemList& bannerPlatforms() const { return bannerPlatforms_; }
    const ItemList& interstitialPlatforms() const { return interstitialPlatforms_; }
    const ItemList& morePagePlatforms() const { return morePagePlatforms_; }
    int totalBannerRate() const { return totalBannerRate_; }
    int totalInstialRate() const { return totalInstialRate_; }
    int totalMorePageRate() const { return totalMorePageRate_; }
    IBanner* curBanner() const { return curBanner_; }
    const BannerState& bannerState() const { return banner_; }

    // Chooses the item for a request (registering the task of EXIT, BACK and MIDDLE as a
    // side effect, except for the rating reminder); null when nothing fits or list is null.
    ItemPtr nextPlatform(const std::string& adType, int totalRate, const ItemList* list);
    void dispose();

    // Back to the state of a fresh process: unsubscribed from every adapter, no listeners,
    // nothing configured, pending shows dropped (tests).
    void resetForTest();

private:
    AdManager() = default;

    void docacheInterstitial(bool force, const std::string& adType, ItemPtr item);
    void nextAdBanner();
    void updateShowCount(const ItemPtr& item);
    void onAdEvent(IAdapter* adapter, rt::Event& e);
    void subscribe(IAdapter* adapter, const char* const (&types)[6]);
    void unsubscribe(IAdapter* adapter, const char* const (&types)[6]);
    ItemPtr pick(const std::string& name, const std::string& adType, bool registerTask);

    ItemList platforms_, bannerPlatforms_, interstitialPlatforms_, morePagePlatforms_;
    int totalBannerRate_ = 0, totalInstialRate_ = 0, totalMorePageRate_ = 0;
    bool autoCache_ = false;
    IBanner* curBanner_ = nullptr;
    IMorePage* curMorePage_ = nullptr;
    BannerState banner_;
    std::map<std::string, AdTask> tasks_{{AdItem::AD_TYPE_BANNER, {}},
                                         {AdItem::AD_TYPE_MIDDLE, {}},
                                         {AdItem::AD_TYPE_BACK, {}},
                                         {AdItem::AD_TYPE_EXIT, {}}};
    bool bShowMeOnly_ = false;
    // Listener ids per adapter and event type: an adapter hears the handler once per type.
    std::map<IAdapter*, std::map<std::string, rt::ListenerId>> subscriptions_;
    // Moves on at every reset, so that shows still pending from before do nothing.
    std::uint64_t generation_ = 0;
};
