/*
 * Builds the home screen from a layout file, fills in its texts and connects its buttons, looking
 * controls up by name and skipping absent ones. Button handlers are collected in buttonHandlers_
 * so that they can be dropped together. Play buttons tear the controls down and announce an event,
 * while page and transfer buttons open something on the stage above the home. isExist_ and
 * isWebIcon_ decide whether the hide and show notices still act on the icon strip.
 */
#include "shell/BaseHome.h"

#include "shell/base/Env.h"

#include "coins/TransferWindow.h"
#include "core/LevelManager.h"
#include "runtime/DisplayText.h"
#include "runtime/Layout.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "runtime/Stage.h"
#include "shell/Music.h"
#include "shell/ScreenServices.h"
#include "shell/base/Static.h"

using rt::log::ignoringErrors;

namespace {

constexpr const char* kLayout = "assets/ui/home.xml";

}  // namespace

BaseHome::BaseHome() : os_(Static::OS()) {
    setName("home");
    // Taking the first child each time and appending it keeps the layout's stacking order.
    std::unique_ptr<rt::Sprite> art = rt::loadLayout(kLayout);
    while (art->numChildren() > 0) addChildAt(art->removeChildAt(0), numChildren());

    const rt::XmlDoc& xml = Static::appXml;
    setText("relaxButton", xml.text("frame1/home/relax_button"));
    setText("challengeButton", xml.text("frame1/home/challenge_button"));
    setText("startButton", xml.text("frame1/home/continue_button"));
    setText("relaxDesc", xml.text("frame1/home/relax_desc"));
    setText("challengeDesc", xml.text("frame1/home/challenge_desc"));
    setText("backupButton", xml.text("frame1/transfer/backup_button"));
    setText("restoreButton", xml.text("frame1/transfer/restore_button"));
    setHomeBtn();

    webView_ = ScreenServices::current().createPageViewer();

    rt::EventDispatcher& notices = ScreenServices::current().webViewNotices();
    hideListener_ = notices.addEventListener(
        "HideWebView", [this](rt::Event&) { onHideWebView(); }, lifetime());
    showListener_ = notices.addEventListener(
        "ShowWebView", [this](rt::Event&) { onShowWebView(); }, lifetime());
}

// The dialog, the page and its cover were added to the stage, not to the home, so they would stay
// on display unless taken off here.
BaseHome::~BaseHome() {
    ignoringErrors("transfer dialog", [this] {
        if (transferWindow_ && transferWindow_->parent()) transferWindow_->parent()->removeChild(transferWindow_.get());
    });
    if (menIconView_) ignoringErrors("icon strip", [this] { menIconView_->remove(); });
    takePageOff();
}

void BaseHome::takePageOff() {
    ignoringErrors("page viewer", [this] {
        if (pageCover_ && pageCover_->parent()) pageCover_->parent()->removeChild(pageCover_.get());
        pageCover_.reset();
        if (!webView_) return;
        // Only the link to the parent is cut; webView_ stays, so another page can be opened later.
        std::shared_ptr<rt::DisplayObject> view = webView_->view();
        if (rt::DisplayObjectContainer* parent = view->parent()) parent->removeChild(view.get());
    });
}

rt::DisplayObject* BaseHome::control(const std::string& name) const { return getChildByName(name); }

void BaseHome::setText(const std::string& name, const std::string& text) {
    rt::DisplayObject* o = control(name);
    // The name may belong to a text field or to a container holding a field of the same name, and
    // the inner one wins. A missing control passes through the casts as null and nothing is set.
    if (auto* holder = dynamic_cast<rt::DisplayObjectContainer*>(o))
        if (rt::DisplayObject* inner = holder->getChildByName(name)) o = inner;
    if (auto* t = dynamic_cast<rt::TextField*>(o)) t->setText(text);
}

