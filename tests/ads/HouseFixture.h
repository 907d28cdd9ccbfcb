// Set-up of the tests of the game's own ad screens: the ad fixture with a scripted HTTP
// transport, the harness stage as the ad shell's display root, the app's files, and every
// house adapter, the boot flag and the notice store back to a fresh install.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ads/BackFlipAdapter.h"
#include "ads/Backflip.h"
#include "ads/EvaluateAdapter.h"
#include "ads/LocalNotifAdapter.h"
#include "ads/Lock.h"
#include "ads/LockApi.h"
#include "ads/MiddleFlipAdapter.h"
#include "runtime/Browser.h"
#include "runtime/Files.h"
#include "runtime/HttpFake.h"
#include "runtime/Image.h"
#include "runtime/Json.h"
#include "runtime/Log.h"
#include "runtime/Singletons.h"
#include "runtime/Store.h"
#include "runtime/WebView.h"
#include "runtime/Xml.h"
#include "shell/base/Env.h"
#include "shell/base/Static.h"
#include "tests/ads/AdsFixture.h"

inline void resetHouse() { rt::Singletons::resetAll(); }

// A PNG of w x h pixels of one colour, as a server would send it. The scratch file is the
// process's own: CTest runs the test programs side by side.
inline std::string pngBytes(int w, int h, std::uint32_t argb = 0xFF3FA7D6) {
    std::string path = (std::filesystem::temp_directory_path() / ("house-test-" + std::to_string(::getpid()) + "-" +
                                                                  std::to_string(w) + "x" + std::to_string(h) + ".png"))
                           .string();
    std::vector<std::uint32_t> pixels(std::size_t(w) * h, argb);
    if (!rt::image::savePng(path, pixels.data(), w, h)) return {};
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(path);
    return bytes;
}

class HouseTest : public AdsTest {
protected:
    void SetUp() override {
        rt::files::setAppDir(SLIDEOUT_APPDIR);
        AdsTest::SetUp();
        http = rt::FakeHttpTransport::install();
        resetHouse();
        shell().stage = &harness->stage();
        Static::appXml = rt::XmlDoc::parse(rt::files::readAppText("xml/and-app-en.xml"));
    }
    void TearDown() override {
        resetHouse();
        rt::http::setTransport(nullptr);
        Static::appXml = rt::XmlDoc();
        AdsTest::TearDown();
    }

    // The stage's children of that name.
    int onStage(const std::string& name) const {
        int n = 0;
        for (auto& c : harness->stage().children()) n += c->name() == name;
        return n;
    }
    // Requests sent whose address starts with prefix.
    int sent(const std::string& prefix) const {
        int n = 0;
        for (auto& x : http->sent()) n += x.url.rfind(prefix, 0) == 0;
        return n;
    }
    // Log records of a kind with field == value.
    int logged(const std::string& kind, const std::string& field, const std::string& value) const {
        int n = 0;
        for (const std::string& line : rt::log::lines()) {
            rt::Value v = rt::json::parse(line);
            n += v["kind"].asText() == kind && v[field].asText() == value;
        }
        return n;
    }
    // A fresh process on the same storage: stores read again from disk, the house singletons
    // reset (the mediation keeps the configuration the fixture gave it).
    void restart() {
        rt::Store::closeAll();
        BackFlipAdapter::instance().resetForTest();
        MiddleFlipAdapter::instance().resetForTest();
        EvaluateAdapter::instance().resetForTest();
        LocalNotifAdapter::instance().resetForTest();
        Lock::instance().resetForTest();
        LockApi::instance().resetForTest();
    }

    std::shared_ptr<rt::FakeHttpTransport> http;
};
