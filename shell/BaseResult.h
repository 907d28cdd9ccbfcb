// The result screen laid over the game scene after a clear: the lines the game scene fills
// (clearTxt, levelTxt, movementTxt, the stars, score, solvedNum, getCoin, coinState, ...),
// next and home, the score window, sharing on Twitter and Facebook in a page viewer. It
// never changes scenes: home and the hardware back (HARDBACK on its parent) announce
// cancel, next announces change; after either the screen is inert. "Watch the shortest"
// announces WATCH_SHORTEST: the game scene replays the stored solution and brings the
// screen back.
//
// The class tree: ResultWithGameFeat adds the GameFeat button (its overrides call the base
// first), ResultWithAdmob hides the banner while a share page is open (its overrides act
// first). The game scene builds a ResultWithAdmob.
#pragma once

#include <memory>
#include <string>

#include "runtime/Display.h"
#include "shell/base/Tap.h"

class PageViewer;
class ScoreWindow;

class BaseResult : public rt::Sprite {
public:
    static constexpr const char* HARDBACK = "HARDBACK";
    static constexpr const char* HOME_AD_NAME = "Result.Home.Button";
    static constexpr const char* PREFER_NEXT = "beadopt/interstitial";
    static constexpr const char* PREFER_NOTICE = "localnotif/interstitial";
    static constexpr const char* WATCH_SHORTEST = "WatchShortest";
    static constexpr double DISABLED_ALPHA = 0.3;

    // Loads the layout (throws naming the file when it cannot be read), fills mcs and
    // score_share, arms the buttons and makes the page viewer.
    BaseResult();
    ~BaseResult() override;

    // Next dimmed to 30 % and inert (the last puzzle of the data).
    void invalidNextButton();
    // Next pressed from the keyboard; false when it is switched off.
    bool pressNext();
    // Asks for a middle advertisement with the notice preferred.
    void showLocalnotif();
    void showScoreWindow();
    // "Watch the shortest" dimmed and inert (no stored solution to show).
    void invalidWatchButton();

    bool bNextBtn_Enable() const { return bNextBtn_Enable_; }
    ScoreWindow* scoreWindow() const { return scoreWindow_.get(); }
    PageViewer* webView() const { return webView_.get(); }
    const std::string& VIRAL_TWITTER() const { return viralTwitter_; }
    const std::string& VIRAL_FACE() const { return viralFace_; }

protected:
    // In this order the overridable steps.
    virtual void setButton();
    virtual void removeButtonEvent();
    virtual void clickBtn(const std::string& id);
    virtual void addView(const std::string& address);
    virtual void closeWeb();

    // A click handler on a named button of the screen that runs clickBtn with its name.
    Tap armButton(const std::string& name);
    rt::DisplayObject* control(const std::string& name) const { return findByName(name); }

private:
    void setViralButton();
    void gotoHome();
    void removeAllEvent();
    void listenParent();
    void closeScoreWindow();
    void takePageOff();

    bool bNextBtn_Enable_ = true;
    Tap homeTap_, mcsTap_, nextTap_, twitterTap_, faceTap_, watchTap_;
    std::shared_ptr<ScoreWindow> scoreWindow_;
    std::unique_ptr<PageViewer> webView_;
    std::shared_ptr<rt::Sprite> pageCover_;
    rt::ListenerId webCloseListener_ = 0;
    std::string viralTwitter_, viralFace_;
    rt::DisplayObject* hardbackSource_ = nullptr;
    std::weak_ptr<const void> hardbackSourceAlive_;
    rt::ListenerId hardbackListener_ = 0;
};
