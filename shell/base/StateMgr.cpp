/*
 * Keeps the state fields and logs a change before storing it, since the record needs the old value
 * as well as the new. The referrer and push pointers are static and not owned: a reset drops them
 * without deleting.
 */
#include "shell/base/StateMgr.h"

#include "runtime/Log.h"

namespace {

void logChange(const char* field, const std::string& from, const std::string& to) {
    if (from == to) return;
    rt::log::record("state", rt::Record{{"field", field}, {"value", to}, {"from", from}});
}

}  // namespace

bool StateMgr::isBooting = true;
PushExtension* StateMgr::pushExtension = nullptr;
Referrer2* StateMgr::referrer_ = nullptr;

StateMgr::StateMgr() : Singleton("StateMgr") { init(); }

void StateMgr::setAppSt(const std::string& v) {
    logChange("appSt", appSt_, v);
    appSt_ = v;
}

void StateMgr::setScreenSt(const std::string& v) {
    logChange("screenSt", screenSt_, v);
    // After splash, home, home the previous screen is still splash, because the repeated home is
    // skipped.
    if (screenSt_ != v) screenStPre_ = screenSt_;
    screenSt_ = v;
}

void StateMgr::setScreenCmd(const std::string& v) {
    logChange("screenCmd", screenCmd_, v);
    screenCmd_ = v;
}

void StateMgr::setReferrer(Referrer2* referrer) {
    referrer_ = referrer;
    // Passing null clears the pointer but leaves appSt as it was.
    if (referrer) instance().setAppSt(APP_ST_REFERRER);
}

void StateMgr::resetForTest() {
    // Fields are assigned directly, so a reset writes no state records.
    appSt_ = APP_ST_NULL;
    appSs_ = APP_SS_NULL;
    screenSt_ = SCRN_ST_NULL;
    screenStPre_ = SCRN_ST_NULL;
    screenCmd_ = SCRN_CMD_NULL;
    isActive_ = true;
    isOnline_ = true;
    isBooting = true;
    pushExtension = nullptr;
    referrer_ = nullptr;
}