void BaseHome::setDammyMen(rt::DisplayObject* placeholder) {
    dammyMen_ = placeholder;
    // The token lets init() notice that the placeholder has gone. A null placeholder leaves an
    // empty token, which counts as expired.
    dammyMenAlive_ = placeholder ? placeholder->lifetime().token() : std::weak_ptr<const void>{};
    if (placeholder) placeholder->setAlpha(DAMMY_MEN_ALPHA);
}

// ---------------------------------------------------------------- buttons

void BaseHome::setHomeBtn() {
    // Old handlers go first, so calling this again does not make a button react twice.
    removeHomeBtn();
    bool canContinue = LevelManager::testSoLevelId();
    if (rt::DisplayObject* start = control("startButton")) start->setVisible(canContinue);
    if (rt::DisplayObject* play = control("playButton")) play->setAlpha(canContinue ? 1 : 0);
    // Without a puzzle to continue, the start button is hidden and also gets no handler.
    if (canContinue) listenPlay("startButton", EVENT_START);
    listenPlay("challengeButton", EVENT_CHALLENGE);
    listenPlay("relaxButton", EVENT_RELAX);
    listenPage("moreButton", "moreBtn");
    listenPage("aboutButton", "aboutBtn");
    listenPage("helpButton", "helpBtn");
    listenTransfer("backupButton", true);
    listenTransfer("restoreButton", false);
}

void BaseHome::removeHomeBtn() {
    for (Tap& t : buttonHandlers_) t.remove();
    buttonHandlers_.clear();
}

void BaseHome::listenPlay(const std::string& name, const char* event) {
    rt::DisplayObject* button = control(name);
    if (!button) return;
    std::string type = event;
    buttonHandlers_.push_back(Tap::listen(
        button,
        [this, type] {
            onPress();
            // From here the hide and show notices are ignored. Nothing sets the flag back, so a
            // home that has announced a play event is meant to be replaced.
            isExist_ = false;
            removeWebIcons();
            dispatchEvent(type);
        },
        lifetime()));
}

void BaseHome::listenPage(const std::string& name, const std::string& id) {
    rt::DisplayObject* button = control(name);
    if (!button) return;
    buttonHandlers_.push_back(Tap::listen(
        button,
        [this, id] {
            onPress();
            addWebView(pageAddress(id, os_));
        },
        lifetime()));
}

void BaseHome::listenTransfer(const std::string& name, bool backup) {
    rt::DisplayObject* button = control(name);
    if (!button) return;
    buttonHandlers_.push_back(Tap::listen(
        button,
        [this, backup] {
            onPress();
            openTransfer(backup);
        },
        lifetime()));
}

void BaseHome::openTransfer(bool backup) {
    // A dialog still on display blocks a second one; a closed one has no parent and is simply
    // replaced.
    if (transferWindow_ && transferWindow_->parent()) return;
    // stage() is null while the home is off the display, hence the fallback to the current stage.
    rt::Stage* st = stage() ? stage() : rt::Stage::current();
    if (!st) return;
    auto window =
        std::make_shared<TransferWindow>(backup ? TransferWindow::Mode::Backup : TransferWindow::Mode::Restore);
    transferWindow_ = window;
    // The listener is stored in the window itself, so capturing a shared pointer would make the
    // window keep itself alive. If it is gone when the timeout runs, lock() gives null and nothing
    // happens.
    std::weak_ptr<rt::Sprite> weak = window;
    window->addEventListener(
        rt::ev::CLOSE,
        [weak](rt::Event&) {
            // Taken off after its own event has ended.
            rt::setTimeout(
                [weak] {
                    if (auto w = weak.lock())
                        if (rt::DisplayObjectContainer* p = w->parent()) p->removeChild(w.get());
                },
                0);
        },
        lifetime());
    st->addChild(window);
}

std::unique_ptr<Music> BaseHome::muteMc() {
    return std::make_unique<Music>(dynamic_cast<rt::Clip*>(control("mute_mc")));
}

