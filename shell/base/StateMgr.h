// Application and screen state: the start-up stage, the screen on show, a request carried
// across a scene change, and whether the app is in front and online. Every change of
// appSt, screenSt and screenCmd is written to the event log (kind "state").
#pragma once

#include <string>

#include "core/Singleton.h"

class Referrer2;
class PushExtension;

class StateMgr : public Singleton<StateMgr> {
public:
    static constexpr const char* APP_ST_NULL = "null";
    static constexpr const char* APP_ST_REFERRER = "referrer";
    static constexpr const char* APP_ST_WAIT_START = "wait-start";
    static constexpr const char* APP_ST_STARTING = "starting";
    static constexpr const char* APP_ST_STARTED = "started";
    static constexpr const char* APP_ST_DEAD = "dead";

    static constexpr const char* APP_SS_NULL = "null";
    static constexpr const char* APP_SS_WAIT = "wait";
    static constexpr const char* APP_SS_LOCK = "checking-Lock";
    static constexpr const char* APP_SS_INVOKE = "onInvoke";
    static constexpr const char* APP_SS_OPEN_BRW = "open-browser";
    static constexpr const char* APP_SS_INVOKE_BRW = "onInvoke-browser";

    static constexpr const char* SCRN_ST_NULL = "null";
    static constexpr const char* SCRN_ST_BOOTING = "booting";
    static constexpr const char* SCRN_ST_SPLASH = "splash";
    static constexpr const char* SCRN_ST_CL_SPLASH = "closeingsplash";
    static constexpr const char* SCRN_ST_HOW_TO = "how_to";
    static constexpr const char* SCRN_ST_1ST_AD = "1st-ad";
    static constexpr const char* SCRN_ST_HOME = "home";
    static constexpr const char* SCRN_ST_HOME_ABOUT = "home-about";
    static constexpr const char* SCRN_ST_SEL_MODE = "sel_mode";
    static constexpr const char* SCRN_ST_SEL_EASY = "selectEasy";
    static constexpr const char* SCRN_ST_SEL_SUBDIV = "selectSubdiv";
    static constexpr const char* SCRN_ST_SEL_Q = "selectQ";
    static constexpr const char* SCRN_ST_GAME = "game";
    static constexpr const char* SCRN_ST_RESULT = "result";
    static constexpr const char* SCRN_ST_BUY = "buy";
    static constexpr const char* SCRN_ST_STATUS = "status";
    static constexpr const char* SCRN_ST_BADGE = "badge";

    static constexpr const char* SCRN_CMD_NULL = "null";
    static constexpr const char* SCRN_CMD_WAIT = "wait";

    StateMgr();
    void init() {}

    const std::string& appSt() const { return appSt_; }
    void setAppSt(const std::string& v);
    const std::string& appSs() const { return appSs_; }
    void setAppSs(const std::string& v) { appSs_ = v; }
    const std::string& screenSt() const { return screenSt_; }
    // Copies the current value into screenStPre first, unless the two are equal.
    void setScreenSt(const std::string& v);
    const std::string& screenStPre() const { return screenStPre_; }
    const std::string& screenCmd() const { return screenCmd_; }
    void setScreenCmd(const std::string& v);
    bool isActive() const { return isActive_; }
    void setIsActive(bool v) { isActive_ = v; }
    bool isOnline() const { return isOnline_; }
    void setIsOnline(bool v) { isOnline_ = v; }

    // True when the process starts; the first entry of the home scene clears it.
    static bool isBooting;
    // Takes the install-referrer object; a non-null one also sets appSt "referrer".
    static void setReferrer(Referrer2* referrer);
    // The push facade, once push registration has completed; null until then.
    static PushExtension* pushExtension;

    // Every field back to its initial value (for tests and a fresh run in the same process).
    void resetForTest();

private:
    static Referrer2* referrer_;

    std::string appSt_ = APP_ST_NULL;
    std::string appSs_ = APP_SS_NULL;
    std::string screenSt_ = SCRN_ST_NULL;
    std::string screenStPre_ = SCRN_ST_NULL;
    std::string screenCmd_ = SCRN_CMD_NULL;
    bool isActive_ = true;
    bool isOnline_ = true;
};
