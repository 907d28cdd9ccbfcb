/*
 * Builds the screen from a layout file and routes taps on its named buttons through clickBtn,
 * which opens the score window or a share page, or announces an event to whoever shows the screen.
 * Each armed button is held as a Tap, so it can be switched off on its own. Home and next first go
 * through removeAllEvent, which drops the Taps and the back-key listener on the parent, and then
 * dispatch their event. That parent listener is attached when the screen reaches the stage, since
 * no parent exists during construction.
 */
#include "shell/BaseResult.h"

#include <exception>

#include "runtime/DisplayText.h"
#include "runtime/Layout.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "shell/base/Effect.h"
#include "shell/ScoreWindow.h"
#include "shell/ScreenServices.h"
#include "shell/base/Static.h"

using rt::log::ignoringErrors;

namespace {

constexpr const char* kLayout = "assets/ui/result.xml";

}  // namespace

BaseResult::BaseResult() {
    setName("resultScreen");
    // Index 0 is taken each time because a removal shifts the rest down; appending keeps the
    // stacking order. The named lookups below depend on this move having been made.
    std::unique_ptr<rt::Sprite> art = rt::loadLayout(kLayout);
    while (art->numChildren() > 0) addChildAt(art->removeChildAt(0), numChildren());

    rt::XmlDoc generic = ScoreWindow::genericTable();
    if (auto* t = findAs<rt::TextField>("mcs")) t->setText(generic.text("clearwindow/btn_score_calc"));
    if (auto* t = findAs<rt::TextField>("score_share")) t->setText(generic.text("clearwindow/score_share"));
    viralTwitter_ = Static::appXml.text("twitter");
    viralFace_ = Static::appXml.text("facebook");
    if (auto* t = findAs<rt::TextField>("watchTxt")) t->setText(Static::appXml.text("frame3/result/watch_shortest"));
    watchTap_ = armButton("watchButton");

    // Virtual dispatch in a constructor stops at this class anyway; the qualified name makes that
    // visible.
    BaseResult::setButton();
    setViralButton();
    webView_ = ScreenServices::current().createPageViewer();
    addEventListener(
        rt::ev::ADDED_TO_STAGE,
        [this](rt::Event& e) {
            // An event whose target is another object, such as a child, must not attach the
            // listener.
            if (e.target() == this) listenParent();
        },
        lifetime());
}

BaseResult::~BaseResult() {
    // The parent is held as a raw pointer and may be gone first, so its lifetime token is tested
    // before the pointer is used.
    if (hardbackListener_ && !hardbackSourceAlive_.expired()) hardbackSource_->removeEventListener(hardbackListener_);
}

Tap BaseResult::armButton(const std::string& name) {
    return Tap::listen(
        control(name), [this, name] { clickBtn(name); }, lifetime());
}

void BaseResult::listenParent() {
    // A nonzero id means already listening, so being added to the stage again does not make one
    // back press run gotoHome twice.
    if (hardbackListener_ || !parent()) return;
    hardbackSource_ = parent();
    hardbackSourceAlive_ = hardbackSource_->lifetime().token();
    hardbackListener_ = hardbackSource_->addEventListener(
        HARDBACK, [this](rt::Event&) { gotoHome(); }, lifetime());
}

// ---------------------------------------------------------------- buttons

void BaseResult::setButton() {
    homeTap_ = armButton("homeButton");
    mcsTap_ = armButton("mcs");
    if (bNextBtn_Enable_) nextTap_ = armButton("nextButton");
}

void BaseResult::setViralButton() {
    twitterTap_ = armButton("twitterButton");
    faceTap_ = armButton("faceButton");
}

void BaseResult::removeButtonEvent() {
    homeTap_.remove();
    mcsTap_.remove();
    // Clearing the flag makes pressNext return false and keeps a later setButton from arming next
    // again.
    if (bNextBtn_Enable_) {
        nextTap_.remove();
        bNextBtn_Enable_ = false;
    }
}

void BaseResult::removeAllEvent() {
    if (hardbackListener_ && !hardbackSourceAlive_.expired()) hardbackSource_->removeEventListener(hardbackListener_);
    // Zero tells the destructor that there is nothing left to remove.
    hardbackListener_ = 0;
    removeButtonEvent();
    twitterTap_.remove();
    faceTap_.remove();
    watchTap_.remove();
}

void BaseResult::invalidNextButton() {
    bNextBtn_Enable_ = false;
    if (rt::DisplayObject* next = control("nextButton")) next->setAlpha(DISABLED_ALPHA);
    nextTap_.remove();
}

