// The home screen: Relax, Challenge and (once a puzzle has been chosen) Continue, the three
// pages of the maker (more apps, about, help) in a page viewer, the progress transfer's
// backup and restore dialogs, the icon strip of kind
// "men" along the bottom edge and the sound button. The home announces "Start"
// (Continue), "challenge" and "relax"; the main controller changes the scene.
//
// The class tree adds one thing per level: HomeWithBadge the description line,
// HomeWithShop the click sound of every press, HomeWithAdmob the banner around a page.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/Display.h"
#include "shell/base/Tap.h"

class IconStrip;
class Music;
class PageViewer;

class BaseHome : public rt::Sprite {
public:
    static constexpr const char* EVENT_START = "Start";
    static constexpr const char* EVENT_CHALLENGE = "challenge";
    static constexpr const char* EVENT_RELAX = "relax";

    // The maker's page servers, one per platform, and its folder on the Android one.
    static constexpr const char* PAGE_SERVER_IOS = "ipage.maker.test";  // with Env::MAKER_SCHEME
    static constexpr const char* PAGE_SERVER_AND = "page.maker.test";
    static constexpr const char* COMPANY_FOLDER = "maker";

    // The icon strip's place at the design height of 480.
    static constexpr double ICON_Y = 430;
    static constexpr double ICON_H = 50;
    static constexpr double DAMMY_MEN_ALPHA = 0.2;

    // Loads the layout; throws (naming the file) when it cannot be read.
    BaseHome();
    ~BaseHome() override;

    // Creates the icon strip (once the home is on the display).
    void init();
    void setHomeBtn();
    void removeHomeBtn();
    // Removes the icon strip and every button handler.
    void removeWebIcons();
    // A new sound button handler bound to the home's mute_mc.
    std::unique_ptr<Music> muteMc();
    // Takes an open page away and shows the icon strip again.
    void removeWebView();

    bool isExist() const { return isExist_; }
    bool isWebIcon() const { return isWebIcon_; }
    rt::DisplayObject* dammyMen() const { return dammyMen_; }
    void setDammyMen(rt::DisplayObject* placeholder);
    IconStrip* menIconView() const { return menIconView_.get(); }
    PageViewer* webView() const { return webView_.get(); }
    const std::string& OS() const { return os_; }

    // The address of a page button ("moreBtn", "aboutBtn", "helpBtn") on a platform
    // ("ios" or anything else for Android); empty for another id.
    static std::string pageAddress(const std::string& buttonId, const std::string& os);

protected:
    // Runs first in every button handler of the home.
    virtual void onPress() {}
    // Opens a page in the page viewer, unless one is open.
    virtual void addWebView(const std::string& address);
    // The viewer's back button closed the page.
    virtual void closeWebView();

    rt::DisplayObject* control(const std::string& name) const;
    void setText(const std::string& name, const std::string& text);

private:
    void listenPlay(const std::string& name, const char* event);
    void listenPage(const std::string& name, const std::string& id);
    void listenTransfer(const std::string& name, bool backup);
    void openTransfer(bool backup);
    void takePageOff();
    void onHideWebView();
    void onShowWebView();

    bool isExist_ = true;
    bool isWebIcon_ = false;
    rt::DisplayObject* dammyMen_ = nullptr;
    std::weak_ptr<const void> dammyMenAlive_;
    std::unique_ptr<IconStrip> menIconView_;
    std::unique_ptr<PageViewer> webView_;
    std::shared_ptr<rt::Sprite> pageCover_;
    std::shared_ptr<rt::Sprite> transferWindow_;
    rt::ListenerId webCloseListener_ = 0;
    std::string os_;
    std::vector<Tap> buttonHandlers_;
    rt::ListenerId hideListener_ = 0, showListener_ = 0;
};
