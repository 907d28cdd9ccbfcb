// What the two flip walls share: a darkened full-screen layer, a campaign list fetched from
// the maker's ad server, one campaign drawn at random, its picture fitted into 0.9 of the
// display and centred, and a close button on the picture's corner. A tap on the picture
// opens the campaign's link in the browser.
//
// Until its picture is ready the wall shows nothing and takes no tap: the dark layer, the
// picture and the close button go up together. A wall whose list or picture has not come
// within SHOW_WITHIN_MS of its request gives up (CANCEL). Once up, it takes no tap for its
// first half second, nor one whose press began before it came up. Once up, the back key closes
// it as its close button does (and nothing else happens with that press).
//
// Events: CLOSE (closed, or the picture tapped), CANCEL (nothing to show: network error,
// not JSON, empty list, picture failure, too late), UNAVAILABLE (the drawn campaign cannot
// be read or has no picture), OFF_WEB_VIEW (the picture is on screen), LOADED (list handled,
// picture requested). The wall never takes itself off the display tree; its owner does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ads/CloseButton.h"
#include "runtime/Display.h"
#include "runtime/Http.h"
#include "runtime/Loader.h"
#include "runtime/Loop.h"
#include "runtime/TapGuard.h"
#include "runtime/Value.h"

class FlipWall : public rt::Sprite {
public:
    static constexpr std::uint32_t BackgroundColor = 0x000000;
    static constexpr double BackgroundAlpha = 0.7;
    static constexpr double AdScreenRate = 0.9;
    // A picture kept in the store "test" is used while it is younger than this.
    static constexpr double TEST_PICTURE_MAX_AGE_MS = 3600.0 * 1000.0;
    // How long the list and the picture may take together.
    static constexpr double SHOW_WITHIN_MS = 5000;

    static constexpr const char* UNAVAILABLE = "unavailable";
    static constexpr const char* OFF_WEB_VIEW = "offWebView";
    static constexpr const char* LOADED = "loaded";
    static constexpr const char* TEST_STORE = "test";

    ~FlipWall() override;

    // "display": show the wall and send the request; "hide": hide it.
    void control(const std::string& what);

    const std::string& url() const { return url_; }
    // The drawn campaign's link, yen signs removed; empty until one is drawn.
    const std::string& link() const { return link_; }
    rt::Loader* picture() const { return picture_.get(); }
    CloseButton* closeButton() const { return close_.get(); }
    // The dark layer, the picture and the close button are up.
    bool shown() const { return shown_; }
    // Asked when the picture is ready: false drops the wall (CANCEL) instead of showing it.
    std::function<bool()> mayPutUp;

    // The campaign index for n campaigns and a draw r in [0, 1): r × n − 0.5 rounded half up.
    static int campaignIndex(double r, std::size_t n);
    // The text without its yen signs (U+00A5).
    static std::string removeYen(const std::string& text);

protected:
    // requestOnAdd: the wall sends its request as soon as it is put on the display tree.
    FlipWall(std::string url, bool requestOnAdd, const char* name);

    // The picture is on screen (before OFF_WEB_VIEW is emitted).
    virtual void onPictureShown() {}

private:
    void onAdded();
    void request();
    void onAnswer(const std::string& text);
    void showCampaign(const rt::Value& campaign);
    void onPictureLoaded();
    void onPictureFailed();
    void putUp();
    void giveUp();
    void jump();
    void close();
    void emit(const char* type);
    double rootWidth() const;
    double rootHeight() const;

    std::string url_;
    bool requestOnAdd_;
    bool shown_ = false;
    bool ended_ = false;    // cancelled for lateness: later answers are dropped
    bool handled_ = false;  // the list has been answered (acted on once)
    rt::TimerId deadline_ = 0;
    rt::TapGuard tapGuard_;
    std::string link_;
    std::unique_ptr<rt::HttpRequest> request_;
    std::shared_ptr<rt::Loader> picture_;
    std::shared_ptr<CloseButton> close_;
    rt::ListenerId pictureDone_ = 0, pictureError_ = 0, pictureUnload_ = 0;
};
