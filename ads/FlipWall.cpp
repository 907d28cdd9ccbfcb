/*
 * Fetches a JSON list of campaigns, draws one, loads its picture and shows it over a dark layer
 * with a close button. The path runs from control("display") through request, onAnswer,
 * showCampaign and onPictureLoaded to putUp, with one deadline over all of it until the picture is
 * up. handled_ marks that the answer was dealt with, shown_ that the picture is up and ended_ that
 * the deadline passed; late events are dropped by these. The owner learns the outcome from the
 * events sent through emit and must take the wall down itself.
 */
#include "ads/FlipWall.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include "ads/AdRandom.h"
#include "runtime/Browser.h"
#include "runtime/Json.h"
#include "runtime/Log.h"
#include "runtime/Stage.h"
#include "runtime/Store.h"
#include "shell/base/BackKey.h"
#include "shell/base/Effect.h"

namespace {

constexpr const char* kYen = "\xC2\xA5";  // U+00A5 in UTF-8

double epochMs() {
    return double(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

void trace(const std::string& wall, const char* event, rt::Record extra = {}) {
    rt::Record r{{"wall", wall}, {"event", event}};
    for (auto& [k, v] : extra) r.set(k, v);
    rt::log::record("flipwall", r);
}

}  // namespace

FlipWall::FlipWall(std::string url, bool requestOnAdd, const char* name)
    : url_(std::move(url)), requestOnAdd_(requestOnAdd) {
    setName(name);
    addEventListener(rt::ev::ADDED_TO_STAGE, [this](rt::Event& e) {
        if (e.target() == this) onAdded();
    });
}

FlipWall::~FlipWall() {
    // A timer left running would fire for a wall that is gone.
    if (deadline_) rt::clearTimeout(deadline_);
}

int FlipWall::campaignIndex(double r, std::size_t n) {
    if (n == 0) return 0;
    // The two halves cancel out, so each campaign gets an equal share of [0, 1). With n = 3, r =
    // 0.5 gives x = 1.0 and index 1, and r = 0.99 gives x = 2.47 and index 2. The clamp below
    // keeps r = 1 within the list.
    double x = r * double(n) - 0.5;
    int index = int(std::floor(x + 0.5));
    return std::clamp(index, 0, int(n) - 1);
}

std::string FlipWall::removeYen(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Both bytes of the sign must match; a lone first byte at the end of the text is copied
        // like any other.
        if (text.compare(i, 2, kYen) == 0) {
            i += 2;
            continue;
        }
        out += text[i++];
    }
    return out;
}

double FlipWall::rootWidth() const {
    if (auto* s = dynamic_cast<const rt::Stage*>(parent())) return s->stageWidth();
    return parent() ? parent()->width() : rt::Stage::kDesignWidth;
}

double FlipWall::rootHeight() const {
    if (auto* s = dynamic_cast<const rt::Stage*>(parent())) return s->stageHeight();
    return parent() ? parent()->height() : rt::Stage::kDesignHeight;
}

void FlipWall::emit(const char* type) {
    // A listener may drop the last outside reference to the wall, so this one keeps it alive until
    // the method returns.
    auto keep = weak_from_this().lock();
    bool ends =
        type == std::string(rt::ev::CANCEL) || type == std::string(rt::ev::CLOSE) || type == std::string(UNAVAILABLE);
    // An ending wall stops its deadline, or giveUp would send a second CANCEL later.
    if (ends && deadline_) {
        rt::clearTimeout(deadline_);
        deadline_ = 0;
    }
    dispatchEvent(type);
}

void FlipWall::onAdded() {
    auto keep = weak_from_this().lock();
    if (requestOnAdd_) control("display");
}

void FlipWall::control(const std::string& what) {
    if (what == "display") {
        setVisible(true);
        request();
    } else if (what == "hide") {
        // Hiding stops neither the request nor the deadline, but jump() and close() do nothing
        // while the wall is hidden.
        setVisible(false);
    }
}

void FlipWall::request() {
    if (handled_ || ended_) return;
    if (!deadline_) {
        // A weak reference, so the pending timer does not keep a dropped wall alive.
        std::weak_ptr<rt::DisplayObject> self = weak_from_this();
        deadline_ = rt::setTimeout(
            [self] {
                if (auto wall = std::static_pointer_cast<FlipWall>(self.lock())) wall->giveUp();
            },
            SHOW_WITHIN_MS);
    }
    try {
        if (!request_) {
            request_ = std::make_unique<rt::HttpRequest>(url_);
            request_->addEventListener(rt::ev::COMPLETE, [this](rt::Event&) {
                auto keep = weak_from_this().lock();
                if (ended_) return;
                int status = request_->status();
                if (status < 200 || status > 299) {
                    handled_ = true;
                    trace(name(), "cancel", {{"reason", "status " + std::to_string(status)}});
                    emit(rt::ev::CANCEL);
                    return;
                }
                onAnswer(request_->response());
            });
            request_->addEventListener(rt::ev::IO_ERROR, [this](rt::Event&) {
                auto keep = weak_from_this().lock();
                if (ended_) return;
                handled_ = true;
                trace(name(), "cancel", {{"reason", "network"}});
                emit(rt::ev::CANCEL);
            });
        }
        request_->load();
    } catch (const std::exception& e) {
        // handled_ is still false and the deadline still runs, so the wall either is asked to
        // display again or ends with the timeout's CANCEL.
        rt::log::warn(name() + ": request not sent: " + e.what());
    }
}

void FlipWall::onAnswer(const std::string& text) {
    if (handled_) return;
    // Set before parsing: whatever the answer holds, it is the only one used.
    handled_ = true;
    rt::Value list;
    try {
        list = rt::json::parse(text);
    } catch (const std::exception&) {
        trace(name(), "cancel", {{"reason", "not JSON"}});
        emit(rt::ev::CANCEL);
        return;
    }
    // An empty answer is a CANCEL, while an answer of another shape, such as a single record
    // instead of a list, ends below as UNAVAILABLE.
    if (list.isNone() || (list.isArray() && list.size() == 0)) {
        trace(name(), "cancel", {{"reason", "empty"}});
        emit(rt::ev::CANCEL);
        return;
    }
    const rt::Value* campaign = nullptr;
    if (list.isArray()) campaign = &list[campaignIndex(AdRandom::instance().next(), list.size())];
    if (!campaign || !campaign->isRecord() || !(*campaign)["img"].isText() || (*campaign)["img"].asText().empty()) {
        trace(name(), UNAVAILABLE);
        emit(UNAVAILABLE);
        return;
    }
    showCampaign(*campaign);
}

void FlipWall::showCampaign(const rt::Value& campaign) {
    link_ = removeYen(campaign["link"].asText());
    std::string img = removeYen(campaign["img"].asText());

    picture_ = std::make_shared<rt::Loader>();
    picture_->setName("picture");
    picture_->setButtonMode(true);
    picture_->setMouseChildren(false);
    // The three ids are kept because these listeners must be removed before the loader is
    // unloaded.
    pictureDone_ = picture_->addEventListener(rt::ev::COMPLETE, [this](rt::Event&) { onPictureLoaded(); });
    pictureError_ = picture_->addEventListener(rt::ev::IO_ERROR, [this](rt::Event&) { onPictureFailed(); });
    pictureUnload_ = picture_->addEventListener(rt::Loader::UNLOAD, [this](rt::Event&) { onPictureFailed(); });
    picture_->addEventListener(rt::ev::CLICK, [this](rt::Event&) { jump(); });

    rt::Store& test = rt::Store::open(TEST_STORE);
    const rt::Value& date = test.get("date");
    const rt::Value& content = test.get("content");
    // The stored picture replaces the campaign's only if its content is bytes and its date, in
    // epoch milliseconds, is less than TEST_PICTURE_MAX_AGE_MS old. The link stays the campaign's
    // own.
    bool fresh = date.isNumeric() && date.asNumber() > epochMs() - TEST_PICTURE_MAX_AGE_MS && content.isBytes();
    trace(name(), "campaign", {{"link", link_}, {"img", fresh ? std::string("store") : img}});
    // The picture and the close button go on the wall once the picture is ready (putUp).
    close_ = std::make_shared<CloseButton>();
    close_->addEventListener(rt::ev::CLICK, [this](rt::Event&) { close(); });
    if (fresh) picture_->loadBytes(content.bytes());
    else picture_->load(img);
    emit(LOADED);
}

void FlipWall::onPictureLoaded() {
    auto keep = weak_from_this().lock();
    // A wall taken off the display while its picture was loading stays silent.
    if (!stage() || !picture_ || ended_ || shown_) return;
    double w0 = picture_->contentWidth(), h0 = picture_->contentHeight();
    // putUp divides by both sizes, so an empty picture must be turned away here.
    if (w0 <= 0 || h0 <= 0) {
        onPictureFailed();
        return;
    }
    // The owner is asked at the last moment, since the answer may have changed while the picture
    // loaded.
    if (mayPutUp && !mayPutUp()) {
        trace(name(), "cancel", {{"reason", "not wanted any more"}});
        emit(rt::ev::CANCEL);
        return;
    }
    putUp();
    // Runs before the event, so its listeners already see what the hook has set, such as
    // bBackFlipDone.
    onPictureShown();
    trace(name(), OFF_WEB_VIEW);
    emit(OFF_WEB_VIEW);
}

// The dark layer, the fitted picture and its close button, all at once.
void FlipWall::putUp() {
    // From here on the deadline no longer applies, and the wall stays until the player ends it or
    // its owner removes it.
    shown_ = true;
    if (deadline_) rt::clearTimeout(deadline_);
    deadline_ = 0;
    auto layer = std::make_shared<rt::Shape>();
    layer->setName("background");
    layer->graphics().beginFill(BackgroundColor, BackgroundAlpha);
    layer->graphics().drawRect(0, 0, rootWidth(), rootHeight());
    layer->graphics().endFill();
    addChildAt(layer, 0);
    addChild(picture_);
    // Added before the layout below, because the button loads its picture on reaching the stage
    // and has no width until then.
    if (close_) addChild(close_);
    tapGuard_.attach(*this);
    backkey::closeDialog(*this, [this] { close(); });  // back closes the wall, like its button

    double w0 = picture_->contentWidth(), h0 = picture_->contentHeight();
    double displayW = rootWidth(), displayH = rootHeight();
    double maxW = AdScreenRate * displayW, maxH = AdScreenRate * displayH;
    double w, h;
    // The side that meets its limit first sets the scale, and the proportions are kept. In a box
    // of 500 by 400, a 400 by 200 picture (ratio 2 against 1.25) becomes 500 by 250, and a 200 by
    // 400 one becomes 200 by 400.
    if (w0 / h0 > maxW / maxH) {
        w = maxW;
        h = maxW * (h0 / w0);
    } else {
        h = maxH;
        w = maxH * (w0 / h0);
    }
    picture_->setWidth(w);
    picture_->setHeight(h);
    picture_->setPosition((displayW - w) / 2, (displayH - h) / 2);
    // Inside the picture's top right corner.
    if (close_) close_->setPosition(picture_->x() + w - close_->width(), picture_->y());
}

// Nothing came in time: the wall is dropped as if there were nothing to show.
void FlipWall::giveUp() {
    deadline_ = 0;
    if (shown_ || ended_) return;
    // Set before the request and the picture are stopped, so that events they still send are
    // ignored.
    ended_ = true;
    auto keep = weak_from_this().lock();
    if (request_) request_->close();
    if (picture_) {
        picture_->removeEventListener(pictureDone_);
        picture_->removeEventListener(pictureError_);
        picture_->removeEventListener(pictureUnload_);
        picture_->unload();
    }
    if (!stage()) return;
    trace(name(), "cancel", {{"reason", "timeout"}});
    emit(rt::ev::CANCEL);
}

void FlipWall::onPictureFailed() {
    auto keep = weak_from_this().lock();
    if (ended_) return;
    if (picture_) {
        // The listeners go before unload(), whose UNLOAD event would otherwise lead back into this
        // method.
        picture_->removeEventListener(pictureDone_);
        picture_->removeEventListener(pictureError_);
        picture_->removeEventListener(pictureUnload_);
        picture_->unload();
    }
    if (!stage()) return;  // a wall already taken off says nothing
    trace(name(), "cancel", {{"reason", "picture"}});
    emit(rt::ev::CANCEL);
}

void FlipWall::jump() {
    auto keep = weak_from_this().lock();
    // The first tap hides the wall, so a second tap neither opens the link again nor sends another
    // CLOSE.
    if (!visible()) return;
    Effect::click();
    rt::openInBrowser(removeYen(link_));
    setVisible(false);
    trace(name(), "jump", {{"link", link_}});
    emit(rt::ev::CLOSE);
}

void FlipWall::close() {
    auto keep = weak_from_this().lock();
    // Reached from both the close button and the back key; once one has hidden the wall, the other
    // does nothing.
    if (!visible()) return;
    Effect::click();
    setVisible(false);
    trace(name(), "close");
    emit(rt::ev::CLOSE);
}
