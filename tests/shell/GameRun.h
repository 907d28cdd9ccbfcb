// Runs the main controller headless on the virtual clock as a new process would: the
// process-wide state back to its start, the given service hooks, a storage folder (fresh
// unless given) and an install folder. The log is captured and read back as records.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/Harness.h"
#include "runtime/Json.h"
#include "runtime/Log.h"
#include "runtime/Singletons.h"
#include "runtime/Sound.h"
#include "shell/MainController.h"
#include "shell/Music.h"
#include "shell/base/StateMgr.h"
#include "shell/base/Static.h"

namespace gamerun {

inline void resetProcess() {
    rt::Singletons::resetAll();
    Static::bOpenFinish = false;
    Static::accountingXml = rt::XmlDoc();
    Static::slidingXml = rt::XmlDoc();
    Static::appXml = rt::XmlDoc();
    Static::screenName.clear();
    Static::isHome = false;
    Music::resetForTest();
    rt::SoundMixer::setVolume(1);
}

inline rt::HarnessOptions options(const std::string& storageDir, const std::string& appDir) {
    rt::HarnessOptions o;
    o.storageDir = storageDir;
    o.appDir = appDir;
    return o;
}

class GameRun {
public:
    // before() runs once the harness has set up the stores, before the controller starts.
    explicit GameRun(StartupServices services, const std::string& storageDir = "",
                     const std::string& appDir = SLIDEOUT_APPDIR, const std::function<void()>& before = {})
        : h(options(storageDir, appDir)) {
        resetProcess();
        if (before) before();
        h.start([&](rt::Stage& stage) {
            main = stage.addChild(std::make_shared<MainController>(std::move(services)));
            main->start();
        });
    }

    // Every log record of that kind, oldest first.
    std::vector<rt::Value> records(const std::string& kind) const {
        std::vector<rt::Value> out;
        for (const std::string& line : h.logLines()) {
            rt::Value v = rt::json::parse(line);
            if (v["kind"].asText() == kind) out.push_back(v);
        }
        return out;
    }
    // The values a state field took, in order.
    std::vector<std::string> states(const std::string& field) const {
        std::vector<std::string> out;
        for (const rt::Value& r : records("state"))
            if (r["field"].asText() == field) out.push_back(r["value"].asText());
        return out;
    }
    // When a state field first took a value; -1 when it never did.
    double timeOf(const std::string& field, const std::string& value) const {
        for (const rt::Value& r : records("state"))
            if (r["field"].asText() == field && r["value"].asText() == value) return r["t"].asNumber();
        return -1;
    }
    std::vector<std::string> pages() const {
        std::vector<std::string> out;
        for (const rt::Value& r : records("pageview")) out.push_back(r["page"].asText());
        return out;
    }
    std::string screenSt() const { return StateMgr::instance().screenSt(); }

    rt::Harness h;
    MainController* main = nullptr;
};

}  // namespace gamerun
