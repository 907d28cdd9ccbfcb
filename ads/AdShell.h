// The one entry point through which the screens ask for advertising, and the keeper of the
// reactions that belong with it: the hardware back key ("keyBack" on every screen but home),
// leaving and re-entering the app, and the shared start record. All requests are dropped
// before initAdmanager and while the remote boot flag is off.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/Singleton.h"
#include "runtime/Events.h"

namespace rt {
class DisplayObjectContainer;
}
class AdManager;

class AdShell : public rt::EventDispatcher, public Singleton<AdShell> {
public:
    static constexpr const char* DeactivateModeExitApp = "DeactivateModeExitApp";
    static constexpr const char* DeactivateModeExitRoom = "DeactivateModeExitRoom";
    static constexpr const char* DeactivateModeStopPlay = "DeactivateModeStopPlay";
    static constexpr const char* DeactivateModeBackPlay = "DeactivateModeBackPlay";

    static constexpr const char* KEY_BACK_EVENT = "keyBack";
    static constexpr const char* HOME_AD_RESULT = "Result.Home.Button";
    // Sent as `clientid` with every flip wall request.
    static constexpr const char* MEDIATOR_TOKEN = "SLIDE_OUT";

    // Start-up and run flags shared with other parts of the game.
    struct StartEnv {
        bool bEnvCheckFinished = false;
        bool bFirstStart = true;  // cleared by the install-referrer component
        std::string refURL;
        bool bSendRefFinish = false;
        bool bPushAnswer = false;
        std::string mediatorToken = MEDIATOR_TOKEN;
        bool bLockAnswer = false;  // set when the boot flag answered from its store
        bool bAuthComplete = false;
        bool bRunInitalMode = true;
        double beganTime = 0;
        bool bSkipTralScreen = false;
        bool bRun1stHome = true;  // until the first home of the run has asked for its back ad
        bool bActivateByPush = false;
        std::string pushUrl;
    };

    AdShell();

    // Builds the eleven ad items, configures the mediation with them and creates GameFeat.
    // While the remote boot flag is off the configuration (which starts the networks' first
    // loads) waits for the first request made with the flag on, so that no ad is fetched
    // for a run that cannot show one.
    void initAdmanager();
    // Subscribes (weakly) to the app's key presses, deactivation and activation.
    void initAppMonitor();

    // BACK and MIDDLE reach the mediation DELAY_SHOW_AD ms later; the argument of showBack
    // does not change that. The callback of showMiddle runs when the next full-screen ad
    // ends with a close or dismiss.
    void showBack(double delay = 0);
    void showMiddle(std::function<void()> callback = {});
    // The exit ad goes up at once; false when none could be shown (flag off, no manager,
    // the network has no ad).
    bool showExit();
    // The position is clamped into 1..9.
    void showBannerRelation(int sizeCode, int position);
    void showBannerAbsolute(int sizeCode, int x, int y);
    void hideBanner();

    void procAppActivate();
    void procAppDeactivate();

    // The flip wall address with clientid, platform and locale appended.
    std::string setBMFlipUrlParams(const std::string& address) const;

    // Ends the usage-event analytics session, then quits the app.
    void endSessionAndQuit();
    // lock_flag of the remote boot flag: while false no request goes through.
    bool lockOn() const;
    // The screen state, except that "home" counts only while the home screen is built: between
    // a tap on Relax or Continue and the next scene's own state the state still reads "home".
    std::string screenOnShow() const;

    rt::DisplayObjectContainer* stage = nullptr;
    AdManager* adManager = nullptr;
    bool useOpts = false;
    std::string homeAdName;
    bool bDoingBeadExit = false;
    // The screen on show when the last BACK request was made: a back ad shows only while the
    // player is still there.
    std::string backRequestScreen;
    // True while the player is on that screen (or no BACK request named one).
    bool onBackRequestScreen() const;
    std::string deactivate_mode = DeactivateModeExitRoom;
    double DELAY_SHOW_AD = 100;
    StartEnv startEnv;

    // Replaces lock_flag of LockApi as the flag read before every request (tests).
    std::function<bool()> lockFlag;
    // Ends the session of the usage-event analytics service.
    std::function<void()> endUsageSession;

    // Back to the state of a fresh process (tests): no manager, flags and record reset,
    // app monitoring off; the hooks are kept.
    void resetForTest();

private:
    void onKeyDown(rt::Event& e);
    void configure();
    // The manager, configured now if initAdmanager is waiting for the flag; null before.
    AdManager* manager();

    bool adsWanted_ = false;
    bool monitoring_ = false;
    std::unique_ptr<rt::Lifetime> monitorLife_ = std::make_unique<rt::Lifetime>();
    std::uint64_t generation_ = 0;
};
