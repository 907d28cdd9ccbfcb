/*
 * Runs a notice check as a chain of callbacks: the store and platform are tested first, then the
 * string table is loaded, then the notice itself, and the view goes up last. A step either leads
 * to the next or ends in fail, which keeps the reason and dispatches CANCEL. The epoch counter
 * ties loader callbacks to the load that made them. The sequence is stored only when the view
 * closes, so a notice that was shown but never answered can come up again.
 */
#include "ads/LocalNotifDialog.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "ads/LocalNotifSprite.h"
#include "runtime/Device.h"
#include "runtime/Json.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "runtime/Store.h"
#include "runtime/Url.h"
#include "shell/base/Env.h"
#include "shell/base/GetJsonString.h"
#include "shell/base/StringXml.h"

LocalNotifDialog::LocalNotifDialog(double width, double height) : width_(width), height_(height) {
    setName("localNotifDialog");
}

LocalNotifDialog::~LocalNotifDialog() = default;

std::string LocalNotifDialog::noticeUrl(const std::string& platform, const std::string& package, double sequence,
                                        const std::string& locale) {
    // Casting a double outside the int64 range is undefined, so the sequence is clamped first. The
    // bound lies below 2^53, where whole doubles are still exact. A fraction is cut off: 12.7 is
    // sent as 12.
    return Env::NOTICE_URL + "/" + rt::url::encode(platform) + "/" + rt::url::encode(package) +
           "/spec.json?sequence=" + std::to_string(std::int64_t(std::clamp(sequence, -9.0e15, 9.0e15))) +
           "&locale=" + rt::url::encode(locale);
}

void LocalNotifDialog::startLoadDialog() {
    // Moves on before anything else, so that callbacks of the earlier load no longer match: a
    // loader made at epoch 3 is ignored once this is 4.
    ++epoch_;
    if (view_) {
        removeChild(view_.get());
        rt::setTimeout([v = std::move(view_)] {}, 0);
    }
    view_.reset();
    // Loaders of an earlier load may be the ones calling: they are released on the next step.
    if (stringLoader_) rt::setTimeout([l = std::shared_ptr<StringXml>(std::move(stringLoader_))] {}, 0);
    // A shared_ptr keeps the closure copyable, which a captured unique_ptr would not.
    if (noticeLoader_) rt::setTimeout([l = std::shared_ptr<GetJsonString>(std::move(noticeLoader_))] {}, 0);
    isDialog_ = false;
    isLoaded_ = false;
    failReason_.clear();
    notice_ = rt::Value();
    strings_ = rt::XmlDoc();

    rt::Store& store = rt::Store::open(STORE);
    isCheck_ = store.get("isCheck").asInt(0);
    sequence_ = store.get("sequence").asNumber(0);
    // The opt-out written by the view's check box is tested before any request is made. This
    // failure and the platform one dispatch CANCEL inside this call, so listeners must be added
    // beforehand.
    if (isCheck_ == 1) return fail(PUSHED_CHECKBOX);

    const std::string& version = rt::device::profile().runtimeVersion;
    // With a start position of 0, rfind is a plain prefix test: "AND 33" matches, "X AND" does
    // not.
    if (version.rfind("AND", 0) == 0) platform_ = "android";
    else if (version.rfind("IOS", 0) == 0) platform_ = "ios";
    else platform_.clear();
    if (platform_.empty()) return fail(NOT_AND_IOS);

    std::uint64_t epoch = epoch_;
    stringLoader_ = std::make_unique<StringXml>();
    stringLoader_->addEventListener(rt::ev::COMPLETE, [this, epoch](rt::Event&) {
        if (epoch == epoch_) onStrings();
    });
    stringLoader_->addEventListener(rt::ev::CLOSE, [this, epoch](rt::Event&) {
        if (epoch == epoch_) fail(XML_ERROR);
    });
    stringLoader_->startLoadXml();
}

