// Common ground of the service tests: fresh storage, a scripted HTTP transport, the device
// profile of a platform, the simulated native halves reset, the log captured in memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/AppLife.h"
#include "runtime/Browser.h"
#include "runtime/Device.h"
#include "runtime/Files.h"
#include "runtime/HttpFake.h"
#include "runtime/Json.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "runtime/NativeExtension.h"
#include "runtime/Store.h"
#include "runtime/sim/RemoteNotifier.h"
#include "runtime/sim/SimDialog.h"
#include "runtime/sim/SimPush.h"
#include "services/PushExtension.h"
#include "services/ServiceRequest.h"

class ServicesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = ::testing::TempDir() + "services_test_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        rt::Store::setRoot(dir_);
        rt::files::setAppDir(SLIDEOUT_APPDIR);
        rt::Loop::instance().reset();
        rt::AppLife::instance().reset();
        http_ = rt::FakeHttpTransport::install();
        rt::sim::SimPush::instance().reset();
        rt::sim::SimPush::instance().install();
        rt::SimRemoteNotifier::instance().reset();
        rt::browser::clearOpened();
        rt::log::captureToMemory(true);
        rt::log::clearCapture();
        saved_ = rt::device::profile();
        useProfile("android");
    }
    void TearDown() override {
        PushExtension::releaseInstance();
        ServiceRequest::cancelAll();
        rt::sim::clearNativeDialogs();
        rt::sim::SimPush::instance().uninstall();
        rt::device::setProfile(saved_);
        rt::http::setTransport(nullptr);
        rt::log::captureToMemory(false);
        rt::Store::closeAll();
        rt::Loop::instance().reset();
        std::filesystem::remove_all(dir_);
    }

    // A named device profile, English (US), nine hours east of Greenwich.
    void useProfile(const std::string& name, const std::string& language = "en-US", int utcOffset = 9 * 3600) {
        rt::DeviceProfile p = rt::device::profileFor(name);
        p.preferredLanguages = {language};
        p.utcOffsetSeconds = utcOffset;
        rt::device::setProfile(p);
    }
    // What the next run of the app sees: only what was written out, a new push facade.
    void restart() {
        PushExtension::releaseInstance();
        ServiceRequest::cancelAll();
        rt::Store::closeAll();
        http_->clearSent();
        rt::log::clearCapture();
    }
    // A few loop steps: status events, HTTP answers and zero-delay timers arrive.
    static void settle(int steps = 6) {
        for (int i = 0; i < steps; ++i) rt::Loop::instance().advance(1);
    }
    // The requests sent to a path, decoded.
    std::vector<rt::Value> bodiesTo(const std::string& path) const {
        std::vector<rt::Value> out;
        for (const auto& x : http_->sent())
            if (x.url.size() >= path.size() && x.url.compare(x.url.size() - path.size(), path.size(), path) == 0)
                out.push_back(x.body.empty() ? rt::Value() : rt::json::parse(x.body));
        return out;
    }
    // Log records of a kind, decoded.
    static std::vector<rt::Value> logged(const std::string& kind) {
        std::vector<rt::Value> out;
        for (const auto& line : rt::log::lines()) {
            rt::Value v = rt::json::parse(line);
            if (v["kind"].asText() == kind) out.push_back(v);
        }
        return out;
    }

    std::string dir_;
    std::shared_ptr<rt::FakeHttpTransport> http_;
    rt::DeviceProfile saved_;
};