bool BaseResult::pressNext() {
    // A key press takes the same path as a tap, including an overridden clickBtn.
    if (!bNextBtn_Enable_ || !nextTap_.armed()) return false;
    clickBtn("nextButton");
    return true;
}

void BaseResult::invalidWatchButton() {
    if (rt::DisplayObject* watch = control("watchButton")) watch->setAlpha(DISABLED_ALPHA);
    watchTap_.remove();
}

void BaseResult::clickBtn(const std::string& id) {
    Effect::click();
    ScreenServices& s = ScreenServices::current();
    if (id == "mcs") {
        showScoreWindow();
    } else if (id == "homeButton") {
        gotoHome();
    } else if (id == "nextButton") {
        // Switched off before anything is announced, so a second tap or key press cannot send
        // CHANGE twice.
        removeAllEvent();
        ignoringErrors("middle ad", [&] {
            s.setUseOpts(true);
            s.setPrefer(PREFER_NEXT);
            s.showMiddle();
        });
        dispatchEvent(rt::ev::CHANGE);
    } else if (id == "watchButton") {
        // Unlike home and next, this leaves the handlers armed, because the screen is used again
        // after the replay.
        dispatchEvent(WATCH_SHORTEST);
    } else if (id == "twitterButton") {
        ignoringErrors("usage event", [&] { s.usageEvent("ShareTwitter", {{"stat", "open"}}); });
        addView(viralTwitter_);
    } else if (id == "faceButton") {
        ignoringErrors("usage event", [&] { s.usageEvent("ShareFacebook", {{"stat", "open"}}); });
        addView(viralFace_);
    }
}

void BaseResult::gotoHome() {
    ignoringErrors("home ad", [] { ScreenServices::current().setHomeAdName(HOME_AD_NAME); });
    removeAllEvent();
    dispatchEvent(rt::ev::CANCEL);
}

void BaseResult::showLocalnotif() {
    ignoringErrors("notice ad", [] {
        ScreenServices& s = ScreenServices::current();
        s.setUseOpts(true);
        s.setPrefer(PREFER_NOTICE);
        s.showMiddle();
    });
}

// ---------------------------------------------------------------- score window

void BaseResult::showScoreWindow() {
    if (scoreWindow_) return;
    // If construction throws, scoreWindow_ stays null, so the next tap on mcs tries again.
    try {
        scoreWindow_ = std::make_shared<ScoreWindow>();
    } catch (const std::exception& e) {
        rt::log::warn(std::string("score window: ") + e.what());
        return;
    }
    scoreWindow_->addEventListener(
        rt::ev::CANCEL, [this](rt::Event&) { closeScoreWindow(); }, lifetime());
    addChild(scoreWindow_);
}

void BaseResult::closeScoreWindow() {
    if (!scoreWindow_) return;
    // Moving the pointer out empties scoreWindow_ at once, so a repeated CANCEL returns above and
    // a new window can be opened.
    std::shared_ptr<ScoreWindow> window = std::move(scoreWindow_);
    removeChild(window.get());
    // The window's own handler is still running: it goes once the event is over.
    rt::setTimeout([window] {}, 0);
}

// ---------------------------------------------------------------- share pages

void BaseResult::addView(const std::string& address) {
    if (!webView_ || webView_->isWebView()) return;
    std::shared_ptr<rt::DisplayObject> view = webView_->view();
    pageCover_ = ScreenServices::pageCover();
    // The cover goes in before the page, so the page lies on top of it.
    addChild(pageCover_);
    addChild(view);
    webView_->loadWeb(address);
    // The listener of an earlier page is dropped first, so that one CLOSE does not run closeWeb
    // twice.
    if (webCloseListener_) view->removeEventListener(webCloseListener_);
    webCloseListener_ = view->addEventListener(
        rt::ev::CLOSE, [this](rt::Event&) { closeWeb(); }, lifetime());
}

void BaseResult::closeWeb() {
    if (webView_ && webCloseListener_) webView_->view()->removeEventListener(webCloseListener_);
    webCloseListener_ = 0;
    ignoringErrors("page viewer", [this] { takePageOff(); });
}

void BaseResult::takePageOff() {
    // Removal goes through the actual parent, and is skipped if the cover has already been taken
    // off.
    if (pageCover_ && pageCover_->parent()) pageCover_->parent()->removeChild(pageCover_.get());
    pageCover_.reset();
    if (!webView_) return;
    std::shared_ptr<rt::DisplayObject> view = webView_->view();
    if (view->parent()) view->parent()->removeChild(view.get());
}