void LocalNotifDialog::onStrings() {
    const rt::XmlDoc* doc = stringLoader_ ? stringLoader_->getXmlData() : nullptr;
    if (!doc) return fail(XML_ERROR);
    // Kept beyond this step, because the address needs its "local" text now and the view needs its
    // labels after the second request.
    strings_ = *doc;
    std::string url = noticeUrl(platform_, Env::app_pkg_id_var(), sequence_, strings_.text("local"));
    std::uint64_t epoch = epoch_;
    noticeLoader_ = std::make_unique<GetJsonString>(url);
    noticeLoader_->addEventListener(rt::ev::COMPLETE, [this, epoch](rt::Event&) {
        if (epoch == epoch_) onAnswer(noticeLoader_->getJsonString());
    });
    noticeLoader_->addEventListener(rt::ev::CLOSE, [this, epoch](rt::Event&) {
        if (epoch == epoch_) fail(JSON_ERROR);
    });
    noticeLoader_->startLoadJson();
}

void LocalNotifDialog::onAnswer(const std::string& text) {
    rt::Value notice;
    try {
        notice = rt::json::parse(text);
    } catch (const std::exception&) {
        return fail(CANT_GET_JSON_OBJECT);
    }
    // A sequence that is not finite must stop here: comparing with NaN gives false, so the
    // "already answered" test below would let it through.
    bool complete = notice.isRecord() && notice["sequence"].isNumeric() && std::isfinite(notice["sequence"].asNumber());
    for (const char* field : {"platform", "package", "uri", "message"}) complete = complete && notice[field].isText();
    // The view reads okButton only on Android, so elsewhere a notice without it is still complete.
    if (platform_ == "android") complete = complete && notice["okButton"].isText();
    if (!complete) return fail(JSON_DATA_NULL);

    // Equal counts as old. With 7 stored, 7 is refused and 8 goes on; with nothing stored the
    // limit is 0, so a first notice needs a sequence above 0.
    if (sequence_ >= notice["sequence"].asNumber()) return fail(SEQUENCE_ERROR);
    if (notice["platform"].asText() != platform_) return fail(PLATFORM_ERROR);
    if (notice["package"].asText() != Env::app_pkg_id_var()) return fail(PACKAGE_ERROR);
    notice_ = std::move(notice);
    show();
}

void LocalNotifDialog::show() {
    std::shared_ptr<LocalNotifSprite> view;
    // The view's constructor throws when its layout cannot be used. The flags are set after this
    // block, so isDialog_ is still false then.
    try {
        view = std::make_shared<LocalNotifSprite>(notice_, strings_);
    } catch (const std::exception& e) {
        rt::log::warn(std::string("notice: the dialog cannot be drawn: ") + e.what());
        return fail(XML_ERROR);
    }
    isDialog_ = true;
    isLoaded_ = true;
    // The axes scale independently: a root of 1200 x 900 gives 2 across and 1 down, so the view is
    // stretched to fill it.
    view->setScaleX(width_ / LocalNotifSprite::DESIGN_WIDTH);
    view->setScaleY(height_ / LocalNotifSprite::DESIGN_HEIGHT);
    view->addEventListener(rt::ev::CLOSE, [this](rt::Event&) { onViewClosed(); });
    view_ = view;
    addChild(view);
    rt::log::record("notice", rt::Record{{"event", "show"}, {"sequence", notice_["sequence"]}});
    dispatchEvent(rt::ev::COMPLETE);
}

void LocalNotifDialog::onViewClosed() {
    // Holds this object until the method ends, since a CLOSE listener may let go of its last
    // owner.
    auto keep = weak_from_this().lock();
    if (view_) {
        removeChild(view_.get());
        rt::setTimeout([v = std::move(view_)] {}, 0);  // it is still dispatching its close
    }
    view_.reset();
    isDialog_ = false;
    const rt::Value& seq = notice_["sequence"];
    rt::Store& store = rt::Store::open(STORE);
    // OK, cancel and the back key all come through here, so a dismissed notice counts as answered
    // too.
    store.set("sequence", seq);
    store.flush();
    rt::log::record("notice", rt::Record{{"event", "answered"}, {"sequence", seq}});
    dispatchEvent(rt::ev::CLOSE);
}

void LocalNotifDialog::fail(const char* reason) {
    isDialog_ = false;
    // Loaded means that the load is over, also when it gave nothing; isDialog_ tells whether a
    // notice is up.
    isLoaded_ = true;
    failReason_ = reason;
    rt::log::record("notice", rt::Record{{"event", "cancel"}, {"reason", reason}});
    auto keep = weak_from_this().lock();
    dispatchEvent(rt::ev::CANCEL);
}
