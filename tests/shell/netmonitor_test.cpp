/*
 * Checks how the network monitor turns connection changes into an error panel and into connect and
 * disconnect events. The fixture scripts the network, so a test goes offline or online by calling
 * setOnline, and the monitor reacts before that call returns. A monitor makes its first check
 * while it is being constructed; the event log can only be attached afterwards and so misses that
 * one. Profile and text table are therefore set before a monitor is built.
 */
#include <gtest/gtest.h>

#include "runtime/Files.h"
#include "runtime/NetworkInfo.h"
#include "runtime/Singletons.h"
#include "shell/CheckNetworkStatus.h"
#include "shell/base/Static.h"
#include "tests/shell/TestSupport.h"

namespace {

using shelltest::EventLog;
using shelltest::ProfileGuard;

class NetMonitorTest : public ::testing::Test {
protected:
    // The order counts: the app directory must be known before useTable reads from it, and the
    // reset comes before setScripted so that it cannot undo the scripting.
    void SetUp() override {
        rt::files::setAppDir(SLIDEOUT_APPDIR);
        rt::Singletons::resetAll();
        rt::NetworkInfo::instance().setScripted(true);
        ProfileGuard::use("android", "en");
        useTable("en");
    }
    // The text table is a static that other tests share, so it is emptied by hand, and the
    // directory is set again because one test points it elsewhere.
    void TearDown() override {
        rt::Singletons::resetAll();
        Static::appXml = rt::XmlDoc();
        rt::files::setAppDir(SLIDEOUT_APPDIR);
    }
    static void useTable(const std::string& lang) {
        Static::appXml = rt::XmlDoc::parse(rt::files::readAppText("xml//and-app-" + lang + ".xml"));
    }
    static void setOnline(bool on) { rt::NetworkInfo::instance().setOnline(on); }
    // Asks for all signs at once: the flag, the panel object, its place among the children and the
    // named window inside it.
    static bool panelShown(CheckNetworkStatus& m) {
        return m.hasDialog && m.panel && m.contains(m.panel.get()) && m.findByName("networkErrorWindow");
    }

    ProfileGuard profile_;
};

TEST_F(NetMonitorTest, CreatedOfflineShowsThePanelUntilConnected) {
    setOnline(false);
    CheckNetworkStatus monitor;
    EventLog log;
    log.listen(monitor, {CheckNetworkStatus::NETWORK_CONNECT, CheckNetworkStatus::NETWORK_DISCONNECT});
    EXPECT_TRUE(panelShown(monitor));
    EXPECT_EQ(monitor.panel->titleTxt->text(), "Communication error");
    EXPECT_EQ(monitor.panel->messageTxt->text(), "Please try again in a good place of the radio waves.");
    setOnline(false);  // still offline: the panel is not added twice and nothing is announced
    EXPECT_EQ(log.joined(), "");
    setOnline(true);
    EXPECT_EQ(log.joined(), "NETWORK_CONNECT");
    EXPECT_FALSE(monitor.hasDialog);
    EXPECT_EQ(monitor.numChildren(), 0);
}

// Going online is announced on each call, even when nothing changed: two calls in a row give two
// NETWORK_CONNECT entries.
TEST_F(NetMonitorTest, EveryConnectedChangeAnnouncesAgain) {
    CheckNetworkStatus monitor;  // online: no panel, and the first check was heard by nobody
    EventLog log;
    log.listen(monitor, {CheckNetworkStatus::NETWORK_CONNECT, CheckNetworkStatus::NETWORK_DISCONNECT});
    EXPECT_FALSE(monitor.hasDialog);
    EXPECT_EQ(log.joined(), "");
    setOnline(true);
    setOnline(true);
    setOnline(false);
    EXPECT_TRUE(panelShown(monitor));
    setOnline(true);
    EXPECT_EQ(log.joined(), "NETWORK_CONNECT,NETWORK_CONNECT,NETWORK_DISCONNECT,NETWORK_CONNECT");
}

// Under the ios profile later changes are ignored: the panel from the first check stays up
// although the network is back.
TEST_F(NetMonitorTest, IosKeepsTheFirstCheck) {
    ProfileGuard::use("ios", "en");
    setOnline(false);
    CheckNetworkStatus monitor;
    EventLog log;
    log.listen(monitor, {CheckNetworkStatus::NETWORK_CONNECT, CheckNetworkStatus::NETWORK_DISCONNECT});
    EXPECT_EQ(monitor.OS, "ios");
    setOnline(true);
    EXPECT_TRUE(panelShown(monitor));
    EXPECT_EQ(log.joined(), "");
}

TEST_F(NetMonitorTest, NoInterfaceListShowsThePanel) {
    rt::NetworkInfo::instance().setScriptedSupported(false);
    CheckNetworkStatus monitor;
    EXPECT_FALSE(monitor.checkNetwork());
    EXPECT_TRUE(panelShown(monitor));
    // Without support no listener is registered, so no later change can reach this monitor.
    EXPECT_FALSE(rt::NetworkInfo::instance().hasEventListener(rt::ev::NETWORK_CHANGE));
}

TEST_F(NetMonitorTest, DisposeAnnouncesConnectAndStopsListening) {
    setOnline(false);
    CheckNetworkStatus monitor;
    EventLog log;
    log.listen(monitor, {CheckNetworkStatus::NETWORK_CONNECT, CheckNetworkStatus::NETWORK_DISCONNECT});
    // The network is still offline here; disposing announces the connect all the same, and the two
    // changes below add nothing to the log.
    monitor.dispose();
    EXPECT_EQ(log.joined(), "NETWORK_CONNECT");
    EXPECT_FALSE(monitor.hasDialog);
    EXPECT_EQ(monitor.panel, nullptr);
    EXPECT_EQ(monitor.numChildren(), 0);
    setOnline(false);
    setOnline(true);
    EXPECT_EQ(log.joined(), "NETWORK_CONNECT");
}

TEST_F(NetMonitorTest, DroppedMonitorIsForgottenByTheNetwork) {
    { CheckNetworkStatus monitor; }
    setOnline(false);  // must not reach the dropped monitor
    setOnline(true);
    SUCCEED();
}

// The handler destroys the monitor in the middle of the monitor's own dispatch. After announcing a
// connect, the monitor must therefore not touch its members any more.
TEST_F(NetMonitorTest, ListenerMayDropTheMonitorOnConnect) {
    setOnline(false);
    auto monitor = std::make_unique<CheckNetworkStatus>();
    monitor->addEventListener(CheckNetworkStatus::NETWORK_CONNECT, [&](rt::Event&) { monitor.reset(); });
    setOnline(true);
    EXPECT_EQ(monitor, nullptr);
}

TEST_F(NetMonitorTest, JapaneseTexts) {
    useTable("ja");
    setOnline(false);
    CheckNetworkStatus monitor;
    EXPECT_EQ(monitor.panel->titleTxt->text(), "通信エラー");
    EXPECT_EQ(monitor.panel->messageTxt->text(), "電波の良い所で再度試してください。");
}

// The text table was already loaded in SetUp, so the title is still found although the app
// directory is now empty.
TEST_F(NetMonitorTest, PanelWithoutItsLayoutStillTellsTheProblem) {
    shelltest::ScratchDir empty("netpanel");
    rt::files::setAppDir(empty.str());
    setOnline(false);
    CheckNetworkStatus monitor;
    EXPECT_TRUE(panelShown(monitor));
    EXPECT_EQ(monitor.panel->titleTxt->text(), "Communication error");
}

}  // namespace