std::string BaseHome::pageAddress(const std::string& buttonId, const std::string& os) {
    bool ios = os == "ios";
    std::string server = Env::MAKER_SCHEME + "://" + (ios ? PAGE_SERVER_IOS : PAGE_SERVER_AND);
    if (buttonId == "moreBtn")
        return server +
               (ios ? std::string("/page/top/morelink") : std::string("/page/") + COMPANY_FOLDER + "/morelink");
    // About and help use the same path on both platforms, so only the server differs; the "more"
    // page differs in its folder as well.
    if (buttonId == "aboutBtn") return server + "/page/about/tvro";
    if (buttonId == "helpBtn") return server + "/page/help/tvro";
    return {};
}

// ---------------------------------------------------------------- icon strip and pages

void BaseHome::init() {
    // Set even when no strip gets created below, so the flag alone does not prove that
    // menIconView_ exists.
    isWebIcon_ = true;
    rt::Stage* st = stage() ? stage() : rt::Stage::current();
    // setDammyMen must have been called with a living placeholder before this, or no strip
    // appears. An existing strip is kept.
    if (!st || dammyMenAlive_.expired() || menIconView_) return;
    // On a viewport 960 high k is 2: the strip is 100 high at y = 860 and ends exactly at the
    // bottom edge, as 430 + 50 makes the design height of 480.
    double k = st->viewportHeight() / rt::Stage::kDesignHeight;
    ignoringErrors("icon strip", [&] {
        menIconView_ = ScreenServices::current().createIconStrip(*st, os_, "men", ICON_H * k, 0, ICON_Y * k);
    });
}

void BaseHome::removeWebIcons() {
    isWebIcon_ = false;
    if (menIconView_) ignoringErrors("icon strip", [this] { menIconView_->remove(); });
    menIconView_.reset();
    // The button handlers go too, so setHomeBtn must run again before the buttons react.
    removeHomeBtn();
}

void BaseHome::addWebView(const std::string& address) {
    // pageAddress returns an empty address for an unknown id, which ends here along with a request
    // made while a page is open.
    if (!webView_ || webView_->isWebView() || address.empty()) return;
    isWebIcon_ = false;
    if (menIconView_) ignoringErrors("icon strip", [this] { menIconView_->webHide(); });
    std::shared_ptr<rt::DisplayObject> view = webView_->view();
    if (rt::Stage* st = stage() ? stage() : rt::Stage::current()) {
        pageCover_ = ScreenServices::pageCover();
        // The cover is added before the view, so the page lies on top of it.
        st->addChild(pageCover_);
        st->addChild(view);
    }
    webView_->loadWeb(address);
    // The viewer's display object is reused from page to page; without this removal a close would
    // run closeWebView once for each page opened.
    if (webCloseListener_) view->removeEventListener(webCloseListener_);
    webCloseListener_ = view->addEventListener(
        rt::ev::CLOSE, [this](rt::Event&) { closeWebView(); }, lifetime());
}

void BaseHome::closeWebView() {
    if (webView_ && webCloseListener_) webView_->view()->removeEventListener(webCloseListener_);
    webCloseListener_ = 0;
    removeWebView();
}

void BaseHome::removeWebView() {
    // The page comes off before the strip is shown again.
    takePageOff();
    if (menIconView_) ignoringErrors("icon strip", [this] { menIconView_->webUnhide(); });
    isWebIcon_ = true;
}

void BaseHome::onHideWebView() {
    // Acts only while the strip counts as shown, so a repeated notice, or one during an open page,
    // changes nothing.
    if (!isExist_ || !isWebIcon_) return;
    if (menIconView_) ignoringErrors("icon strip", [this] { menIconView_->webHide(); });
    isWebIcon_ = false;
}

void BaseHome::onShowWebView() {
    // The mirror case: a show notice counts only after the strip was hidden, and not once a play
    // button was pressed.
    if (!isExist_ || isWebIcon_) return;
    if (menIconView_) ignoringErrors("icon strip", [this] { menIconView_->webUnhide(); });
    isWebIcon_ = true;
}
